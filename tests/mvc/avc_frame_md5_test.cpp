// The per-picture MD5 of h264-framemd5 equals FFmpeg's framemd5 for the same
// pictures, read from the decoder's padded layout (Cb and Cr rows side by
// side in one chroma row).

#include "mvc/avc_frame_md5.h"
#include "tests/media_fixtures.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

TEST(AvcFrameMd5, MatchesFfmpegFramemd5)
{
    const int width = 174, height = 142, frames = 3;
    const auto raw = testMedia("avc_md5_source.rawvideo", {"-f", "lavfi", "-i", "testsrc2=size=174x142:rate=25",
                                                           "-frames:v", "3", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(raw.empty());
    const auto listing = testMediaDir() / "avc_md5_source.framemd5";
    ASSERT_TRUE(runTool({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                         "-s", "174x142", "-i", raw.string(), "-f", "framemd5", listing.string()},
                        testMediaDir() / "avc_md5_source.log"));
    std::vector<std::string> expected;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        expected.push_back(line.substr(line.rfind(',') + 2));
    }
    ASSERT_EQ(expected.size(), size_t(frames));

    const std::vector<uint8_t> bytes = avc_test::readFile(raw.string());
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const size_t frameSize = size_t(width) * height + 2 * size_t(cw) * ch;
    ASSERT_EQ(bytes.size(), frameSize * frames);
    // The decoder's layout: 12 x 9 macroblocks, luma stride 192, one chroma
    // row of 192 bytes holding Cb then Cr; the picture cropped by 2 columns
    // on the left, 16 on the right and 2 rows at the top.
    const int strideY = 192, strideC = 192, cropLeft = 2, cropTop = 2;
    std::vector<uint8_t> luma(size_t(strideY) * 160, 0x11), chroma(size_t(strideC) * 80, 0x22);
    for (int f = 0; f < frames; ++f) {
        const uint8_t* src = bytes.data() + f * frameSize;
        for (int y = 0; y < height; ++y)
            std::memcpy(&luma[size_t(y + cropTop) * strideY + cropLeft], src + size_t(y) * width, width);
        const uint8_t* cb = src + size_t(width) * height;
        const uint8_t* cr = cb + size_t(cw) * ch;
        for (int y = 0; y < ch; ++y) {
            std::memcpy(&chroma[size_t(y + cropTop / 2) * strideC + cropLeft / 2], cb + size_t(y) * cw, cw);
            std::memcpy(&chroma[size_t(y + cropTop / 2) * strideC + strideC / 2 + cropLeft / 2], cr + size_t(y) * cw,
                        cw);
        }
        AvcFrame frame{};
        frame.samplesY = &luma[size_t(cropTop) * strideY + cropLeft];
        frame.samplesCb = &chroma[size_t(cropTop / 2) * strideC + cropLeft / 2];
        frame.samplesCr = frame.samplesCb + strideC / 2;
        frame.widthY = width;
        frame.heightY = height;
        frame.widthC = cw;
        frame.heightC = ch;
        frame.strideY = strideY;
        frame.strideC = strideC;
        EXPECT_EQ(avcFrameMd5(frame), expected[f]) << "frame " << f;
    }
}
