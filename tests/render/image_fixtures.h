#pragma once
// Small picture files built as bytes, for the header-parser tests and the fuzz
// seeds. Each builder writes only what the parsers look at; the pixel data is
// absent or a token.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void putBe16(Bytes& out, uint32_t v) { out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)}); }
inline void putLe16(Bytes& out, uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
inline void putLe24(Bytes& out, uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}); }
inline void putBe32(Bytes& out, uint32_t v)
{
    putBe16(out, v >> 16);
    putBe16(out, v);
}
inline void putLe32(Bytes& out, uint32_t v)
{
    putLe16(out, v);
    putLe16(out, v >> 16);
}
inline void putBe64(Bytes& out, uint64_t v)
{
    putBe32(out, uint32_t(v >> 32));
    putBe32(out, uint32_t(v));
}
inline void putLe64(Bytes& out, uint64_t v)
{
    putLe32(out, uint32_t(v));
    putLe32(out, uint32_t(v >> 32));
}
inline void putU16(Bytes& out, uint32_t v, bool little) { little ? putLe16(out, v) : putBe16(out, v); }
inline void putU32(Bytes& out, uint32_t v, bool little) { little ? putLe32(out, v) : putBe32(out, v); }
inline void putU64(Bytes& out, uint64_t v, bool little) { little ? putLe64(out, v) : putBe64(out, v); }
inline void putText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
inline void putBytes(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        putBytes(out, part);
    }
    return out;
}

inline Bytes truncated(Bytes bytes, size_t size)
{
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

// ---------------------------------------------------------------- PNG

// Signature, IHDR (8-bit RGB) and IEND; the CRCs are left zero.
inline Bytes makePng(uint32_t width, uint32_t height)
{
    Bytes out;
    putText(out, std::string_view("\x89PNG\r\n\x1a\n", 8));
    putBe32(out, 13);
    putText(out, "IHDR");
    putBe32(out, width);
    putBe32(out, height);
    out.insert(out.end(), {8, 2, 0, 0, 0});
    putBe32(out, 0);
    putBe32(out, 0);
    putText(out, "IEND");
    putBe32(out, 0);
    return out;
}

// ---------------------------------------------------------------- JPEG

// FF, marker, length (counting itself) and payload.
inline Bytes jpegSegment(uint8_t marker, const Bytes& payload)
{
    Bytes out{0xFF, marker};
    putBe16(out, uint32_t(payload.size() + 2));
    putBytes(out, payload);
    return out;
}

// A start-of-frame with 8-bit precision and one component.
inline Bytes jpegFrame(uint16_t width, uint16_t height, uint8_t marker = 0xC0)
{
    Bytes payload{8};
    putBe16(payload, height);
    putBe16(payload, width);
    payload.insert(payload.end(), {1, 1, 0x11, 0});
    return jpegSegment(marker, payload);
}

inline Bytes jpegApp0() { return jpegSegment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}); }
inline Bytes jpegScan() { return concat({jpegSegment(0xDA, {1, 1, 0, 0, 0x3F, 0}), Bytes{0x12, 0x34}}); }

