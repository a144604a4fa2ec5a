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

}  // namespace
}  // namespace avc_test
