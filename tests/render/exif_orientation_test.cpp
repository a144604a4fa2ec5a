/*
 * Checks which orientation is read out of JPEG bytes held in memory, with 1 expected wherever no
 * value from 1 to 8 is accepted. Small builders assemble JPEGs from segments and damage chosen
 * bytes, and a table pairs each result with the orientation it must give. Two parameterised tests
 * run over that table, one on the whole bytes and one on every shorter prefix. Separate tests
 * cover both byte orders, null data and a size smaller than the buffer. The last one splices an
 * EXIF segment into a JPEG made by ffmpeg, checks the header size as well, and is skipped where
 * ffmpeg cannot supply the file.
 */
#include "render/exif_orientation.h"

#include "render/image_header.h"
#include "tests/render/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

unsigned orientationOf(const Bytes& bytes) { return readJpegExifOrientationFromBytes(bytes.data(), bytes.size()); }

constexpr uint16_t kOrientation = 0x0112;
constexpr uint16_t kMake = 0x010F;

// An APP1 segment whose IFD holds only an orientation entry.
Bytes orientationApp1(std::string_view byteOrder, uint16_t value, uint16_t magic = 42)
{
    return exifSegment(byteOrder, {{kOrientation, value}}, magic);
}

Bytes exifWithIfdOffset(uint32_t offset)
{
    Bytes payload = exifPayload("MM", {{kOrientation, 6}});
    // The IFD offset sits at payload bytes 10 to 13, after the six identifier bytes, two of byte
    // order and two of magic. It is written high byte first because the payload is "MM".
    payload[10] = uint8_t(offset >> 24);
    payload[11] = uint8_t(offset >> 16);
    payload[12] = uint8_t(offset >> 8);
    payload[13] = uint8_t(offset);
    return makeJpeg({jpegSegment(0xE1, payload), jpegFrame(8, 8)});
}

// The segment ends two bytes short of the second entry's end, after the
// orientation tag and its value 6: an entry that is not whole is not read.
Bytes exifWithEntryCutBySegmentEnd()
{
    Bytes payload = truncated(exifPayload("MM", {{kMake, 0}, {kOrientation, 6}}), 6 + 10 + 12 + 10);
    // The comment segment puts more bytes right behind the cut, so the entry is incomplete only by
    // its segment's length, not because the buffer ends there.
    return makeJpeg({jpegSegment(0xE1, payload), jpegSegment(0xFE, {'a', 'b', 'c', 'd'}), jpegFrame(8, 8)});
}

Bytes exifWithIdentifier(std::string_view identifier)
{
    Bytes payload = exifPayload("II", {{kOrientation, 6}});
    // Overwrites the identifier in place, so the TIFF part stays valid and only these six bytes
    // can cause a refusal.
    std::copy(identifier.begin(), identifier.end(), payload.begin());
    return makeJpeg({jpegSegment(0xE1, payload), jpegFrame(8, 8)});
}

struct OrientationCase {
    // Also becomes the test name's suffix, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    Bytes bytes;
    unsigned orientation;
};

std::vector<OrientationCase> orientationCases()
{
    const Bytes xmp = [] {
        Bytes b;
        // The length is explicit because the text contains a zero byte, where a view made from the
        // bare literal would stop.
        putText(b, std::string_view("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
        return b;
    }();
    // Offsets count from the TIFF header at payload byte 6, so this one lands on byte 6 + size - 8
    // = size - 2: the two-byte entry count just fits. One more and it would cross the segment's
    // end.
    const uint32_t ifdLimit = uint32_t(exifPayload("MM", {{kOrientation, 6}}).size() + 2 - 10);
    // A valid APP1 placed after a bad segment shows whether the search goes on. Magic 43 followed
    // by a value of 3 gives 3, while byte order "IM" followed by a value of 6 gives 1. Segment
    // lengths include their own two bytes, so 11 payload bytes make length 13.
    return {
        {"LittleEndian", makeExifJpeg("II", 6), 6},
        {"BigEndian", makeExifJpeg("MM", 6), 6},
        {"Orientation9Ignored", makeExifJpeg("II", 9), 1},
        {"Orientation0Ignored", makeExifJpeg("MM", 0), 1},
        {"NoExif", makeJpeg({jpegApp0(), jpegFrame(8, 8), jpegScan()}), 1},
        {"AfterOtherSegments", makeJpeg({jpegApp0(), jpegSegment(0xDB, Bytes(65, 1)), orientationApp1("II", 3)}), 3},
        {"LaterEntryAfterInvalidValue",
         makeJpeg({exifSegment("II", {{kOrientation, 9}, {kMake, 2}, {kOrientation, 5}})}), 5},
        {"LaterApp1AfterInvalidValue", makeJpeg({orientationApp1("MM", 0), orientationApp1("II", 7)}), 7},
        {"LaterApp1AfterXmp", makeJpeg({jpegSegment(0xE1, xmp), orientationApp1("MM", 8)}), 8},
        {"LaterApp1AfterExifWithoutOrientation", makeJpeg({exifSegment("II", {{kMake, 6}}), orientationApp1("MM", 4)}),
         4},
        {"EntryCountZeroPassesOver", makeJpeg({exifSegment("II", {}), orientationApp1("II", 2)}), 2},
        {"WrongMagicPassesOver", makeJpeg({orientationApp1("II", 6, 43), orientationApp1("MM", 3)}), 3},
        {"UnknownByteOrderEndsSearch", makeJpeg({orientationApp1("IM", 6), orientationApp1("II", 6)}), 1},
        {"ExifIdentifierNeedsTwoZeros", exifWithIdentifier(std::string_view("Exif\0\1", 6)), 1},
        {"OtherIdentifier", exifWithIdentifier("Exif00"), 1},
        {"IfdOffsetTooLarge", exifWithIfdOffset(ifdLimit + 1), 1},
        {"IfdOffsetAtTheLimit", exifWithIfdOffset(ifdLimit), 1},
        {"IfdOffsetHuge", exifWithIfdOffset(0xFFFFFFF0), 1},
        {"EntryCutBySegmentEnd", exifWithEntryCutBySegmentEnd(), 1},
        {"SegmentPastTheBytes", truncated(makeExifJpeg("II", 6), 40), 1},
        {"App1Length13NotOpened",
         makeJpeg({jpegSegment(0xE1, truncated(exifPayload("II", {}), 11)), orientationApp1("II", 5)}), 5},
        {"App1Length15PassesOver",
         makeJpeg({jpegSegment(0xE1, truncated(exifPayload("II", {}), 13)), orientationApp1("MM", 5)}), 5},
        {"StartOfScanEndsWalk", makeJpeg({jpegScan(), orientationApp1("II", 6)}), 1},
        {"EndOfImageEndsWalk", concat({Bytes{0xFF, 0xD8, 0xFF, 0xD9}, orientationApp1("II", 6)}), 1},
        {"LengthBelowTwoEndsWalk", concat({Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 1}, orientationApp1("II", 6)}), 1},
        {"MissingMarkerEndsWalk", concat({Bytes{0xFF, 0xD8, 0x00, 0xE0, 0, 2}, orientationApp1("II", 6)}), 1},
        {"NotJpeg", concat({makePng(8, 8), orientationApp1("II", 6)}), 1},
        {"FewerThan12Bytes", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 9, 'E', 'x', 'i', 'f', 0}, 1},
        {"Empty", {}, 1},
    };
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const OrientationCase& c, std::ostream* os) { *os << c.name; }