// FF D8, the segments, FF D9.
inline Bytes makeJpeg(std::initializer_list<Bytes> segments)
{
    Bytes out{0xFF, 0xD8};
    for (const Bytes& segment : segments) {
        putBytes(out, segment);
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// ---------------------------------------------------------------- TIFF

struct TiffEntry {
    uint16_t tag;
    uint16_t type;  // 3 SHORT, 4 LONG, 16 LONG8
    uint64_t value;
};

// Header, then the first IFD at offset 8 (16 for BigTIFF), then a token of data.
inline Bytes makeTiff(bool little, const std::vector<TiffEntry>& entries, bool big = false)
{
    Bytes out;
    putText(out, little ? "II" : "MM");
    putU16(out, big ? 43 : 42, little);
    if (big) {
        putU16(out, 8, little);
        putU16(out, 0, little);
        putU64(out, 16, little);
        putU64(out, entries.size(), little);
    } else {
        putU32(out, 8, little);
        putU16(out, uint32_t(entries.size()), little);
    }
    for (const TiffEntry& entry : entries) {
        putU16(out, entry.tag, little);
        putU16(out, entry.type, little);
        big ? putU64(out, 1, little) : putU32(out, 1, little);
        Bytes value;  // left-justified in the value field
        if (entry.type == 3) {
            putU16(value, uint32_t(entry.value), little);
        } else if (entry.type == 4) {
            putU32(value, uint32_t(entry.value), little);
        } else {
            putU64(value, entry.value, little);
        }
        value.resize(big ? 8 : 4);
        putBytes(out, value);
    }
    big ? putU64(out, 0, little) : putU32(out, 0, little);  // no next IFD
    out.insert(out.end(), {0, 0, 0, 0});
    return out;
}

inline Bytes makeTiffSized(bool little, uint64_t width, uint64_t height, uint16_t type = 3, bool big = false)
{
    return makeTiff(little, {{256, type, width}, {257, type, height}, {258, 3, 8}}, big);
}

// ---------------------------------------------------------------- WebP

inline Bytes webpFile(std::string_view chunk, const Bytes& data)
{
    Bytes out;
    putText(out, "RIFF");
    putLe32(out, uint32_t(12 + data.size()));
    putText(out, "WEBP");
    putText(out, chunk);
    putLe32(out, uint32_t(data.size()));
    putBytes(out, data);
    return out;
}

inline Bytes makeWebpLossy(uint16_t width, uint16_t height)
{
    Bytes data{0x50, 0x03, 0x00, 0x9D, 0x01, 0x2A};
    putLe16(data, width);
    putLe16(data, height);
    data.insert(data.end(), {0, 0, 0, 0});
    return webpFile("VP8 ", data);
}

inline Bytes makeWebpLossless(uint32_t width, uint32_t height)
{
    Bytes data{0x2F};
    putLe32(data, (width - 1) | (height - 1) << 14 | 1u << 28);
    data.insert(data.end(), {0, 0, 0});
    return webpFile("VP8L", data);
}

inline Bytes makeWebpExtended(uint32_t width, uint32_t height)
{
    Bytes data{0x10, 0, 0, 0};
    putLe24(data, width - 1);
    putLe24(data, height - 1);
    return webpFile("VP8X", data);
}

// ---------------------------------------------------------------- BMP

// File header and an info header of dibSize bytes (40 and up: signed 32-bit
// sides; 12: the old core header with 16-bit sides).
inline Bytes makeBmp(int32_t width, int32_t height, uint32_t dibSize = 40)
{
    Bytes out;
    putText(out, "BM");
    putLe32(out, 14 + dibSize + 4);
    putLe32(out, 0);
    putLe32(out, 14 + dibSize);
    putLe32(out, dibSize);
    if (dibSize == 12) {
        putLe16(out, uint32_t(width));
        putLe16(out, uint32_t(height));
    } else {
        putLe32(out, uint32_t(width));
        putLe32(out, uint32_t(height));
    }
    out.resize(14 + dibSize + 4, 0);
    return out;
}

// ---------------------------------------------------------------- TGA

// A colour map length with colour map type 0 is ignored by readers; it lets a
// test put non-zero bytes where an icon directory keeps its entry count.
inline Bytes makeTga(uint16_t width, uint16_t height, uint8_t imageType = 2, uint8_t depth = 24,
                     uint8_t colourMapType = 0, uint16_t colourMapLength = 0)
{
    Bytes out{0, colourMapType, imageType, 0, 0};
    putLe16(out, colourMapLength);
    out.push_back(colourMapLength ? 24 : 0);
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, width);
    putLe16(out, height);
    out.insert(out.end(), {depth, 0x20, 0, 0, 0, 0});
    return out;
}

// ---------------------------------------------------------------- QOI

inline Bytes makeQoi(uint32_t width, uint32_t height)
{
    Bytes out;
    putText(out, "qoif");
    putBe32(out, width);
    putBe32(out, height);
    out.insert(out.end(), {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    return out;
}

// ---------------------------------------------------------------- GIF

// Logical screen with a 2-colour global table, a graphic control extension, a
// comment, and one frame of frameWidth x frameHeight.
inline Bytes makeGif(uint16_t screenWidth, uint16_t screenHeight, uint16_t frameWidth, uint16_t frameHeight,
                     std::string_view version = "GIF89a")
{
    Bytes out;
    putText(out, version);
    putLe16(out, screenWidth);
    putLe16(out, screenHeight);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
    out.insert(out.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
    out.insert(out.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0});
    out.insert(out.end(), {0x2C, 0, 0, 0, 0});
    putLe16(out, frameWidth);
    putLe16(out, frameHeight);
    out.insert(out.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    return out;
}

// ---------------------------------------------------------------- JPEG XL

// Packs bit fields from the least significant bit of each byte.
class LsbBitWriter {
public:
    void put(uint64_t value, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i, ++bits_) {
            if (bits_ % 8 == 0) {
                bytes_.push_back(0);
            }
            bytes_.back() |= uint8_t((value >> i & 1) << (bits_ % 8));
        }
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    size_t bits_ = 0;
};

// A side as U32(Bits(9) + 1, Bits(13) + 1, Bits(18) + 1, Bits(30) + 1).
inline void putJxlSide(LsbBitWriter& writer, uint64_t side)
{
    constexpr unsigned kBits[4] = {9, 13, 18, 30};
    unsigned selector = 0;
    while (selector < 3 && side - 1 >= (uint64_t(1) << kBits[selector])) {
        ++selector;
    }
    writer.put(selector, 2);
    writer.put(side - 1, kBits[selector]);
}

// Codestream signature and SizeHeader (plus a few bytes of what follows). The
// small form is used when both sides are multiples of 8 up to 256; ratio 1..7
// gives the width as a fixed aspect ratio of the height.
inline Bytes makeJxlCodestream(uint64_t width, uint64_t height, unsigned ratio = 0)
{
    auto fitsSmall = [](uint64_t side) { return side % 8 == 0 && side >= 8 && side <= 256; };
    bool small = fitsSmall(height) && (ratio != 0 || fitsSmall(width));
    LsbBitWriter writer;
    writer.put(small, 1);
    small ? writer.put(height / 8 - 1, 5) : putJxlSide(writer, height);
    writer.put(ratio, 3);
    if (ratio == 0) {
        small ? writer.put(width / 8 - 1, 5) : putJxlSide(writer, width);
    }
    writer.put(0x5A5A, 16);
    return concat({Bytes{0xFF, 0x0A}, writer.bytes()});
}

inline Bytes isoBox(std::string_view type, const Bytes& payload)
{
    Bytes out;
    putBe32(out, uint32_t(8 + payload.size()));
    putText(out, type);
    putBytes(out, payload);
    return out;
}

// A box with the 64-bit size form (size field 1).
inline Bytes isoLargeBox(std::string_view type, const Bytes& payload)
{
    Bytes out;
    putBe32(out, 1);
    putText(out, type);
    putBe64(out, 16 + payload.size());
    putBytes(out, payload);
    return out;
}

// A box with size field 0: it runs to the end of whatever holds it.
inline Bytes isoBoxToEnd(std::string_view type, const Bytes& payload)
{
    Bytes out;
    putBe32(out, 0);
    putText(out, type);
    putBytes(out, payload);
    return out;
}

inline Bytes isoFullBox(std::string_view type, const Bytes& payload)
{
    return isoBox(type, concat({Bytes{0, 0, 0, 0}, payload}));
}

inline Bytes jxlSignatureBox() { return {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A}; }

inline Bytes jxlFileType()
{
    Bytes brands;
    putText(brands, "jxl ");
    putBe32(brands, 0);
    putText(brands, "jxl ");
    return isoBox("ftyp", brands);
}

// Container: signature, ftyp, an Exif box, then the codestream in one "jxlc"
// box or split over two "jxlp" boxes.
inline Bytes makeJxlContainer(const Bytes& codestream, bool inParts = false)
{
    Bytes exif{0, 0, 0, 6, 'M', 'M', 0, 42, 0, 0, 0, 8};
    Bytes out = concat({jxlSignatureBox(), jxlFileType(), isoBox("Exif", exif)});
    if (!inParts) {
        return concat({out, isoBox("jxlc", codestream)});
    }
    Bytes first{0, 0, 0, 0};
    Bytes second{0x80, 0, 0, 1};
    // The first part holds the whole SizeHeader, the second the rest.
    auto split = codestream.end() - std::min<ptrdiff_t>(2, ptrdiff_t(codestream.size()));
    first.insert(first.end(), codestream.begin(), split);
    second.insert(second.end(), split, codestream.end());
    return concat({out, isoBox("jxlp", first), isoBox("jxlp", second)});
}

// ---------------------------------------------------------------- AVIF

inline Bytes avifFileType(std::string_view major, std::initializer_list<std::string_view> compatible)
{
    Bytes brands;
    putText(brands, major);
    putBe32(brands, 0);
    for (std::string_view brand : compatible) {
        putText(brands, brand);
    }
    return isoBox("ftyp", brands);
}

inline Bytes avifSpatialExtent(uint32_t width, uint32_t height)
{
    Bytes payload;
    putBe32(payload, width);
    putBe32(payload, height);
    return isoFullBox("ispe", payload);
}

// ftyp, then meta holding hdlr, pitm and iprp / ipco with one ispe per size
// (and a pixi property between them), then a token mdat.
inline Bytes makeAvif(const std::vector<std::pair<uint32_t, uint32_t>>& sizes, std::string_view major = "avif",
                      std::initializer_list<std::string_view> compatible = {"avif", "mif1", "miaf"})
{
    Bytes properties;
    for (auto [width, height] : sizes) {
        putBytes(properties, avifSpatialExtent(width, height));
        putBytes(properties, isoFullBox("pixi", {3, 8, 8, 8}));
    }
    Bytes handler(20, 0);
    std::copy_n("pict", 4, handler.begin() + 4);
    Bytes meta = concat({isoFullBox("hdlr", handler), isoFullBox("pitm", {0, 1}),
                         isoBox("iprp", concat({isoBox("ipco", properties), isoFullBox("ipma", {0, 0, 0, 0})}))});
    return concat({avifFileType(major, compatible), isoFullBox("meta", meta), isoBox("mdat", {1, 2, 3, 4})});
}

// ---------------------------------------------------------------- ICO, CUR

struct IconEntry {
    uint8_t width;   // 0 means 256
    uint8_t height;  // 0 means 256
    Bytes data;      // a BITMAPINFOHEADER and pixels, or a PNG
};

// A 40-byte BITMAPINFOHEADER for an icon entry; its height counts the colour
// and the mask rows.
inline Bytes iconBitmapHeader(int32_t width, int32_t height)
{
    Bytes out;
    putLe32(out, 40);
    putLe32(out, uint32_t(width));
    putLe32(out, uint32_t(height) * 2);
    putLe16(out, 1);
    putLe16(out, 32);
    out.resize(48, 0);
    return out;
}

inline Bytes makeIcon(const std::vector<IconEntry>& entries, uint16_t kind = 1)
{
    Bytes out;
    putLe16(out, 0);
    putLe16(out, kind);
    putLe16(out, uint32_t(entries.size()));
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    for (const IconEntry& entry : entries) {
        out.insert(out.end(), {entry.width, entry.height, 0, 0});
        putLe16(out, 1);
        putLe16(out, 32);
        putLe32(out, uint32_t(entry.data.size()));
        putLe32(out, offset);
        offset += uint32_t(entry.data.size());
    }
    for (const IconEntry& entry : entries) {
        putBytes(out, entry.data);
    }
    return out;
}

// ---------------------------------------------------------------- EXIF

struct ExifEntry {
    uint16_t tag;
    uint16_t value;  // stored as a SHORT, left-justified in the value field
};

// The data of an APP1 "Exif" segment: identifier, TIFF header with the given
// byte-order mark, and the first IFD at offset 8.
inline Bytes exifPayload(std::string_view byteOrder, const std::vector<ExifEntry>& entries, uint16_t magic = 42)
{
    bool little = byteOrder != "MM";
    Bytes out;
    putText(out, std::string_view("Exif\0\0", 6));
    putText(out, byteOrder);
    putU16(out, magic, little);
    putU32(out, 8, little);
    putU16(out, uint32_t(entries.size()), little);
    for (const ExifEntry& entry : entries) {
        putU16(out, entry.tag, little);
        putU16(out, 3, little);
        putU32(out, 1, little);
        putU16(out, entry.value, little);
        putU16(out, 0, little);
    }
    putU32(out, 0, little);
    return out;
}

inline Bytes exifSegment(std::string_view byteOrder, const std::vector<ExifEntry>& entries, uint16_t magic = 42)
{
    return jpegSegment(0xE1, exifPayload(byteOrder, entries, magic));
}

inline Bytes makeExifJpeg(std::string_view byteOrder, uint16_t orientation)
{
    return makeJpeg({jpegApp0(), exifSegment(byteOrder, {{0x010F, 0}, {0x0112, orientation}}), jpegFrame(64, 48),
                     jpegScan()});
}
