#pragma once
// Tables of contents of the audio CDs the tests and the fuzz seeds use, the
// bytes every sector holds, and the byte form in which the CD fuzz target
// takes a table (so that its seeds are these tables).

#include <cstdint>
#include <cstring>
#include <vector>

struct CdTocEntry {
    bool data = false;  // a data track (its control field has the data bit)
    int lba = 0;
};

struct CdTable {
    int first = 1;
    int last = 1;
    // One entry per track from first to last, then the lead-out. Missing
    // entries are entries the drive cannot read.
    std::vector<CdTocEntry> entries;
    bool headerFails = false;
};

// Byte i of sector lba: differs between neighbouring sectors and samples.
inline uint8_t cdSectorByte(int lba, int i)
{
    const auto l = static_cast<uint32_t>(lba);
    const auto b = static_cast<uint32_t>(i);
    return static_cast<uint8_t>(l * 131 + b * 7 + (b >> 8) + (l >> 8));
}

namespace cd_tables {
// Three audio tracks of 4, 6 and 6 seconds.
inline CdTable audioOnly() { return {1, 3, {{false, 0}, {false, 300}, {false, 750}, {false, 1200}}}; }
// Data track 1, then two audio tracks (a mixed-mode disc).
inline CdTable mixedMode() { return {1, 3, {{true, 0}, {false, 600}, {false, 900}, {false, 1350}}}; }
// CD-Extra: two audio tracks in the first session, a data track in the second
// one, 11,400 sectors after the audio lead-out.
inline CdTable cdExtra() { return {1, 3, {{false, 0}, {false, 300}, {true, 750 + 11400}, {false, 750 + 11400 + 900}}}; }
// A data track between two audio tracks of the same session.
inline CdTable dataBetween() { return {1, 3, {{false, 0}, {true, 300}, {false, 600}, {false, 900}}}; }
// Numbered from 5 to 6.
inline CdTable laterNumbers() { return {5, 6, {{false, 150}, {false, 450}, {false, 600}}}; }
inline CdTable dataOnly() { return {1, 1, {{true, 0}, {false, 3000}}}; }

inline std::vector<CdTable> all() { return {audioOnly(), mixedMode(), cdExtra(), dataBetween(), laterNumbers(), dataOnly()}; }
}  // namespace cd_tables

// The fuzz form: first, last, flags (bit 0: the header cannot be read), then
// five bytes per entry (control byte, LBA as 32-bit little-endian); the bytes
// after the entries drive reads and seeks of the stream.
inline std::vector<uint8_t> encodeCdTable(const CdTable& table, const std::vector<uint8_t>& operations = {})
{
    std::vector<uint8_t> out{static_cast<uint8_t>(table.first), static_cast<uint8_t>(table.last),
                             static_cast<uint8_t>(table.headerFails ? 1 : 0)};
    for (const CdTocEntry& e : table.entries) {
        out.push_back(e.data ? 0x04 : 0x00);
        const auto lba = static_cast<uint32_t>(e.lba);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(lba >> (8 * i)));
    }
    out.insert(out.end(), operations.begin(), operations.end());
    return out;
}

// The table at the front of `bytes`; `used` is set to the bytes it took.
inline CdTable decodeCdTable(const uint8_t* bytes, size_t size, size_t& used)
{
    CdTable table;
    used = 0;
    if (size < 3) {
        table.headerFails = true;
        used = size;
        return table;
    }
    table.first = bytes[0];
    table.last = bytes[1];
    table.headerFails = (bytes[2] & 1) != 0;
    used = 3;
    const int count = table.last >= table.first ? table.last - table.first + 2 : 0;
    for (int i = 0; i < count && used + 5 <= size; ++i, used += 5) {
        uint32_t lba = 0;
        for (int b = 0; b < 4; ++b) lba |= static_cast<uint32_t>(bytes[used + 1 + b]) << (8 * b);
        int32_t signedLba = 0;
        std::memcpy(&signedLba, &lba, sizeof signedLba);
        table.entries.push_back({(bytes[used] & 0x04) != 0, signedLba});
    }
    return table;
}