class ExifOrientationTest : public testing::TestWithParam<OrientationCase> {};

TEST_P(ExifOrientationTest, Reads)
{
    EXPECT_EQ(orientationOf(GetParam().bytes), GetParam().orientation);
}

// Every prefix is read without a crash, to an orientation 1..8.
TEST_P(ExifOrientationTest, EveryTruncationIsHarmless)
{
    const Bytes& bytes = GetParam().bytes;
    // Starts at zero bytes and stops short of the full size, which the other test covers; the
    // empty case therefore makes no pass.
    for (size_t size = 0; size < bytes.size(); ++size) {
        Bytes prefix = truncated(bytes, size);
        unsigned orientation = orientationOf(prefix);
        EXPECT_GE(orientation, 1u);
        EXPECT_LE(orientation, 8u);
    }
}

INSTANTIATE_TEST_SUITE_P(Segments, ExifOrientationTest, testing::ValuesIn(orientationCases()),
                         [](const testing::TestParamInfo<OrientationCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ExifOrientation, BothByteOrdersGiveTheSameValue)
{
    // Runs past both ends of the valid range: 0, 9 and 10 must fall back to 1.
    for (uint16_t value = 0; value <= 10; ++value) {
        unsigned expected = value >= 1 && value <= 8 ? value : 1;
        EXPECT_EQ(orientationOf(makeExifJpeg("II", value)), expected) << value;
        EXPECT_EQ(orientationOf(makeExifJpeg("MM", value)), expected) << value;
    }
}

// The size is non-zero, so a check for too few bytes alone would not catch the null pointer.
TEST(ExifOrientation, NullDataIsOrientationOne) { EXPECT_EQ(readJpegExifOrientationFromBytes(nullptr, 100), 1u); }

TEST(ExifOrientation, OnlyTheBytesGivenAreRead)
{
    Bytes bytes = makeExifJpeg("II", 6);
    EXPECT_EQ(readJpegExifOrientationFromBytes(bytes.data(), bytes.size()), 6u);
    // The buffer still holds the whole entry beyond byte 30, so reading past the given size would
    // show up as 6.
    EXPECT_EQ(readJpegExifOrientationFromBytes(bytes.data(), 30), 1u);
}

// An encoder's JPEG: no EXIF of its own; with an EXIF block put in after the
// start-of-image marker it reads that block, and its size is still found.
TEST(ExifOrientation, EncodedJpeg)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg is needed to make the file";
    }
    // The process id keeps test processes running at the same time from sharing a file.
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("stelvano_exif_" + std::to_string(getpid()) + ".jpg");
    std::string command = "ffmpeg -v error -y -f lavfi -i color=c=blue:s=40x30,format=rgb24 -frames:v 1 '" +
                          file.string() + "' </dev/null";
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "this ffmpeg cannot write a JPEG";
    }
    Bytes bytes;
    {
        // The inner scope closes the stream before the file is removed.
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(file);
    // The insertion at offset 2 below needs the start-of-image marker to be there, so a shorter
    // file must stop the test here.
    ASSERT_GT(bytes.size(), 2u);
    EXPECT_EQ(orientationOf(bytes), 1u);

    Bytes exif = exifSegment("MM", {{kMake, 0}, {kOrientation, 6}});
    bytes.insert(bytes.begin() + 2, exif.begin(), exif.end());
    EXPECT_EQ(orientationOf(bytes), 6u);
    MemoryByteSource source(bytes);
    ImageHeaderInfo info = sniffImageHeader(source, "jpg");
    EXPECT_EQ(info.type, "JPG");
    EXPECT_TRUE(info.sizeKnown);
    // The stored size is expected, not 30 x 40, although orientation 6 stands for a quarter turn.
    EXPECT_EQ(info.width, 40u);
    EXPECT_EQ(info.height, 30u);
}

}  // namespace
