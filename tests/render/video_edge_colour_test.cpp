/*
 * Checks the edge colour taken from a video frame, the small RGBA copy made of a planar frame, and
 * the YUV conversion of single values. Frames are built in memory with tightly packed planes,
 * either in one RGBA colour or as a black and a white half in planar form. The edge colour is a
 * sampled mean scaled by 0.9 with 0.01 added, so black gives 0.01 and white 0.91. Planes even one
 * byte too short have to be refused.
 */
#include "render/video_edge_colour.h"

#include <gtest/gtest.h>

namespace {

VideoFrame rgbaFrame(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    VideoFrame f;
    f.layout = Rgba;
    f.width = f.outputWidth = w;
    f.height = f.outputHeight = h;
    // The cast comes first so that the product is computed as size_t and not as int.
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
    // 128 / 255 is about 0.502, so each channel comes to about 0.462; the alpha below is not
    // darkened.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(colour[c], 0.01 + 0.9 * 128 / 255.0, 1e-6);
    EXPECT_FLOAT_EQ(colour[3], 1.0f);
}

TEST(VideoEdgeColour, SamplesAFourByFourGridFromTheTopLeft)
{
    // Only the pixels on the sample grid (rows and columns 0, w/4, w/2, 3w/4) are white.
    VideoFrame f = rgbaFrame(8, 8, 0, 0, 0);
    // On an 8 x 8 frame the grid step is 2. These 16 pixels are a quarter of the picture, so a
    // mean over all of it would give 0.235 instead of 0.91, and one sample off the grid would also
    // lower the result.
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
    // A white 4 x 4 copy over a black picture: sampling the picture would give 0.01.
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
    // NV12 keeps U and V as byte pairs in one plane at half size each way: 5 x 3 pairs for a 10 x
    // 6 frame, 30 bytes.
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
    // Starts with a known colour, so the check after the refused call shows that the old value was
    // left in place.
    std::array<float, 4> colour{0.5f, 0.5f, 0.5f, 1.0f};
    EXPECT_FALSE(videoEdgeColour(yuv, colour));
    EXPECT_FLOAT_EQ(colour[0], 0.5f);
    VideoFrame rgba = rgbaFrame(8, 8, 1, 2, 3);
    rgba.planes[0].resize(8 * 8 * 4 - 1);
    EXPECT_FALSE(videoEdgeColour(rgba, colour));
}

// A full-range I420 or NV12 frame of w x h whose left half is black and whose
// right half is white, with neutral chroma.
VideoFrame halvesFrame(int layout, int w, int h)
{
    VideoFrame f;
    f.layout = layout;
    // With full range, luma 0 and 255 are black and white directly, without the studio offsets of
    // 16 and 235.
    f.fullRange = true;
    f.width = f.outputWidth = w;
    f.height = f.outputHeight = h;
    f.planes[0].resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) f.planes[0][static_cast<size_t>(y) * w + x] = x < w / 2 ? 0 : 255;
    }
    // Rounded up, so an odd side still has chroma for its last column or row.
    const size_t chroma = static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
    if (layout == Nv12) {
        f.planes[1].assign(chroma * 2, 128);
    } else {
        f.planes[1].assign(chroma, 128);
        f.planes[2].assign(chroma, 128);
    }
    return f;
}

TEST(SmallPlanarPicture, ShrinksToTheWidthKeepingTheAspectAndThePixelsItFallsOn)
{
    struct Case {
        int layout, w, h, maxWidth, width, height;
    };
    // The height follows the width: 576 * 128 / 720 is 102.4, giving 102. For 300 x 2 it would be
    // 0.85, and one row is kept.
    const Case cases[] = {
        {I420, 320, 180, 128, 128, 72},
        {Nv12, 720, 576, 128, 128, 102},
        {I420, 64, 36, 128, 64, 36},  // narrower than the width: as it is
        {Nv12, 300, 2, 128, 128, 1},  // never less than one row
    };
    for (const Case& c : cases) {
        SmallPicture small;
        ASSERT_TRUE(smallPlanarPicture(halvesFrame(c.layout, c.w, c.h), c.maxWidth, small)) << c.w << "x" << c.h;
        EXPECT_EQ(small.width, c.width) << c.w << "x" << c.h;
        EXPECT_EQ(small.height, c.height) << c.w << "x" << c.h;
        // Stops the test on a wrong size, because the loops below index the buffer by width and
        // height.
        ASSERT_EQ(small.rgba.size(), static_cast<size_t>(small.width) * small.height * 4);
        for (int y = 0; y < small.height; ++y) {
            for (int x = 0; x < small.width; ++x) {
                const uint8_t* p = &small.rgba[(static_cast<size_t>(y) * small.width + x) * 4];
                // Each column shows the source column x * w / width, rounded down. From 720 to
                // 128, x = 63 reads column 354, still black, and x = 64 reads 360, the first white
                // one.
                const int expected = x * c.w / small.width < c.w / 2 ? 0 : 255;
                // Full-range chroma 128 is a hair off neutral: within 2.
                for (int k = 0; k < 3; ++k) ASSERT_NEAR(p[k], expected, 2) << c.w << "x" << c.h << " at " << x;
                ASSERT_EQ(p[3], 255);
            }
        }
    }
}

TEST(SmallPlanarPicture, RefusesRgbaFramesAndPlanesTooSmall)
{
    SmallPicture small;
    EXPECT_FALSE(smallPlanarPicture(rgbaFrame(8, 8, 1, 2, 3), 128, small));
    // A 10 x 6 I420 frame needs 15 bytes in each chroma plane; dropping one from the last plane is
    // enough for a refusal.
    VideoFrame shortChroma = halvesFrame(I420, 10, 6);
    shortChroma.planes[2].pop_back();
    EXPECT_FALSE(smallPlanarPicture(shortChroma, 128, small));
    VideoFrame shortLuma = halvesFrame(Nv12, 10, 6);
    shortLuma.planes[0].pop_back();
    EXPECT_FALSE(smallPlanarPicture(shortLuma, 128, small));
    EXPECT_FALSE(smallPlanarPicture(halvesFrame(I420, 10, 6), 0, small));
}

TEST(YuvToRgb, MatricesAndRangesTable)
{
    struct Case {
        int y, u, v, matrix;
        bool full;
        double r, g, b;
    };
    // Neutral chroma of 128 makes the matrix irrelevant for white and black, so those rows test
    // the ranges: (235 - 16) / 219 is 1. The red row tests the BT.601 weights; its inputs are
    // whole numbers, hence the tolerance of 0.02.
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
