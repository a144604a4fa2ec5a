/*
 * Checks that sniffImageHeader finds a picture's type and size from its first bytes, that
 * isImageSizeSafe refuses sizes out of range, and that MemoryByteSource keeps its position
 * correctly. Most of the work is one table, sniffCases(), whose rows pair generated bytes with the
 * expected answer; three parameterised tests run each row from memory, through one-byte reads, and
 * cut short at many lengths. Separate tests build files with thousands of entries to show that the
 * parser's walks end. A last group has ffmpeg encode real pictures and compares the parser with
 * ffprobe; it skips itself where the tools or an encoder are absent.
 */
#include "render/image_header.h"

#include "tests/render/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

// The default empty extension makes a test rely on the bytes alone. Tests that need another kind
// of source call sniffImageHeader themselves.
ImageHeaderInfo sniff(const Bytes& bytes, std::string_view extension = "")
{
    MemoryByteSource source(bytes);
    return sniffImageHeader(source, extension);
}

// Hands out at most one byte per read, as a slow stream may.
class TrickleByteSource final : public ByteSource {
public:
    explicit TrickleByteSource(const Bytes& bytes) : inner_(bytes) {}
    // The minimum with 1 keeps a request for 0 bytes at 0 and cuts a larger one to a single byte.
    // A parser that took a short read for the end of the data would fail here while passing from
    // memory.
    size_t read(void* dst, size_t n) override { return inner_.read(dst, std::min<size_t>(n, 1)); }
    bool seek(uint64_t offset) override { return inner_.seek(offset); }
    uint64_t tell() override { return inner_.tell(); }

private:
    // Holds the one position that read, seek and tell share, so tell() advances by the bytes
    // really handed out and not by the bytes asked for.
    MemoryByteSource inner_;
};

// One row of the table. The name becomes part of the test name, so it must be unique and made of
// letters, digits and underscores.
struct SniffCase {
    const char* name;
    Bytes bytes;
    // File name extension given as a hint, with or without the dot. It decides for TGA: the same
    // bytes are a TGA under "tga" and nothing under "png". A PNG named "tga" or "jpg" still has to
    // come out as PNG.
    const char* extension;
    const char* type;  // "" when no format is recognised
    // Tells whether the header yields a size, not whether that size is usable: a PNG of width 0 is
    // known, and refusing it is left to isImageSizeSafe.
    bool sizeKnown;
    // Width and height are compared when both the row and the result have a known size, so the
    // zeros in kUnknown rows are fillers. They are 64-bit because a negative BMP width is expected
    // as UINT64_MAX.
    uint64_t width;
    uint64_t height;
};

// Names for the bool column, so that a row of the table reads without counting its fields.
constexpr bool kKnown = true;
constexpr bool kUnknown = false;

// Every segment that the JPEG size walk skips counts as one marker.
Bytes jpegWithMarkersBeforeFrame(int markers)
{
    // Built by hand because makeJpeg takes a list whose length is fixed where it is written, while
    // the number of segments here varies.
    Bytes out{0xFF, 0xD8};
    for (int i = 0; i < markers; ++i) {
        // Five bytes per segment: FF EE, the length 00 03, and the low byte of i. With 20000
        // markers the frame therefore starts 100002 bytes into the file.
        putBytes(out, jpegSegment(0xEE, {uint8_t(i)}));
    }
    return concat({out, jpegFrame(640, 480), jpegScan(), Bytes{0xFF, 0xD9}});
}

// Joins count copies end to end; a count of 0 gives no bytes.
Bytes repeated(const Bytes& bytes, int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i) {
        putBytes(out, bytes);
    }
    return out;
}

// Still a PNG by its signature, but IHDR is not the first chunk, so the table expects the type
// with an unknown size.
Bytes pngWithChunkBeforeHeader()
{
    Bytes png = makePng(37, 21);
    Bytes gamma{0, 0, 0, 4, 'g', 'A', 'M', 'A', 0, 0, 0xB1, 0x8F, 0, 0, 0, 0};
    // Offset 8 is the end of the signature. The inserted chunk is complete at 16 bytes (length,
    // name, 4 data bytes, CRC), so IHDR moves from offset 8 to 24.
    png.insert(png.begin() + 8, gamma.begin(), gamma.end());
    return png;
}

// Keeps 13 bytes of version and screen descriptor plus 6 bytes for the two-colour table, and so
// ends right before the first extension. The screen size alone must then be the answer.
Bytes gifWithoutFrame()
{
    return truncated(makeGif(37, 21, 37, 21), 13 + 6);
}

