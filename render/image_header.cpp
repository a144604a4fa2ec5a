#include "render/image_header.h"

#include "render/byte_order.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

using namespace std::string_view_literals;

bool isImageSizeSafe(uint64_t width, uint64_t height)
{
    // The sides are checked first so that the product cannot overflow.
    return width >= 1 && width <= kMaxImageSide && height >= 1 && height <= kMaxImageSide &&
           width * height <= kMaxImageArea;
}

size_t MemoryByteSource::read(void* dst, size_t n)
{
    size_t count = size_t(std::min<uint64_t>(n, bytes_.size() - position_));
    if (count > 0) {
        std::memcpy(dst, bytes_.data() + position_, count);
    }
    position_ += count;
    return count;
}

bool MemoryByteSource::seek(uint64_t offset)
{
    if (offset > bytes_.size()) {
        return false;
    }
    position_ = offset;
    return true;
}

namespace {

// Bounds that keep every walk short whatever the file says.
constexpr size_t kHeadBytes = 512;         // read once from the start of the file
constexpr uint64_t kMaxTiffEntries = 4096;
constexpr int kMaxGifSubBlocks = 4096;
constexpr int kMaxBoxes = 1024;            // ISO base media boxes in one walk
constexpr uint16_t kMaxIconEntries = 1024;
constexpr uint64_t kMaxFileOffset = uint64_t(1) << 62;
constexpr uint64_t kToEnd = UINT64_MAX;    // a box list that runs to the end of the file

using Head = std::span<const uint8_t>;

struct Extent {
    uint64_t width;
    uint64_t height;
};

bool hasBytesAt(std::span<const uint8_t> bytes, size_t at, std::string_view expected)
{
    return bytes.size() >= at + expected.size() &&
           std::memcmp(bytes.data() + at, expected.data(), expected.size()) == 0;
}

// Reads until n bytes have arrived or the source has no more.
size_t readFully(ByteSource& src, uint8_t* dst, size_t n)
{
    size_t total = 0;
    while (total < n) {
        size_t got = src.read(dst + total, n - total);
        if (got == 0) {
            break;
        }
        total += std::min(got, n - total);
    }
    return total;
}

bool readNext(ByteSource& src, uint8_t* dst, size_t n) { return readFully(src, dst, n) == n; }

bool readAt(ByteSource& src, uint64_t offset, uint8_t* dst, size_t n)
{
    return offset <= kMaxFileOffset && src.seek(offset) && readNext(src, dst, n);
}

bool skipBytes(ByteSource& src, uint64_t n) { return n <= kMaxFileOffset && src.seek(src.tell() + n); }

// ---------------------------------------------------------------- PNG

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n"sv;

bool isPng(Head head) { return hasBytesAt(head, 0, kPngSignature); }

// The IHDR chunk must come first: length 13, "IHDR", big-endian width and height.
std::optional<Extent> pngHeaderSize(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 24 || !hasBytesAt(bytes, 0, kPngSignature) || !hasBytesAt(bytes, 8, "\0\0\0\x0dIHDR"sv)) {
        return std::nullopt;
    }
    return Extent{readBe32(&bytes[16]), readBe32(&bytes[20])};
}

std::optional<Extent> pngSize(ByteSource&, Head head) { return pngHeaderSize(head); }

// ---------------------------------------------------------------- JPEG

bool isJpeg(Head head) { return hasBytesAt(head, 0, "\xff\xd8"sv); }

