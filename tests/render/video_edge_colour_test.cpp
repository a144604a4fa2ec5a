#include "render/video_edge_colour.h"

#include <gtest/gtest.h>

namespace {

VideoFrame rgbaFrame(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    VideoFrame f;
    f.layout = Rgba;
    f.width = f.outputWidth = w;
    f.height = f.outputHeight = h;
    f.planes[0].resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < f.planes[0].size(); i += 4) {
        f.planes[0][i] = r;
        f.planes[0][i + 1] = g;
        f.planes[0][i + 2] = b;
        f.planes[0][i + 3] = 255;
    }
    return f;
}

TEST(VideoEdgeColour, MidGreyGivesTheDarkenedMean)
{
    std::array<float, 4> colour{};
    ASSERT_TRUE(videoEdgeColour(rgbaFrame(64, 36, 128, 128, 128), colour));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(colour[c], 0.01 + 0.9 * 128 / 255.0, 1e-6);
    EXPECT_FLOAT_EQ(colour[3], 1.0f);
}

TEST(VideoEdgeColour, SamplesAFourByFourGridFromTheTopLeft)
{
    // Only the pixels on the sample grid (rows and columns 0, w/4, w/2, 3w/4) are white.
    VideoFrame f = rgbaFrame(8, 8, 0, 0, 0);
    for (int y : {0, 2, 4, 6}) {
        for (int x : {0, 2, 4, 6}) {
            uint8_t* p = &f.planes[0][(static_cast<size_t>(y) * 8 + x) * 4];
            p[0] = p[1] = p[2] = 255;
        }
    }
    std::array<float, 4> colour{};
    ASSERT_TRUE(videoEdgeColour(f, colour));
    EXPECT_NEAR(colour[0], 0.91, 1e-6);
}

TEST(VideoEdgeColour, PrefersTheDepthCopyAndConvertsPlanarFrames)
{
    VideoFrame f = rgbaFrame(16, 16, 0, 0, 0);
    f.depthWidth = f.depthHeight = 4;
    f.depthRgba.assign(4 * 4 * 4, 255);
    std::array<float, 4> colour{};
    ASSERT_TRUE(videoEdgeColour(f, colour));
    EXPECT_NEAR(colour[1], 0.91, 1e-6) << "the depth copy is sampled, not the black picture";

    // Studio-range BT.601 grey: Y 126, U = V = 128 gives (126 - 16) / 219 per channel.
    VideoFrame yuv;
    yuv.layout = Nv12;
    yuv.colorMatrix = Bt601;
    yuv.width = yuv.outputWidth = 10;
    yuv.height = yuv.outputHeight = 6;
    yuv.planes[0].assign(60, 126);
    yuv.planes[1].assign(5 * 3 * 2, 128);
    ASSERT_TRUE(videoEdgeColour(yuv, colour));
    EXPECT_NEAR(colour[2], 0.01 + 0.9 * (110.0 / 219.0), 1e-6);
}

TEST(VideoEdgeColour, PlanesTooSmallKeepTheOldColour)
{
    VideoFrame yuv;
    yuv.layout = I420;
    yuv.width = yuv.outputWidth = 10;
    yuv.height = yuv.outputHeight = 6;
    yuv.planes[0].assign(60, 100);
    yuv.planes[1].assign(15, 128);
    yuv.planes[2].assign(14, 128);  // one byte short
    std::array<float, 4> colour{0.5f, 0.5f, 0.5f, 1.0f};
    EXPECT_FALSE(videoEdgeColour(yuv, colour));
    EXPECT_FLOAT_EQ(colour[0], 0.5f);
    VideoFrame rgba = rgbaFrame(8, 8, 1, 2, 3);
    rgba.planes[0].resize(8 * 8 * 4 - 1);
    EXPECT_FALSE(videoEdgeColour(rgba, colour));
}

TEST(YuvToRgb, MatricesAndRangesTable)
{
    struct Case {
        int y, u, v, matrix;
        bool full;
        double r, g, b;
    };
    const Case cases[] = {
        {235, 128, 128, Bt709, false, 1, 1, 1},  // studio white
        {16, 128, 128, Bt2020, false, 0, 0, 0},  // studio black
        {255, 128, 128, Bt601, true, 1, 1, 1},
        {76, 85, 255, Bt601, true, 1.0, 0.0, 0.0},  // full-range red, clamped
    };
    for (const Case& c : cases) {
        const auto rgb = yuvToRgb(c.y, c.u, c.v, c.matrix, c.full);
        EXPECT_NEAR(rgb[0], c.r, 0.02) << c.y << " " << c.u << " " << c.v;
        EXPECT_NEAR(rgb[1], c.g, 0.02) << c.y << " " << c.u << " " << c.v;
        EXPECT_NEAR(rgb[2], c.b, 0.02) << c.y << " " << c.u << " " << c.v;
    }
}

}  // namespace
