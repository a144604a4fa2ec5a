// More x264 streams decoded to exactly FFmpeg's pictures: the three
// profiles, scaling matrices, near-lossless noise (large levels and CAVLC
// escapes), picture sizes from one macroblock to 1080 lines with cropping;
// and the streams the decoder refuses, with the unit and the result that
// say so.

#include "tests/media_fixtures.h"
#include "tests/mvc/avc_stream_compare.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

using namespace avc_test;

namespace {

// The settings of one stream to encode. The source, frame count, x264 parameters and extra options
// shape the stream and its file name; the name serves the failure messages alone, so two cases
// that differ just in name share one file.
struct FixtureCase {
    const char* name;
    std::string source;  // the lavfi graph
    int frames;
    std::string x264Params;
    std::vector<std::string> extra;  // further ffmpeg output options
};

// Encodes the case's source with libx264 into a raw Annex B file and returns its path. Callers
// take an empty path as failure and must check it before reading.
std::filesystem::path makeFixture(const FixtureCase& c)
{
    // ffmpeg applies options to the file that follows them, so the lavfi format stands before -i
    // and the frame count and codec after it, among the output options.
    std::vector<std::string> args{"-f", "lavfi", "-i", c.source, "-frames:v", std::to_string(c.frames), "-c:v",
                                  "libx264"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // Cases without parameters, such as the monochrome one, leave the option out instead of
    // passing an empty value.
    if (!c.x264Params.empty()) args.insert(args.end(), {"-x264-params", c.x264Params});
    // The file name is a hash of what varies between cases, so changed settings lead to a
    // different file. The modulo keeps the number to at most eight digits. The fixed arguments
    // above are not part of the hash.
    std::string settings = c.source + std::to_string(c.frames) + c.x264Params;
    for (const auto& e : c.extra) settings += e;
    return testMedia("avc_fixture_" + std::to_string(std::hash<std::string>{}(settings) % 100000000) + ".h264",
                     args);
}

std::string testsrc(const char* size) { return std::string("testsrc2=size=") + size + ":rate=25"; }

// A detailed source under strong temporal noise: at QP 1 nearly every
// coefficient survives with a large level.
std::string noisy(const char* size)
{
    // The strength of 90 applies to all planes, and the t flag changes the noise from frame to
    // frame, so motion compensation cannot predict it and P and B pictures carry large residuals
    // as well.
    return std::string("testsrc2=size=") + size + ":rate=25,noise=alls=90:allf=t+u";
}

// Takes FFmpeg's MD5 of each picture as the truth and compares the decoder with it twice, the
// second time with 4 as the last argument. A failed ASSERT leaves just this helper, so the
// caller's loop still goes on to the next case.
void expectBitExact(const FixtureCase& c)
{
    SCOPED_TRACE(c.name);
    const auto file = makeFixture(c);
    ASSERT_FALSE(file.empty());
    const std::vector<std::string> expected = ffmpegMd5s(file);
    // A stream with too few or too many pictures is reported here, before a comparison could blame
    // the decoder for it.
    ASSERT_EQ(expected.size(), size_t(c.frames));
    expectSamePictures(file, expected);
    expectSamePictures(file, expected, 4);
}

TEST(AvcFixtureStreams, Profiles)
{
    // Most cases have fewer frames than their keyint and so test long reference chains; keyint=4
    // over 8 frames puts another IDR picture mid-stream. Intra refresh spreads intra blocks over
    // several pictures instead, and b-pyramid lets B pictures serve as references.
    const FixtureCase cases[] = {
        {"baseline", testsrc("176x144"), 10, "keyint=30:ref=2", {"-profile:v", "baseline"}},
        {"baseline slices", testsrc("176x144"), 8, "keyint=4:ref=3:slices=3", {"-profile:v", "baseline"}},
        {"main", testsrc("176x144"), 12, "keyint=30:bframes=2:ref=3", {"-profile:v", "main"}},
        {"main CAVLC intra refresh", testsrc("176x144"), 12, "keyint=30:bframes=0:intra-refresh=1:cabac=0",
         {"-profile:v", "main"}},
        {"high", testsrc("176x144"), 12, "keyint=30:bframes=3:8x8dct=1:ref=3:b-pyramid=normal",
         {"-profile:v", "high"}},
    };
    for (const FixtureCase& c : cases) expectBitExact(c);
}

// x264's cqm file: the lists row by row.
std::string customMatrices()
{
    std::string cqm;
    const char* keys4[] = {"INTRA4X4_LUMA",  "INTRA4X4_CHROMAU", "INTRA4X4_CHROMAV",
                           "INTER4X4_LUMA",  "INTER4X4_CHROMAU", "INTER4X4_CHROMAV"};
    for (int list = 0; list < 6; ++list) {
        cqm += std::string(keys4[list]) + " =\n";
        // The values run from 6 to 55, so no entry is zero. List 0 starts 6, 13, 20 and list 1
        // starts at 19. Entry 1 is 13 but entry 4 is 34, so a transposed matrix or a mixed-up list
        // changes the pictures.
        for (int i = 0; i < 16; ++i) cqm += std::to_string(6 + (i * 7 + list * 13) % 50) + (i < 15 ? "," : "\n");
    }
    const char* keys8[] = {"INTRA8X8_LUMA", "INTER8X8_LUMA"};
    // Two lists are enough for 4:2:0, where the 8x8 transform serves luma alone. The values run
    // from 8 to 77 and are again not symmetric: entry 1 is 13, entry 8 is 51.
    for (int list = 0; list < 2; ++list) {
        cqm += std::string(keys8[list]) + " =\n";
        for (int i = 0; i < 64; ++i)
            cqm += std::to_string(8 + (i * 5 + (i / 8) * 3 + list * 11) % 70) + (i < 63 ? "," : "\n");
    }
    return cqm;
}

TEST(AvcFixtureStreams, ScalingMatrices)
{
    // Colons separate the x264 parameters, so the path must not contain a bare one.
    const std::string custom = "cqmfile=" + testMediaInput("avc_fixture_custom.cqm", customMatrices()).string();
    // With keyint=1 all pictures are intra and use the intra lists alone; the P and B cases bring
    // in the inter lists. 8x8dct=0 confines a stream to the 4x4 lists.
    const FixtureCase cases[] = {
        {"jvt intra CAVLC", testsrc("176x144"), 3, "keyint=1:cqm=jvt:cabac=0:8x8dct=1", {}},
        {"jvt intra CABAC", testsrc("176x144"), 3, "keyint=1:cqm=jvt:cabac=1:8x8dct=1", {}},
        {"jvt P and B", testsrc("176x144"), 10, "keyint=30:cqm=jvt:bframes=2:8x8dct=1", {}},
        {"jvt 4x4 only CAVLC", testsrc("176x144"), 8, "keyint=30:cqm=jvt:bframes=2:8x8dct=0:cabac=0", {}},
        {"custom intra", testsrc("176x144"), 3, "keyint=1:8x8dct=1:" + custom, {}},
        {"custom P and B CABAC", testsrc("176x144"), 10, "keyint=30:bframes=2:8x8dct=1:" + custom, {}},
        {"custom P and B CAVLC", testsrc("176x144"), 10, "keyint=30:bframes=2:8x8dct=1:cabac=0:" + custom, {}},
    };
    for (const FixtureCase& c : cases) expectBitExact(c);
}

TEST(AvcFixtureStreams, NearLosslessNoise)
{
    // QP 1 is the lowest that still quantizes: qp=0 makes x264 lossless, which the decoder
    // refuses. Pictures of 6 x 4 macroblocks keep these dense streams small.
    const FixtureCase cases[] = {
        {"intra CAVLC", noisy("96x64"), 3, "keyint=1:qp=1:cabac=0:8x8dct=0", {}},
        {"intra CABAC", noisy("96x64"), 3, "keyint=1:qp=1:cabac=1:8x8dct=0", {}},
        {"intra 8x8 CAVLC", noisy("96x64"), 3, "keyint=1:qp=1:cabac=0:8x8dct=1", {}},
        {"intra 8x8 CABAC", noisy("96x64"), 3, "keyint=1:qp=1:cabac=1:8x8dct=1", {}},
        {"P and B CAVLC", noisy("96x64"), 8, "keyint=30:qp=1:cabac=0:bframes=2", {}},
        {"P and B CABAC", noisy("96x64"), 8, "keyint=30:qp=1:cabac=1:bframes=2", {}},
        {"QP 4 CABAC", noisy("96x64"), 6, "keyint=30:qp=4:cabac=1:bframes=1:8x8dct=1", {}},
    };
    for (const FixtureCase& c : cases) expectBitExact(c);
}

TEST(AvcFixtureStreams, PictureSizes)
{
    // Sizes that are no multiple of 16 are coded in whole macroblocks and cropped: 18x30 is coded
    // as 32x32, 1918x1078 as 1920x1088, and 1080 lines lose 8 of 1088. In 16x16 the single
    // macroblock has no neighbours to predict from.
    const FixtureCase cases[] = {
        {"16x16 CAVLC", testsrc("16x16"), 6, "keyint=30:bframes=1:cabac=0", {}},
        {"16x16 CABAC", testsrc("16x16"), 6, "keyint=30:bframes=1:cabac=1", {}},
        {"18x30 CAVLC", testsrc("18x30"), 6, "keyint=30:bframes=1:cabac=0", {}},
        {"18x30 CABAC", testsrc("18x30"), 6, "keyint=30:bframes=1:cabac=1", {}},
        {"176x144", testsrc("176x144"), 6, "keyint=30:bframes=1", {}},
        {"1918x1078", testsrc("1918x1078"), 3, "keyint=30:bframes=1:ref=2", {}},
        {"1920x1080 CABAC", testsrc("1920x1080"), 3, "keyint=30:bframes=1:ref=2", {}},
        {"1920x1080 CAVLC", testsrc("1920x1080"), 2, "keyint=30:bframes=0:cabac=0", {}},
    };
    for (const FixtureCase& c : cases) expectBitExact(c);
}

// Streams with features the decoder leaves out: the parameter set that
// uses one is refused with 95, nothing of the stream is shown, and its
// slices fail for want of a set.
TEST(AvcFixtureStreams, RefusedStreams)
{
    struct Case {
        FixtureCase stream;
        unsigned refusedUnit;  // the NAL unit type answered 95
    };
    // Type 7 is a sequence parameter set and 8 a picture parameter set. Constrained intra
    // prediction is a flag of the picture set, so there the sequence set passes and the refusal
    // comes one unit later.
    const Case cases[] = {
        {{"interlaced top field first", testsrc("176x144"), 4, "tff=1", {}}, 7},
        {{"fake interlaced", testsrc("176x144"), 4, "fake-interlaced=1", {}}, 7},
        {{"constrained intra", testsrc("176x144"), 4, "constrained-intra=1:bframes=0", {}}, 8},
        {{"lossless", testsrc("176x144"), 2, "qp=0", {}}, 7},
        {{"monochrome", testsrc("176x144"), 2, "", {"-pix_fmt", "gray"}}, 7},
        {{"4:2:2 8x8", testsrc("176x144"), 2, "8x8dct=1", {"-pix_fmt", "yuv422p"}}, 7},
        {{"4:4:4 CAVLC", testsrc("176x144"), 2, "cabac=0", {"-pix_fmt", "yuv444p"}}, 7},
        {{"4:2:2 10-bit", testsrc("176x144"), 2, "", {"-pix_fmt", "yuv422p10le"}}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream.name);
        const auto file = makeFixture(c.stream);
        ASSERT_FALSE(file.empty());
        // A new decoder for each case, so no parameter set of an earlier stream can make the
        // slices decodable.
        DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
        int firstFailure = 0;
        unsigned failedUnit = 0;
        std::vector<int> sliceResults;
        for (const auto& unit : splitAnnexB(readFile(file.string()))) {
            // The unit starts at its header byte, whose low five bits are the type: 0x67 gives 7,
            // 0x65 gives 5.
            const unsigned type = unit[0] & 31;
            const int r = decode(d.get(), unit);
            // Types 1 and 5 are the slices of non-IDR and IDR pictures.
            if (type == 1 || type == 5) sliceResults.push_back(r);
            // Units after the refused set fail too, so the first failure alone names the unit that
            // caused the rest.
            if (r != 0 && firstFailure == 0) {
                firstFailure = r;
                failedUnit = type;
            }
        }
        EXPECT_EQ(firstFailure, 95);
        EXPECT_EQ(failedUnit, c.refusedUnit);
        // Without slices the loop below would pass having checked nothing.
        ASSERT_FALSE(sliceResults.empty());
        for (int r : sliceResults) EXPECT_EQ(r, 74);
        AvcFrame frame;
        EXPECT_EQ(avcGetFrame(d.get(), &frame, 0), 42);
    }
}

}  // namespace