bool isJpegFrameMarker(uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isJpegMarkerWithoutLength(uint8_t marker) { return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01; }

// Walks the markers up to the first start-of-frame, however many segments
// stand before it: every marker moves on by at least two bytes, so the walk
// ends by the file's end at the latest. The end of the image, the start of the
// scan, a broken marker or the end of the bytes leaves the size unknown.
std::optional<Extent> jpegSize(ByteSource& src, Head)
{
    if (!src.seek(2)) {
        return std::nullopt;
    }
    for (;;) {
        uint8_t bytes[5];
        if (!readNext(src, bytes, 2) || bytes[0] != 0xFF) {
            return std::nullopt;
        }
        uint8_t marker = bytes[1];
        while (marker == 0xFF) {  // fill bytes
            if (!readNext(src, &marker, 1)) {
                return std::nullopt;
            }
        }
        if (marker == 0xD9 || marker == 0xDA) {
            return std::nullopt;
        }
        if (isJpegMarkerWithoutLength(marker)) {
            continue;
        }
        if (!readNext(src, bytes, 2)) {
            return std::nullopt;
        }
        uint16_t length = readBe16(bytes);  // counts its own two bytes
        if (length < 2) {
            return std::nullopt;
        }
        if (isJpegFrameMarker(marker)) {
            // Sample precision, then height and width.
            if (length < 7 || !readNext(src, bytes, 5)) {
                return std::nullopt;
            }
            return Extent{readBe16(bytes + 3), readBe16(bytes + 1)};
        }
        // Short segments are read over rather than sought past: a file of
        // millions of them stays a run of small sequential reads.
        const size_t body = length - 2u;
        uint8_t scratch[256];
        if (body <= sizeof scratch ? !readNext(src, scratch, body) : !skipBytes(src, body)) {
            return std::nullopt;
        }
    }
}

// ---------------------------------------------------------------- TIFF

bool isTiff(Head head)
{
    return hasBytesAt(head, 0, "II*\0"sv) || hasBytesAt(head, 0, "MM\0*"sv) ||  // classic
           hasBytesAt(head, 0, "II+\0"sv) || hasBytesAt(head, 0, "MM\0+"sv);   // BigTIFF
}

// Classic TIFF has a 2-byte entry count and 12-byte entries with a 4-byte value
// field; BigTIFF an 8-byte count and 20-byte entries with an 8-byte value field.
struct TiffLayout {
    bool big;
    size_t headerBytes;
    size_t countBytes;
    size_t entryBytes;
    size_t valueAt;
};
constexpr TiffLayout kClassicTiff{false, 8, 2, 12, 8};
constexpr TiffLayout kBigTiff{true, 16, 8, 20, 12};

std::optional<uint64_t> tiffIntegerValue(const uint8_t* entry, const TiffLayout& layout, bool little)
{
    const uint8_t* value = entry + layout.valueAt;
    switch (readU16(entry + 2, little)) {
    case 3: return readU16(value, little);  // SHORT
    case 4: return readU32(value, little);  // LONG
    case 16:                                // LONG8
        if (layout.big) {
            return readU64(value, little);
        }
        break;
    }
    return std::nullopt;
}

// ImageWidth (256) and ImageLength (257) of the first IFD, the picture the
// decoder reads.
std::optional<Extent> tiffSize(ByteSource& src, Head head)
{
    bool little = head[0] == 'I';
    const TiffLayout& layout = readU16(&head[2], little) == 43 ? kBigTiff : kClassicTiff;
    if (head.size() < layout.headerBytes ||
        (layout.big && (readU16(&head[4], little) != 8 || readU16(&head[6], little) != 0))) {
        return std::nullopt;
    }
    uint64_t ifd = layout.big ? readU64(&head[8], little) : readU32(&head[4], little);
    uint8_t countBytes[8];
    if (!readAt(src, ifd, countBytes, layout.countBytes)) {
        return std::nullopt;
    }
    uint64_t count = layout.big ? readU64(countBytes, little) : readU16(countBytes, little);
    std::vector<uint8_t> entries(size_t(std::min(count, kMaxTiffEntries) * layout.entryBytes));
    size_t got = readFully(src, entries.data(), entries.size());

    std::optional<uint64_t> width, height;
    for (size_t at = 0; at + layout.entryBytes <= got; at += layout.entryBytes) {
        const uint8_t* entry = &entries[at];
        uint16_t tag = readU16(entry, little);
        if (tag == 256 && !width) {
            width = tiffIntegerValue(entry, layout, little);
        } else if (tag == 257 && !height) {
            height = tiffIntegerValue(entry, layout, little);
        }
    }
    if (!width || !height) {
        return std::nullopt;
    }
    return Extent{*width, *height};
}

// ---------------------------------------------------------------- WebP

bool isWebp(Head head)
{
    return hasBytesAt(head, 0, "RIFF"sv) && hasBytesAt(head, 8, "WEBPVP8"sv) &&
           (head[15] == ' ' || head[15] == 'L' || head[15] == 'X');
}

// The first chunk's data starts at byte 20.
std::optional<Extent> webpSize(ByteSource&, Head head)
{
    const uint8_t* data = head.data() + 20;
    switch (head[15]) {
    case ' ':  // lossy: 3-byte frame tag, start code, 14-bit width and height
        if (head.size() < 30 || !hasBytesAt(head, 23, "\x9d\x01\x2a"sv)) {
            return std::nullopt;
        }
        return Extent{readLe16(data + 6) & 0x3FFFu, readLe16(data + 8) & 0x3FFFu};
    case 'L': {  // lossless: signature, then 14-bit width - 1 and height - 1
        if (head.size() < 25 || data[0] != 0x2F) {
            return std::nullopt;
        }
        uint32_t bits = readLe32(data + 1);
        return Extent{(bits & 0x3FFFu) + 1, (bits >> 14 & 0x3FFFu) + 1};
    }
    default:  // extended: flags, then the 24-bit canvas width - 1 and height - 1
        if (head.size() < 30) {
            return std::nullopt;
        }
        return Extent{readLe24(data + 4) + 1ull, readLe24(data + 7) + 1ull};
    }
}

// ---------------------------------------------------------------- BMP

bool isBmp(Head head) { return hasBytesAt(head, 0, "BM"sv); }

// The DIB header follows the 14-byte file header: the old core header (size 12)
// has 16-bit sides, the info headers (size 40 and up) signed 32-bit ones, where
// a negative height means top-down rows. A negative width is invalid and
// becomes UINT64_MAX, which the size limits refuse.
std::optional<Extent> bmpSize(ByteSource&, Head head)
{
    if (head.size() < 18) {
        return std::nullopt;
    }
    uint32_t dibSize = readLe32(&head[14]);
    if (dibSize == 12 && head.size() >= 22) {
        return Extent{readLe16(&head[18]), readLe16(&head[20])};
    }
    if (dibSize < 40 || head.size() < 26) {
        return std::nullopt;
    }
    int64_t width = int32_t(readLe32(&head[18]));
    int64_t height = int32_t(readLe32(&head[22]));
    return Extent{width < 0 ? UINT64_MAX : uint64_t(width), uint64_t(height < 0 ? -height : height)};
}

// ---------------------------------------------------------------- TGA

bool isPlausibleTga(Head head)
{
    if (head.size() < 18) {
        return false;
    }
    constexpr uint8_t kImageTypes[] = {1, 2, 3, 9, 10, 11};
    constexpr uint8_t kPixelDepths[] = {8, 15, 16, 24, 32};
    return head[1] <= 1 && std::ranges::find(kImageTypes, head[2]) != std::end(kImageTypes) &&
           std::ranges::find(kPixelDepths, head[16]) != std::end(kPixelDepths);
}

std::optional<Extent> tgaSize(ByteSource&, Head head) { return Extent{readLe16(&head[12]), readLe16(&head[14])}; }

// ---------------------------------------------------------------- QOI

bool isQoi(Head head) { return hasBytesAt(head, 0, "qoif"sv); }

std::optional<Extent> qoiSize(ByteSource&, Head head)
{
    if (head.size() < 12) {
        return std::nullopt;
    }
    return Extent{readBe32(&head[4]), readBe32(&head[8])};
}

// ---------------------------------------------------------------- GIF

bool isGif(Head head) { return hasBytesAt(head, 0, "GIF87a"sv) || hasBytesAt(head, 0, "GIF89a"sv); }

// Skips extension blocks up to the first image descriptor and returns that
// frame's size.
std::optional<Extent> gifFirstFrameSize(ByteSource& src, uint8_t screenFlags)
{
    uint64_t globalColourTable = screenFlags & 0x80 ? 3u << ((screenFlags & 7) + 1) : 0;
    if (!src.seek(13 + globalColourTable)) {
        return std::nullopt;
    }
    int subBlocks = 0;
    uint8_t introducer = 0;
    while (readNext(src, &introducer, 1) && introducer == 0x21) {  // extension
        uint8_t length = 0;
        if (!skipBytes(src, 1)) {  // label
            return std::nullopt;
        }
        do {
            if (++subBlocks > kMaxGifSubBlocks || !readNext(src, &length, 1) || !skipBytes(src, length)) {
                return std::nullopt;
            }
        } while (length != 0);
    }
    uint8_t descriptor[9];  // left, top, width, height, flags
    if (introducer != 0x2C || !readNext(src, descriptor, sizeof descriptor)) {
        return std::nullopt;
    }
    return Extent{readLe16(descriptor + 4), readLe16(descriptor + 6)};
}

// The logical screen, widened by the first frame: the decoder makes its
// picture the size of that frame, which may exceed the screen.
std::optional<Extent> gifSize(ByteSource& src, Head head)
{
    if (head.size() < 13) {
        return std::nullopt;
    }
    Extent size{readLe16(&head[6]), readLe16(&head[8])};
    if (std::optional<Extent> frame = gifFirstFrameSize(src, head[10])) {
        size = {std::max(size.width, frame->width), std::max(size.height, frame->height)};
    }
    return size;
}

// ---------------------------------------------------- ISO base media boxes

constexpr uint32_t fourCC(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint8_t(name[3]);
}

struct Box {
    uint32_t type;
    uint64_t payload;  // offset of the data after the header
    uint64_t end;      // offset just past the box
};

// Walks boxes (AVIF, the JPEG XL container) with one budget of boxes for the
// whole walk, so that no file can make it long.
class BoxWalk {
public:
    explicit BoxWalk(ByteSource& src) : src_(src) {}

    // Calls visit(box) for the boxes in [begin, end) until it returns true;
    // returns whether one did.
    template <class Visit>
    bool forEach(uint64_t begin, uint64_t end, Visit&& visit)
    {
        Box box{};
        for (uint64_t pos = begin; budget_ > 0 && readBox(pos, end, box); pos = box.end) {
            --budget_;
            if (visit(box)) {
                return true;
            }
        }
        return false;
    }

    std::optional<Box> find(uint64_t begin, uint64_t end, uint32_t type)
    {
        std::optional<Box> found;
        forEach(begin, end, [&](const Box& box) {
            if (box.type == type) {
                found = box;
            }
            return found.has_value();
        });
        return found;
    }

private:
    // Size 1 means a 64-bit size follows the type; size 0 runs to the end of
    // the enclosing box (or of the file).
    bool readBox(uint64_t pos, uint64_t end, Box& box)
    {
        uint8_t header[16];
        if (pos > end || end - pos < 8 || !readAt(src_, pos, header, 8)) {
            return false;
        }
        uint64_t size = readBe32(header);
        box.type = readBe32(header + 4);
        box.payload = pos + 8;
        if (size == 1) {
            if (end - pos < 16 || !readNext(src_, header + 8, 8)) {
                return false;
            }
            size = readBe64(header + 8);
            box.payload = pos + 16;
        }
        if (size == 0) {
            box.end = end;
            return true;
        }
        if (size < box.payload - pos || size > end - pos) {
            return false;
        }
        box.end = pos + size;
        return true;
    }

    ByteSource& src_;
    int budget_ = kMaxBoxes;
};

// ---------------------------------------------------------------- JPEG XL

constexpr std::string_view kJxlContainerSignature = "\0\0\0\x0cJXL \x0d\x0a\x87\x0a"sv;

bool isJxl(Head head) { return hasBytesAt(head, 0, "\xff\x0a"sv) || hasBytesAt(head, 0, kJxlContainerSignature); }

// JPEG XL packs its header fields from the least significant bit of each byte.
class LsbBitReader {
public:
    explicit LsbBitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint32_t bits(unsigned count)
    {
        uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++position_) {
            if (position_ / 8 >= bytes_.size()) {
                overrun_ = true;
                return 0;
            }
            value |= uint32_t(bytes_[position_ / 8] >> (position_ % 8) & 1) << i;
        }
        return value;
    }

    bool overrun() const { return overrun_; }

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
    bool overrun_ = false;
};

