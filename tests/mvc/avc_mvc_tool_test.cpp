// h264-framemd5 on an MVC stream composed from two x264 streams.

#include "tests/media_fixtures.h"
#include "tests/mvc/avc_mvc_composer.h"
#include "tests/mvc/avc_stream_compare.h"
#include "tests/mvc/avc_stream_rewriter.h"

#include <gtest/gtest.h>

namespace avc_test {
namespace {

// h264-framemd5 prints both views of an MVC stream, a view column before
// each digest, inline and with slice workers.
TEST(AvcMvcTool, PrintsBothViews)
{
    const std::string params = "scenecut=0:b-adapt=0:keyint=6:min-keyint=6:bframes=1:slices=3";
    const auto left = x264Source(params, 9);
    const auto right = x264Source(params, 9, "176x144", {"-vf", "hflip"});
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    std::string error;
    const auto stream = composeStereo(readFile(left.string()), readFile(right.string()), &error);
    ASSERT_FALSE(stream.empty()) << error;
    const auto file = testMediaInput("avc_mvc_tool.h264", std::string(stream.begin(), stream.end()));
    const std::vector<std::string> leftMd5s = ffmpegMd5s(left), rightMd5s = ffmpegMd5s(right);
    ASSERT_EQ(leftMd5s.size(), 9u);
    std::string expected;
    for (size_t k = 0; k < leftMd5s.size(); ++k) expected += "0, " + leftMd5s[k] + "\n1, " + rightMd5s[k] + "\n";
    for (const char* workers : {"0", "4"}) {
        const auto out = testMediaDir() / (std::string("avc_mvc_tool_") + workers + ".md5");
        EXPECT_TRUE(runTool({STELVANO_STAGE_DIR "/bin/h264-framemd5", "--workers", workers, file.string()}, out));
        const std::vector<uint8_t> text = readFile(out.string());
        EXPECT_EQ(std::string(text.begin(), text.end()), expected) << "workers " << workers;
    }
    const auto refused = testMediaDir() / "avc_mvc_tool_usage.md5";
    EXPECT_FALSE(runTool({STELVANO_STAGE_DIR "/bin/h264-framemd5", "--workers", "many", file.string()}, refused));
}

// With 3 B-frames in a pyramid and x264's bitstream restriction in both
// sequence parameter sets, the tool prints both views in FFmpeg's order,
// inline and while slice workers still decode the pictures it waits for;
// so it does with the base view alone.
TEST(AvcMvcTool, PrintsBPyramidViewsInOutputOrder)
{
    const std::string params =
        "scenecut=0:b-adapt=0:keyint=12:min-keyint=12:bframes=3:b-pyramid=normal:ref=3:level=1.0";
    const auto left = x264Source(params, 27);
    const auto right = x264Source(params, 27, "176x144", {"-vf", "hflip"});
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    std::string error;
    StereoBuffer buffer;
    buffer.subset = StereoBuffer::Subset::BaseVui;
    const auto stream = composeStereo(readFile(left.string()), readFile(right.string()), &error, buffer);
    ASSERT_FALSE(stream.empty()) << error;
    const auto file = testMediaInput("avc_mvc_tool_pyramid.h264", std::string(stream.begin(), stream.end()));
    const std::vector<std::string> leftMd5s = ffmpegMd5s(left), rightMd5s = ffmpegMd5s(right);
    ASSERT_EQ(leftMd5s.size(), 27u);
    std::string expected;
    for (size_t k = 0; k < leftMd5s.size(); ++k) expected += "0, " + leftMd5s[k] + "\n1, " + rightMd5s[k] + "\n";
    // The base view alone, the dependent view's units dropped.
    const std::vector<uint8_t> base = baseViewOnly(stream);
    const auto baseFile = testMediaInput("avc_mvc_tool_pyramid_base.h264", std::string(base.begin(), base.end()));
    std::string expectedBase;
    for (const std::string& md5 : leftMd5s) expectedBase += md5 + "\n";
    for (const char* workers : {"0", "2"}) {
        for (const auto& [input, listing] : {std::pair{file, expected}, std::pair{baseFile, expectedBase}}) {
            const auto out = testMediaDir() / (input.stem().string() + "_" + workers + ".md5");
            EXPECT_TRUE(runTool({STELVANO_STAGE_DIR "/bin/h264-framemd5", "--workers", workers, input.string()}, out));
            const std::vector<uint8_t> text = readFile(out.string());
            EXPECT_EQ(std::string(text.begin(), text.end()), listing) << input.filename() << ", workers " << workers;
        }
    }
}

}  // namespace
}  // namespace avc_test