// Many truncated rows end just short of the last size byte: PNG at 23 where the height ends at 24,
// QOI at 11 of 12, GIF at 12 of the 13 screen bytes. TiffEntriesCutOff keeps the 8-byte header,
// the 2-byte count, one 12-byte entry and half of the next, so the width is there and the height
// is not. If a builder's layout changes, these lengths have to change with it.
std::vector<SniffCase> sniffCases()
{
    // The JPEG XL ratio rows pass width 0 because the builder leaves the width out when a ratio is
    // set. The expected width comes from the height, rounded down: ratio 5 is 16:9, so 1081 * 16 /
    // 9 gives 1921, and ratio 2 is 12:10, so 99 * 12 / 10 gives 118. WebpLossyScaleBitsIgnored
    // sets the top two bits of the 16-bit sides, which hold a scale, and expects the lower 14 bits
    // as the size.
    std::vector<SniffCase> cases = {
        // PNG
        {"PngSize", makePng(37, 21), "", "PNG", kKnown, 37, 21},
        {"PngWideLimit", makePng(16385, 1), "", "PNG", kKnown, 16385, 1},
        {"PngZeroWidth", makePng(0, 21), "", "PNG", kKnown, 0, 21},
        {"PngTruncatedHeader", truncated(makePng(37, 21), 23), "", "PNG", kUnknown, 0, 0},
        {"PngIhdrNotFirst", pngWithChunkBeforeHeader(), "", "PNG", kUnknown, 0, 0},
        {"PngNamedJpeg", makePng(37, 21), "jpg", "PNG", kKnown, 37, 21},

        // JPEG
        {"JpegBaseline", makeJpeg({jpegApp0(), jpegFrame(37, 21), jpegScan()}), "", "JPG", kKnown, 37, 21},
        {"JpegProgressive", makeJpeg({jpegApp0(), jpegFrame(1920, 1080, 0xC2), jpegScan()}), "", "JPG", kKnown, 1920,
         1080},
        {"JpegLosslessFrame", makeJpeg({jpegFrame(17, 9, 0xC3)}), "", "JPG", kKnown, 17, 9},
        {"JpegArithmeticFrame", makeJpeg({jpegFrame(17, 9, 0xCF)}), "", "JPG", kKnown, 17, 9},
        {"JpegHuffmanTableIsNoFrame", makeJpeg({jpegSegment(0xC4, {0, 1, 2, 3, 4}), jpegFrame(30, 20)}), "", "JPG",
         kKnown, 30, 20},
        {"JpegExtensionMarkerIsNoFrame", makeJpeg({jpegSegment(0xC8, {8, 0, 1, 0, 1}), jpegFrame(30, 20)}), "", "JPG",
         kKnown, 30, 20},
        {"JpegArithmeticTableIsNoFrame", makeJpeg({jpegSegment(0xCC, {8, 0, 1, 0, 1}), jpegFrame(30, 20)}), "",
         "JPG", kKnown, 30, 20},
        {"JpegFillBytes", makeJpeg({jpegApp0(), Bytes{0xFF, 0xFF, 0xFF}, jpegFrame(37, 21)}), "", "JPG", kKnown, 37,
         21},
        {"JpegMarkersWithoutLength", makeJpeg({Bytes{0xFF, 0xD0, 0xFF, 0xD7, 0xFF, 0x01}, jpegFrame(37, 21)}), "",
         "JPG", kKnown, 37, 21},
        {"JpegZeroWidth", makeJpeg({jpegFrame(0, 21)}), "", "JPG", kKnown, 0, 21},
        {"JpegFrameAfterScan", makeJpeg({jpegApp0(), jpegScan(), jpegFrame(37, 21)}), "", "JPG", kUnknown, 0, 0},
        {"JpegFrameAfterEnd", concat({Bytes{0xFF, 0xD8, 0xFF, 0xD9}, jpegFrame(37, 21)}), "", "JPG", kUnknown, 0, 0},
        {"JpegFrameAs512thMarker", jpegWithMarkersBeforeFrame(511), "", "JPG", kKnown, 640, 480},
        {"JpegFrameAfter512Markers", jpegWithMarkersBeforeFrame(512), "", "JPG", kKnown, 640, 480},
        {"JpegFrameAfter20000Markers", jpegWithMarkersBeforeFrame(20000), "", "JPG", kKnown, 640, 480},
        {"JpegFrameAfterEmptySegments", concat({Bytes{0xFF, 0xD8}, repeated(Bytes{0xFF, 0xFE, 0x00, 0x02}, 3000),
                                                jpegFrame(65500, 65500)}),
         "", "JPG", kKnown, 65500, 65500},
        {"JpegManySegmentsThenEnd", concat({Bytes{0xFF, 0xD8}, repeated(Bytes{0xFF, 0xFE, 0x00, 0x02}, 3000)}), "",
         "JPG", kUnknown, 0, 0},
        {"JpegNoMarkerAfterSegment", concat({Bytes{0xFF, 0xD8}, jpegApp0(), Bytes{0x00, 0xC0}, jpegFrame(37, 21)}),
         "", "JPG", kUnknown, 0, 0},
        {"JpegLengthBelowTwo", makeJpeg({Bytes{0xFF, 0xE0, 0x00, 0x01}, jpegFrame(37, 21)}), "", "JPG", kUnknown, 0,
         0},
        {"JpegShortFrame", makeJpeg({jpegSegment(0xC0, {8, 0, 21, 0})}), "", "JPG", kUnknown, 0, 0},
        {"JpegSegmentPastEnd", truncated(makeJpeg({jpegApp0(), jpegFrame(37, 21)}), 12), "", "JPG", kUnknown, 0, 0},
        {"JpegTruncatedFrame", truncated(makeJpeg({jpegFrame(37, 21)}), 8), "", "JPG", kUnknown, 0, 0},
        {"JpegOnlySignature", Bytes{0xFF, 0xD8}, "", "JPG", kUnknown, 0, 0},

        // TIFF
        {"TiffLittleShort", makeTiffSized(true, 37, 21), "", "TIF", kKnown, 37, 21},
        {"TiffBigLong", makeTiffSized(false, 70000, 21, 4), "", "TIF", kKnown, 70000, 21},
        {"TiffMixedTypes", makeTiff(true, {{256, 4, 300}, {257, 3, 200}}), "", "TIF", kKnown, 300, 200},
        {"TiffOtherTagsFirst", makeTiff(false, {{254, 4, 0}, {256, 3, 37}, {257, 3, 21}, {259, 3, 1}}), "", "TIF",
         kKnown, 37, 21},
        {"TiffUnsupportedType", makeTiff(true, {{256, 5, 37}, {257, 3, 21}}), "", "TIF", kUnknown, 0, 0},
        {"TiffMissingHeight", makeTiff(true, {{256, 3, 37}}), "", "TIF", kUnknown, 0, 0},
        {"TiffIfdPastEnd", concat({Bytes{'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0}, Bytes(16, 0)}), "", "TIF", kUnknown, 0,
         0},
        {"TiffEntriesCutOff", truncated(makeTiffSized(true, 37, 21), 8 + 2 + 12 + 6), "", "TIF", kUnknown, 0, 0},
        {"TiffOnlyMagic", Bytes{'M', 'M', 0, 42}, "", "TIF", kUnknown, 0, 0},
        {"BigTiffLittleLong8", makeTiffSized(true, 37, 21, 16, true), "", "TIF", kKnown, 37, 21},
        {"BigTiffBigShort", makeTiffSized(false, 37, 21, 3, true), "", "TIF", kKnown, 37, 21},
        {"BigTiffBadOffsetSize", concat({Bytes{'I', 'I', 43, 0, 4, 0, 0, 0}, Bytes(24, 0)}), "", "TIF", kUnknown, 0,
         0},

        // WebP
        {"WebpLossy", makeWebpLossy(37, 21), "", "WEBP", kKnown, 37, 21},
        {"WebpLossyScaleBitsIgnored", makeWebpLossy(0xC000 | 37, 0x4000 | 21), "", "WEBP", kKnown, 37, 21},
        {"WebpLossless", makeWebpLossless(16384, 4096), "", "WEBP", kKnown, 16384, 4096},
        {"WebpExtended", makeWebpExtended(100000, 3), "", "WEBP", kKnown, 100000, 3},
        {"WebpLossyWithoutStartCode", [] {
             Bytes b = makeWebpLossy(37, 21);
             // The RIFF and chunk headers take 20 bytes and the frame tag 3, so index 23 is the
             // first byte of the start code 9D 01 2A.
             b[23] = 0;
             return b;
         }(),
         "", "WEBP", kUnknown, 0, 0},
        {"WebpLosslessWithoutSignature", [] {
             Bytes b = makeWebpLossless(37, 21);
             // Index 20 is the first data byte after the headers, the 0x2F that opens a lossless
             // stream.
             b[20] = 0;
             return b;
         }(),
         "", "WEBP", kUnknown, 0, 0},
        {"WebpTruncated", truncated(makeWebpExtended(37, 21), 26), "", "WEBP", kUnknown, 0, 0},
        {"RiffOtherChunk", webpFile("ALPH", Bytes(16, 0)), "", "", kUnknown, 0, 0},

        // BMP
        {"BmpInfoHeader", makeBmp(37, 21), "", "BMP", kKnown, 37, 21},
        {"BmpTopDown", makeBmp(37, -21), "", "BMP", kKnown, 37, 21},
        {"BmpV5Header", makeBmp(37, 21, 124), "", "BMP", kKnown, 37, 21},
        {"BmpCoreHeader", makeBmp(37, 21, 12), "", "BMP", kKnown, 37, 21},
        {"BmpNegativeWidth", makeBmp(-37, 21), "", "BMP", kKnown, UINT64_MAX, 21},
        {"BmpUnknownHeaderSize", makeBmp(37, 21, 20), "", "BMP", kUnknown, 0, 0},
        {"BmpTruncated", truncated(makeBmp(37, 21), 24), "", "BMP", kUnknown, 0, 0},

        // TGA
        {"TgaTrueColour", makeTga(37, 21), "tga", "TGA", kKnown, 37, 21},
        {"TgaExtensionWithDot", makeTga(37, 21), ".tga", "TGA", kKnown, 37, 21},
        {"TgaRleGrey", makeTga(640, 480, 11, 8), "tga", "TGA", kKnown, 640, 480},
        {"TgaColourMapped", makeTga(16, 16, 1, 8, 1, 256), "tga", "TGA", kKnown, 16, 16},
        {"TgaOtherExtension", makeTga(37, 21), "png", "", kUnknown, 0, 0},
        {"TgaBadImageType", makeTga(37, 21, 4), "tga", "", kUnknown, 0, 0},
        {"TgaBadDepth", makeTga(37, 21, 2, 12), "tga", "", kUnknown, 0, 0},
        {"TgaTruncated", truncated(makeTga(37, 21), 17), "tga", "", kUnknown, 0, 0},
        // Bytes 0-5 read as an icon directory of type 2 with 256 entries.
        {"TgaBeforeCursorMagic", makeTga(37, 21, 2, 24, 0, 1), "tga", "TGA", kKnown, 37, 21},
        {"TgaLookalikeNamedCur", makeTga(37, 21, 2, 24, 0, 1), "cur", "CUR", kUnknown, 0, 0},
        {"PngNamedTga", makePng(37, 21), "tga", "PNG", kKnown, 37, 21},

        // QOI
        {"Qoi", makeQoi(37, 21), "", "QOI", kKnown, 37, 21},
        {"QoiHuge", makeQoi(0xFFFFFFFF, 1), "", "QOI", kKnown, 0xFFFFFFFF, 1},
        {"QoiTruncated", truncated(makeQoi(37, 21), 11), "", "QOI", kUnknown, 0, 0},

        // GIF
        {"GifScreenHoldsFrame", makeGif(37, 21, 10, 10), "", "GIF", kKnown, 37, 21},
        {"GifFrameLargerThanScreen", makeGif(37, 21, 100, 5), "", "GIF", kKnown, 100, 21},
        {"Gif87a", makeGif(37, 21, 37, 21, "GIF87a"), "", "GIF", kKnown, 37, 21},
        {"GifWithoutFrame", gifWithoutFrame(), "", "GIF", kKnown, 37, 21},
        {"GifTruncatedScreen", truncated(makeGif(37, 21, 37, 21), 12), "", "GIF", kUnknown, 0, 0},
        {"GifOtherVersion", makeGif(37, 21, 37, 21, "GIF88a"), "", "", kUnknown, 0, 0},

        // JPEG XL
        {"JxlSmall", makeJxlCodestream(64, 256), "", "JXL", kKnown, 64, 256},
        {"JxlSmallWithRatio", makeJxlCodestream(128, 64, 7), "", "JXL", kKnown, 128, 64},
        {"JxlLarge", makeJxlCodestream(37, 21), "", "JXL", kKnown, 37, 21},
        {"JxlLargeSides", makeJxlCodestream(16385, 300000), "", "JXL", kKnown, 16385, 300000},
        {"JxlLongestSides", makeJxlCodestream(uint64_t(1) << 30, uint64_t(1) << 30), "", "JXL", kKnown,
         uint64_t(1) << 30, uint64_t(1) << 30},
        {"JxlRatio16by9", makeJxlCodestream(0, 1081, 5), "", "JXL", kKnown, 1921, 1081},
        {"JxlRatio12by10", makeJxlCodestream(0, 99, 2), "", "JXL", kKnown, 118, 99},
        {"JxlTruncated", truncated(makeJxlCodestream(16385, 300000), 6), "", "JXL", kUnknown, 0, 0},
        {"JxlContainer", makeJxlContainer(makeJxlCodestream(37, 21)), "", "JXL", kKnown, 37, 21},
        {"JxlContainerParts", makeJxlContainer(makeJxlCodestream(16385, 300000), true), "", "JXL", kKnown, 16385,
         300000},
        {"JxlContainerLargeBox",
         concat({jxlSignatureBox(), jxlFileType(), isoLargeBox("jxlc", makeJxlCodestream(37, 21))}), "", "JXL",
         kKnown, 37, 21},
        {"JxlContainerBoxToEnd",
         concat({jxlSignatureBox(), jxlFileType(), isoBoxToEnd("jxlc", makeJxlCodestream(37, 21))}), "", "JXL",
         kKnown, 37, 21},
        {"JxlContainerWithoutCodestream", concat({jxlSignatureBox(), jxlFileType()}), "", "JXL", kUnknown, 0, 0},
        {"JxlContainerNotCodestream", concat({jxlSignatureBox(), isoBox("jxlc", {0xFF, 0xD8, 0, 0, 0, 0})}), "",
         "JXL", kUnknown, 0, 0},
        {"JxlContainerBoxPastEnd", truncated(makeJxlContainer(makeJxlCodestream(37, 21)), 52), "", "JXL", kUnknown,
         0, 0},

        // AVIF
        {"Avif", makeAvif({{37, 21}}), "", "AVIF", kKnown, 37, 21},
        {"AvifCompatibleBrand", makeAvif({{37, 21}}, "mif1", {"miaf", "avif"}), "", "AVIF", kKnown, 37, 21},
        {"AvifSequence", makeAvif({{37, 21}}, "avis", {"msf1"}), "", "AVIF", kKnown, 37, 21},
        {"AvifLargestOfEachSide", makeAvif({{512, 10}, {20, 300}, {64, 64}}), "", "AVIF", kKnown, 512, 300},
        {"AvifWithoutExtent", makeAvif({}), "", "AVIF", kUnknown, 0, 0},
        {"AvifTruncated", truncated(makeAvif({{37, 21}}), 60), "", "AVIF", kUnknown, 0, 0},
        {"AvifLargeAndOpenBoxes",
         concat({avifFileType("avif", {"mif1"}), isoBox("free", {}),
                 isoLargeBox("meta", concat({Bytes{0, 0, 0, 0},
                                             isoBoxToEnd("iprp", isoBoxToEnd("ipco", avifSpatialExtent(37, 21)))}))}),
         "", "AVIF", kKnown, 37, 21},
        {"HeicIsNoAvif", makeAvif({{37, 21}}, "heic", {"mif1", "heic"}), "", "", kUnknown, 0, 0},
        {"BrandInMinorVersion", [] {
             Bytes b = makeAvif({{37, 21}}, "mif1", {});
             // In an ftyp box the major brand is at offset 8 and the minor version at 12. The text
             // "avif" in the version field must not count as a brand, so the file stays
             // unrecognised.
             std::copy_n("avif", 4, b.begin() + 12);
             return b;
         }(),
         "", "", kUnknown, 0, 0},

        // ICO and CUR
        {"IcoBitmap", makeIcon({{16, 16, iconBitmapHeader(16, 16)}}), "", "ICO", kKnown, 16, 16},
        {"IcoSide256", makeIcon({{0, 0, iconBitmapHeader(256, 256)}}), "", "ICO", kKnown, 256, 256},
        {"IcoDirectoryOnly", makeIcon({{0, 48, {}}}), "", "ICO", kKnown, 256, 48},
        {"IcoBitmapHeaderDecides", makeIcon({{16, 16, iconBitmapHeader(20000, 30)}}), "", "ICO", kKnown, 20000, 30},
        {"IcoEmbeddedPng", makeIcon({{16, 16, iconBitmapHeader(16, 16)}, {0, 0, makePng(300, 200)}}), "", "ICO",
         kKnown, 300, 200},
        {"IcoLargestOfEachSide", makeIcon({{32, 8, {}}, {8, 64, {}}}), "", "ICO", kKnown, 32, 64},
        {"Cur", makeIcon({{32, 32, iconBitmapHeader(32, 32)}}, 2), "", "CUR", kKnown, 32, 32},
        {"IcoTruncatedDirectory", truncated(makeIcon({{16, 16, {}}, {32, 32, {}}}), 30), "", "ICO", kUnknown, 0, 0},
        {"IcoWithoutEntries", makeIcon({}), "", "", kUnknown, 0, 0},

        // Not a picture
        {"Empty", {}, "", "", kUnknown, 0, 0},
        {"Text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "png", "", kUnknown, 0, 0},
        {"Zeros", Bytes(64, 0), "", "", kUnknown, 0, 0},
    };
    return cases;
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const SniffCase& c, std::ostream* os) { *os << c.name; }

// Adds no state of its own; it ties the three tests below to the same rows, so a new row is run by
// all of them.
class SniffImageHeaderTest : public testing::TestWithParam<SniffCase> {};

void expectInfo(const ImageHeaderInfo& info, const SniffCase& c)
{
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.sizeKnown, c.sizeKnown);
    // When the two flags differ, the line above has already failed, and comparing a filler size
    // would only add noise.
    if (c.sizeKnown && info.sizeKnown) {
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
    }
}

TEST_P(SniffImageHeaderTest, FromMemory)
{
    const SniffCase& c = GetParam();
    expectInfo(sniff(c.bytes, c.extension), c);
}

TEST_P(SniffImageHeaderTest, FromStreamWithShortReads)
{
    const SniffCase& c = GetParam();
    // Made here because sniff() wraps the bytes in a plain MemoryByteSource. The expectations are
    // the same as for FromMemory: the size of the reads must not change the answer.
    TrickleByteSource source(c.bytes);
    expectInfo(sniffImageHeader(source, c.extension), c);
}

// Every shorter prefix of a case is parsed without a crash. Formats with one
// size field give that size or none; those that take the largest of several
// pictures may give a smaller one.
TEST_P(SniffImageHeaderTest, EveryTruncationIsHarmless)
{
    const SniffCase& c = GetParam();
    // As a string_view, the comparisons below look at the characters and not at the pointers.
    const std::string_view type = c.type;
    // For example, GifFrameLargerThanScreen gives 100 x 21 when whole, but 37 x 21 when the cut
    // falls before its frame.
    const bool severalPictures = type == "GIF" || type == "ICO" || type == "CUR" || type == "AVIF";
    // The loop begins with the empty prefix and leaves out the full length, which FromMemory
    // covers. The limit of 2048 matters for rows such as the JPEG with 20000 markers, since each
    // step copies the row's bytes before cutting them.
    for (size_t size = 0; size < c.bytes.size() && size < 2048; ++size) {
        ImageHeaderInfo info = sniff(truncated(c.bytes, size), c.extension);
        // A prefix that is unrecognised, has no size or is taken for another type passes without a
        // comparison; for those the test shows just that parsing returns.
        if (info.sizeKnown && c.sizeKnown && info.type == type && !severalPictures) {
            EXPECT_EQ(info.width, c.width) << "prefix of " << size << " bytes";
            EXPECT_EQ(info.height, c.height) << "prefix of " << size << " bytes";
        }
    }
}

// Runs every row under a name such as Formats/SniffImageHeaderTest.FromMemory/PngSize, so one case
// can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Formats, SniffImageHeaderTest, testing::ValuesIn(sniffCases()),
                         [](const testing::TestParamInfo<SniffCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- size limits

struct SizeLimitCase {
    uint64_t width;
    uint64_t height;
    bool safe;
};

TEST(IsImageSizeSafe, Limits)
{
    // Two limits meet here: 16384 for a side and 67108864 for the product, which is both 16384 *
    // 4096 and 8192 * 8192. 16385 x 1 breaks the first alone; 8193 x 8192 breaks the second alone,
    // by 8192 pixels. UINT64_MAX squared wraps to 1 in 64 bits, so a test of the product without
    // one of the sides would let it pass.
    const SizeLimitCase cases[] = {
        {1, 1, true},
        {16384, 4096, true},
        {4096, 16384, true},
        {8192, 8192, true},
        {16384, 1, true},
        {16385, 1, false},
        {1, 16385, false},
        {16384, 4097, false},
        {8193, 8192, false},
        {16384, 16384, false},
        {0, 1, false},
        {1, 0, false},
        {0, 0, false},
        {UINT64_MAX, UINT64_MAX, false},
        {uint64_t(int64_t(-1)), 1, false},
        {uint64_t(1) << 32, uint64_t(1) << 32, false},  // the product would wrap to 0
    };
    for (const SizeLimitCase& c : cases) {
        EXPECT_EQ(isImageSizeSafe(c.width, c.height), c.safe) << c.width << " x " << c.height;
    }
}

// The pre-read size decides a refusal before anything is decoded.
TEST(IsImageSizeSafe, HeaderSizesAtTheEdges)
{
    // These go through the parser first, to show that odd header values reach the check unchanged
    // enough to be refused: a zero width stays 0, and a negative BMP width becomes a huge unsigned
    // one.
    const struct {
        Bytes bytes;
        bool safe;
    } cases[] = {
        {makePng(16385, 1), false},
        {makePng(16384, 4096), true},
        {makePng(16384, 4097), false},
        {makePng(0, 100), false},
        {makeJpeg({jpegFrame(0, 100)}), false},
        {makeJpeg({jpegFrame(16384, 4096)}), true},
        {makeJpeg({jpegFrame(16384, 4097)}), false},
        {makeBmp(-5, 5), false},
    };
    for (const auto& c : cases) {
        ImageHeaderInfo info = sniff(c.bytes);
        // Without a known size the check below would judge meaningless numbers, so the test stops
        // here.
        ASSERT_TRUE(info.sizeKnown) << info.type;
        EXPECT_EQ(isImageSizeSafe(info.width, info.height), c.safe) << info.width << " x " << info.height;
    }
}

// ------------------------------------------------------------ byte source

TEST(MemoryByteSource, ReadsSeeksAndStopsAtTheEnd)
{
    const Bytes bytes{1, 2, 3, 4, 5};
    MemoryByteSource source(bytes);
    uint8_t buffer[8] = {};
    EXPECT_EQ(source.read(buffer, 2), 2u);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(source.tell(), 2u);
    // Three of the five bytes are left after the first read. Asking for 8 returns those 3 instead
    // of failing, and they are written from the start of the buffer.
    EXPECT_EQ(source.read(buffer, 8), 3u);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(source.read(buffer, 8), 0u);
    // The end itself, offset 5 of 5 bytes, is a valid position; one past it is not.
    EXPECT_TRUE(source.seek(5));
    EXPECT_FALSE(source.seek(6));
    // The refused seek must leave the position where it was.
    EXPECT_EQ(source.tell(), 5u);
    EXPECT_TRUE(source.seek(1));
    EXPECT_EQ(source.read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 2);
}

TEST(SniffImageHeader, UnreadableSourceIsNoPicture)
{
    // A source that gives no bytes and cannot seek. The "png" hint passed below must not be enough
    // to name a format.
    struct Broken final : ByteSource {
        size_t read(void*, size_t) override { return 0; }
        bool seek(uint64_t) override { return false; }
        uint64_t tell() override { return 0; }
    } source;
    ImageHeaderInfo info = sniffImageHeader(source, "png");
    EXPECT_EQ(info.type, "");
    EXPECT_FALSE(info.sizeKnown);
}

// The walks stay bounded however many entries a file claims.
TEST(SniffImageHeader, TiffEntriesBeyondTheBoundAreNotRead)
{
    // The fillers carry a tag that is not a side, which puts width and height at indexes 5000 and
    // 5001. The entry count still fits the 16-bit field of a classic TIFF.
    std::vector<TiffEntry> entries(5000, TiffEntry{300, 3, 0});
    entries.push_back({256, 3, 37});
    entries.push_back({257, 3, 21});
    EXPECT_FALSE(sniff(makeTiff(true, entries)).sizeKnown);
    // Removing 1000 fillers moves the sides to indexes 4000 and 4001, where they must be found.
    // The two checks together place the bound from 4002 to 5001 entries; a change to it within
    // that range goes unnoticed here.
    entries.erase(entries.begin(), entries.begin() + 1000);
    EXPECT_TRUE(sniff(makeTiff(true, entries)).sizeKnown);
}

TEST(SniffImageHeader, IconWithTooManyEntriesHasUnknownSize)
{
    // The limit is tested exactly: 1025 entries keep the type but lose the size, and 1024 after
    // pop_back() are accepted. The entries have no data, so the size has to come from the
    // directory.
    std::vector<IconEntry> entries(1025, IconEntry{16, 16, {}});
    ImageHeaderInfo info = sniff(makeIcon(entries));
    EXPECT_EQ(info.type, "ICO");
    EXPECT_FALSE(info.sizeKnown);
    entries.pop_back();
    EXPECT_TRUE(sniff(makeIcon(entries)).sizeKnown);
}

TEST(SniffImageHeader, GifWithEndlessExtensionsKeepsTheScreenSize)
{
    // Cuts off the extensions and the frame that makeGif adds, leaving the screen and its colour
    // table to build on.
    Bytes gif = truncated(makeGif(37, 21, 500, 500), 13 + 6);
    // Opens one comment extension; the loop then fills it with 5000 sub-blocks of a length byte
    // and one character.
    gif.insert(gif.end(), {0x21, 0xFE});
    for (int i = 0; i < 5000; ++i) {
        gif.insert(gif.end(), {1, 'x'});
    }
    // The first 0 ends the comment, and a frame of 0x01F4 = 500 on each side follows. Had the walk
    // got this far, the frame would have won over the smaller screen, so 37 x 21 below shows that
    // it stopped earlier.
    putBytes(gif, Bytes{0, 0x2C, 0, 0, 0, 0, 0xF4, 0x01, 0xF4, 0x01, 0, 2, 0, 0x3B});
    ImageHeaderInfo info = sniff(gif);
    ASSERT_TRUE(info.sizeKnown);
    EXPECT_EQ(info.width, 37u);
    EXPECT_EQ(info.height, 21u);
}

TEST(SniffImageHeader, AvifWithEndlessBoxesIsUnknown)
{
    Bytes avif = avifFileType("avif", {"mif1"});
    // Each empty box is a bare 8-byte header, so the 2000 boxes cost little space but 2000 steps
    // of the walk.
    for (int i = 0; i < 2000; ++i) {
        putBytes(avif, isoBox("free", {}));
    }
    // A complete AVIF with a readable size follows, so an unknown result must come from the bound
    // on the walk and not from a missing extent.
    putBytes(avif, makeAvif({{37, 21}}));
    EXPECT_FALSE(sniff(avif).sizeKnown);
}

// ------------------------------------------------- files from real encoders

struct EncodedCase {
    const char* name;
    // Used twice: as the ending of the output file, from which ffmpeg picks the format, and as the
    // hint for the parser.
    const char* extension;
    const char* pixelFormat;
    // Put into the shell command as written, so several options are separated by spaces; an empty
    // string leaves ffmpeg's defaults.
    const char* encoderOptions;
    const char* type;
    int width;
    int height;
};

// Lets the shell look the program up without running it; exit status 0 means it was found. The
// name goes into the command unquoted, so it must be a plain word.
bool hasTool(const char* tool)
{
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The size that ffprobe's own decoder reports, "WxH".
std::string probedSize(const std::filesystem::path& file)
{
    // The csv options join the fields with "x" and drop the section name, which gives text such as
    // 37x21 for the first video stream.
    std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 '" +
                          file.string() + "'";
    std::string output;
    // If the pipe cannot be opened the result stays empty, and the caller's comparison with the
    // expected size then fails.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[128];
        while (fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        pclose(pipe);
    }
    // Strips the line end, since "37x21" followed by a newline would not equal the expected
    // string.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

// GoogleTest finds this by argument type, so it has to stay in the namespace of EncodedCase;
// otherwise failures would show the struct as raw bytes.
void PrintTo(const EncodedCase& c, std::ostream* os) { *os << c.name; }

class EncodedFileTest : public testing::TestWithParam<EncodedCase> {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so a machine without the tools
        // reports a skip and not a failure.
        if (!hasTool("ffmpeg") || !hasTool("ffprobe")) {
            GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the files";
        }
        // The process id and the case name keep parallel runs and different cases out of each
        // other's directories.
        dir_ = std::filesystem::temp_directory_path() /
               ("stelvano_image_header_" + std::to_string(getpid()) + "_" + GetParam().name);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override
    {
        // TearDown also runs after a skip, when dir_ is still empty. The error_code overload
        // reports a failed removal here instead of throwing out of the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path dir_;
};

TEST_P(EncodedFileTest, ParserAgreesWithTheDecoder)
{
    const EncodedCase& c = GetParam();
    std::filesystem::path file = dir_ / (std::string("picture.") + c.extension);
    // Generates one frame of half-transparent red at the wanted size. The transparency gives the
    // rgba rows a real alpha channel, which a lossy WebP can store only in its extended layout.
    // Input from /dev/null keeps ffmpeg from reading the terminal.
    std::string command = "ffmpeg -v error -y -f lavfi -i color=c=red@0.5:s=" + std::to_string(c.width) + "x" +
                          std::to_string(c.height) + ",format=" + c.pixelFormat + " -frames:v 1 " +
                          c.encoderOptions + " '" + file.string() + "' </dev/null";
    // Builds of ffmpeg differ in their encoders. Any failing status leads to a skip, a mistyped
    // option included, so confirm that a new row really runs.
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "this ffmpeg cannot write " << c.name;
    }
    std::ifstream in(file, std::ios::binary);
    // Stream buffer iterators copy the bytes as they are, whitespace included.
    Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    ImageHeaderInfo info = sniff(bytes, c.extension);
    EXPECT_EQ(info.type, c.type);
    ASSERT_TRUE(info.sizeKnown);
    std::string expected = std::to_string(c.width) + "x" + std::to_string(c.height);
    // Checks the file itself before the parser: a failure here points at the encoder or the probe,
    // a failure on the next line alone at the parser.
    EXPECT_EQ(probedSize(file), expected);
    EXPECT_EQ(std::to_string(info.width) + "x" + std::to_string(info.height), expected);
}

// Each row has different sides, so swapping width and height is noticed. IcoPng uses 256 because
// an icon directory stores that side as 0.
const EncodedCase kEncodedCases[] = {
    {"Png", "png", "rgb24", "", "PNG", 37, 21},
    {"PngWide", "png", "rgba", "", "PNG", 301, 7},
    {"Jpeg", "jpg", "rgb24", "", "JPG", 37, 21},
    {"JpegTall", "jpg", "rgb24", "", "JPG", 9, 333},
    {"Tiff", "tiff", "rgb24", "", "TIF", 37, 21},
    {"TiffDeflate", "tiff", "rgba", "-compression_algo deflate", "TIF", 301, 7},
    {"Bmp", "bmp", "rgb24", "", "BMP", 37, 21},
    {"WebpLossy", "webp", "rgb24", "-c:v libwebp", "WEBP", 37, 21},
    {"WebpLossless", "webp", "rgba", "-c:v libwebp -lossless 1", "WEBP", 301, 7},
    {"WebpExtended", "webp", "rgba", "-c:v libwebp", "WEBP", 37, 21},
    {"Tga", "tga", "rgb24", "", "TGA", 37, 21},
    {"TgaRle", "tga", "rgb24", "-rle 1", "TGA", 301, 7},
    {"Gif", "gif", "rgb24", "", "GIF", 37, 21},
    {"Qoi", "qoi", "rgb24", "", "QOI", 37, 21},
    {"Jxl", "jxl", "rgb24", "", "JXL", 37, 21},
    {"JxlLarge", "jxl", "rgb24", "", "JXL", 1000, 3},
    {"Avif", "avif", "rgb24", "", "AVIF", 37, 21},
    {"IcoBitmap", "ico", "rgb24", "", "ICO", 37, 21},
    {"IcoPng", "ico", "rgba", "-c:v png", "ICO", 256, 3},
};

// The names also end up in the temporary directory's path, one more reason to keep them to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ffmpeg, EncodedFileTest, testing::ValuesIn(kEncodedCases),
                         [](const testing::TestParamInfo<EncodedCase>& info) { return std::string(info.param.name); });

}  // namespace