// A side coded as U32(Bits(9) + 1, Bits(13) + 1, Bits(18) + 1, Bits(30) + 1):
// a 2-bit selector chooses the bit count.
uint64_t readJxlSide(LsbBitReader& reader)
{
    constexpr unsigned kSideBits[4] = {9, 13, 18, 30};
    return reader.bits(kSideBits[reader.bits(2)]) + 1ull;
}

// The width for a fixed aspect ratio 1..7 of the height (rounded down).
struct AspectRatio {
    uint64_t numerator;
    uint64_t denominator;
};
constexpr AspectRatio kJxlAspectRatios[8] = {{0, 1}, {1, 1}, {12, 10}, {4, 3}, {3, 2}, {16, 9}, {5, 4}, {2, 1}};

// The SizeHeader right after the codestream signature FF 0A: a "small" flag
// (sides in multiples of 8 up to 256), the height, a ratio and, for ratio 0,
// the width.
std::optional<Extent> jxlCodestreamSize(std::span<const uint8_t> bytes)
{
    if (!hasBytesAt(bytes, 0, "\xff\x0a"sv)) {
        return std::nullopt;
    }
    LsbBitReader reader(bytes.subspan(2));
    bool small = reader.bits(1) != 0;
    uint64_t height = small ? (reader.bits(5) + 1ull) * 8 : readJxlSide(reader);
    uint32_t ratio = reader.bits(3);
    uint64_t width = ratio != 0 ? height * kJxlAspectRatios[ratio].numerator / kJxlAspectRatios[ratio].denominator
                     : small    ? (reader.bits(5) + 1ull) * 8
                                : readJxlSide(reader);
    if (reader.overrun()) {
        return std::nullopt;
    }
    return Extent{width, height};
}

