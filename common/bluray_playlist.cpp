// Playlist extension data: at 16 the file holds the start E of its
// ExtensionData; at E its length, at E + 11 the entry count and from E + 12
// the 12-byte entries (ID1, ID2, start relative to E, length). The SubPath
// block of entry (2, 2) is a length, a SubPath count and the SubPaths, each
// a length, a type byte at +5, a SubPlayItem count at +9 and its
// SubPlayItems from +10.
#include "common/bluray_playlist.h"

#include "common/bluray_bytes.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kExtensionAt = 16;
constexpr uint8_t kMvcSubPathType = 8;
constexpr size_t kSubPlayItemMinimum = 28;

bool isDigits(const uint8_t* p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t c) { return c >= '0' && c <= '9'; });
}

enum class Items { None, Parsed, Refused };

// The SubPlayItems of one type-8 SubPath occupying [at, end).
Items parseSubPlayItems(const BlurayBytes& file, size_t at, size_t end, std::vector<MvcSubPlayItem>& out)
{
    const uint8_t count = file.byte(at + 9);
    if (count == 0) return Items::None;
    size_t p = at + 10;
    for (uint8_t i = 0; i < count; ++i) {
        if (p > end || end - p < 2) return Items::Refused;
        const size_t length = file.be16(p);
        if (length < kSubPlayItemMinimum || length > end - p - 2) return Items::Refused;
        const uint8_t* item = file.data + p;
        if ((item[14] & 1) != 0) return Items::Refused;  // multi-clip entries
        if (!isDigits(item + 2, 5) || std::memcmp(item + 7, "M2TS", 4) != 0) return Items::Refused;
        MvcSubPlayItem spi;
        spi.clipName.assign(reinterpret_cast<const char*>(item + 2), 5);
        spi.inTime = file.readBe32(p + 16);
        spi.outTime = file.readBe32(p + 20);
        if (!(int32_t(spi.inTime) < int32_t(spi.outTime))) return Items::Refused;
        spi.syncPlayItemId = file.be16(p + 24);
        spi.syncStartPts = file.readBe32(p + 26);
        out.push_back(std::move(spi));
        p += 2 + length;
    }
    return Items::Parsed;
}

// The SubPath block at `block` of at most `room` bytes (the entry's length).
Items parseSubPathBlock(const BlurayBytes& file, size_t block, size_t room, std::vector<MvcSubPlayItem>& out)
{
    const uint32_t length = file.readBe32(block);
    if (length < 2 || length > room - 4) return Items::None;
    const size_t end = block + 4 + length;
    const uint16_t count = file.be16(block + 4);
    size_t q = block + 6;
    for (uint16_t k = 0; k < count; ++k) {
        if (q > end || end - q < 10) break;
        const uint32_t subPathLength = file.readBe32(q);
        if (subPathLength < 6 || subPathLength > end - q - 4) break;
        if (file.byte(q + 5) == kMvcSubPathType) {
            const Items items = parseSubPlayItems(file, q, q + 4 + subPathLength, out);
            if (items != Items::None) return items;
        }
        q += 4 + subPathLength;
    }
    return Items::None;
}

}  // namespace

bool parseMvcSubPaths(const uint8_t* data, size_t size, std::vector<MvcSubPlayItem>& out)
{
    out.clear();
    const BlurayBytes file{data, size};
    if (!data || size < 20 || std::memcmp(data, "MPLS", 4) != 0) return false;
    const uint32_t ext = file.readBe32(kExtensionAt);
    if (ext < 1 || ext > size || size - ext < 12) return false;
    const uint32_t length = file.readBe32(ext);
    if (length < 8 || length > size - ext - 4) return false;
    const uint8_t entries = file.byte(ext + 11);
    if (entries < 1 || (length - 8) / 12 < entries) return false;
    const uint64_t room = uint64_t(length) + 4;  // ExtensionData bytes from ext
    for (uint8_t k = 0; k < entries; ++k) {
        const size_t entry = ext + 12 + size_t(k) * 12;
        if (file.be16(entry) != 2 || file.be16(entry + 2) != 2) continue;
        const uint32_t start = file.readBe32(entry + 4);
        const uint32_t entryLength = file.readBe32(entry + 8);
        if (start > room || entryLength < 6 || entryLength > room - start) continue;
        const Items items = parseSubPathBlock(file, ext + start, entryLength, out);
        if (items == Items::Parsed) return true;
        if (items == Items::Refused) {
            out.clear();
            return false;
        }
    }
    return false;
}

bool mvcSubPathsCoverClips(const std::vector<MvcSubPlayItem>& items, uint32_t clipCount)
{
    for (uint32_t clip = 0; clip < clipCount; ++clip) {
        const bool found = std::any_of(items.begin(), items.end(),
                                       [clip](const MvcSubPlayItem& i) { return i.syncPlayItemId == clip; });
        if (!found) return false;
    }
    return true;
}

bool playlistIsPlayable3d(const uint8_t* data, size_t size, uint32_t clipCount)
{
    std::vector<MvcSubPlayItem> items;
    return parseMvcSubPaths(data, size, items) && mvcSubPathsCoverClips(items, clipCount);
}