// In the container the codestream is the payload of the first "jxlc" box, or
// follows the 4-byte part index of the first "jxlp" box.
std::optional<Extent> jxlContainerSize(ByteSource& src)
{
    constexpr size_t kSizeHeaderBytes = 16;  // the signature and the longest SizeHeader fit
    std::optional<Extent> size;
    BoxWalk(src).forEach(0, kToEnd, [&](const Box& box) {
        if (box.type != fourCC("jxlc") && box.type != fourCC("jxlp")) {
            return false;
        }
        uint64_t start = box.payload + (box.type == fourCC("jxlp") ? 4 : 0);
        std::array<uint8_t, kSizeHeaderBytes> bytes{};
        size_t available = start <= box.end ? size_t(std::min<uint64_t>(box.end - start, bytes.size())) : 0;
        if (start <= kMaxFileOffset && src.seek(start)) {
            size = jxlCodestreamSize(std::span(bytes.data(), readFully(src, bytes.data(), available)));
        }
        return true;
    });
    return size;
}

std::optional<Extent> jxlSize(ByteSource& src, Head head)
{
    return head[0] == 0xFF ? jxlCodestreamSize(head) : jxlContainerSize(src);
}

// ---------------------------------------------------------------- AVIF

// An "ftyp" box first, naming "avif" or "avis" as its major brand or among its
// compatible brands (looked for in the bytes read at the start).
bool isAvif(Head head)
{
    if (!hasBytesAt(head, 4, "ftyp"sv)) {
        return false;
    }
    uint64_t size = readBe32(head.data());
    size_t brands = 8;
    if (size == 1 && head.size() >= 16) {
        size = readBe64(&head[8]);
        brands = 16;
    }
    uint64_t end = size == 0 ? head.size() : std::min<uint64_t>(size, head.size());
    for (uint64_t at = brands; at + 4 <= end; at += 4) {
        bool minorVersion = at == brands + 4;
        if (!minorVersion && (hasBytesAt(head, at, "avif"sv) || hasBytesAt(head, at, "avis"sv))) {
            return true;
        }
    }
    return false;
}

// The largest width and the largest height of all "ispe" properties in
// meta / iprp / ipco: the primary item, its grid tiles and auxiliary items.
std::optional<Extent> avifSize(ByteSource& src, Head)
{
    constexpr uint64_t kFullBoxHeader = 4;  // version and flags
    BoxWalk walk(src);
    std::optional<Box> meta = walk.find(0, kToEnd, fourCC("meta"));
    std::optional<Box> iprp =
        meta ? walk.find(meta->payload + kFullBoxHeader, meta->end, fourCC("iprp")) : std::nullopt;
    std::optional<Box> ipco = iprp ? walk.find(iprp->payload, iprp->end, fourCC("ipco")) : std::nullopt;
    if (!ipco) {
        return std::nullopt;
    }
    std::optional<Extent> size;
    walk.forEach(ipco->payload, ipco->end, [&](const Box& box) {
        uint8_t ispe[12];
        if (box.type == fourCC("ispe") && box.end - box.payload >= sizeof ispe &&
            readAt(src, box.payload, ispe, sizeof ispe)) {
            Extent item{readBe32(ispe + 4), readBe32(ispe + 8)};
            size = size ? Extent{std::max(size->width, item.width), std::max(size->height, item.height)} : item;
        }
        return false;
    });
    return size;
}

// ---------------------------------------------------------------- ICO, CUR

bool isIconOfKind(Head head, uint16_t kind)
{
    return head.size() >= 6 && readLe16(&head[0]) == 0 && readLe16(&head[2]) == kind && readLe16(&head[4]) != 0;
}

bool isIco(Head head) { return isIconOfKind(head, 1); }
bool isCur(Head head) { return isIconOfKind(head, 2); }

// An entry's size as its data gives it, which is what the decoder goes by: an
// embedded PNG's header, or the BITMAPINFOHEADER (whose height counts the
// colour rows and the mask rows). Otherwise the directory's bytes, 0 meaning 256.
Extent iconEntrySize(ByteSource& src, const uint8_t* entry)
{
    uint8_t data[24] = {};
    size_t got = src.seek(readLe32(entry + 12)) ? readFully(src, data, sizeof data) : 0;
    if (std::optional<Extent> png = pngHeaderSize(std::span(data, got))) {
        return *png;
    }
    int32_t dibWidth = int32_t(readLe32(data + 4));
    int32_t dibHeight = int32_t(readLe32(data + 8));
    if (got >= 12 && readLe32(data) == 40 && dibWidth >= 0 && dibHeight >= 0) {
        return Extent{uint64_t(dibWidth), uint64_t(dibHeight / 2)};
    }
    return Extent{entry[0] ? entry[0] : 256u, entry[1] ? entry[1] : 256u};
}

// The largest entry: the decoder picks one by its colour count.
std::optional<Extent> iconSize(ByteSource& src, Head head)
{
    constexpr size_t kEntryBytes = 16;
    uint16_t count = readLe16(&head[4]);
    std::vector<uint8_t> directory(size_t(count) * kEntryBytes);
    if (count > kMaxIconEntries || !readAt(src, 6, directory.data(), directory.size())) {
        return std::nullopt;
    }
    Extent size{0, 0};
    for (size_t at = 0; at < directory.size(); at += kEntryBytes) {
        Extent entry = iconEntrySize(src, &directory[at]);
        size = {std::max(size.width, entry.width), std::max(size.height, entry.height)};
    }
    return size;
}

// ---------------------------------------------------------------- formats

struct ImageFormat {
    const char* type;  // SDL_image's name for the decoder
    bool (*matches)(Head head);
    std::optional<Extent> (*size)(ByteSource& src, Head head);
};

constexpr ImageFormat kTga{"TGA", isPlausibleTga, tgaSize};

constexpr ImageFormat kFormatsByMagic[] = {
    {"PNG", isPng, pngSize},     {"JPG", isJpeg, jpegSize}, {"TIF", isTiff, tiffSize}, {"WEBP", isWebp, webpSize},
    {"BMP", isBmp, bmpSize},     {"QOI", isQoi, qoiSize},   {"GIF", isGif, gifSize},   {"JXL", isJxl, jxlSize},
    {"AVIF", isAvif, avifSize},  {"ICO", isIco, iconSize},  {"CUR", isCur, iconSize},
};

ImageHeaderInfo describe(const ImageFormat& format, ByteSource& src, Head head)
{
    ImageHeaderInfo info;
    info.type = format.type;
    if (std::optional<Extent> size = format.size(src, head)) {
        info.sizeKnown = true;
        info.width = size->width;
        info.height = size->height;
    }
    return info;
}

}  // namespace

ImageHeaderInfo sniffImageHeader(ByteSource& src, std::string_view lowerExtension)
{
    std::array<uint8_t, kHeadBytes> buffer{};
    if (!src.seek(0)) {
        return {};
    }
    Head head(buffer.data(), readFully(src, buffer.data(), buffer.size()));
    if (lowerExtension.starts_with('.')) {
        lowerExtension.remove_prefix(1);
    }
    // TGA has no magic number: like SDL_image, the extension picks it, before
    // any other format.
    if (lowerExtension == "tga" && kTga.matches(head)) {
        return describe(kTga, src, head);
    }
    for (const ImageFormat& format : kFormatsByMagic) {
        if (format.matches(head)) {
            return describe(format, src, head);
        }
    }
    return {};
}
