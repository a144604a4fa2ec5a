// The depth model's tensors without the runtime: letterbox fit, sampling into
// the NCHW input, output shapes, the crop back to the picture and its border.
#include "depth/depth_tensors.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace model_test;

namespace {

// The smaller of side / width and side / height sets the scale, and both content sides are rounded
// from it. For 1080x1920 into 392 that is 392 / 1920, so the width 220.5 becomes 221. The 171
// columns left over are odd: padX is 85, and the extra column falls on the right.
TEST(DepthLetterbox, FitsAndCentresThePicture)
{
    struct Case {
        int w, h, side;
        int contentW, contentH, padX, padY;
    };
    const Case cases[] = {
        {1920, 1080, 560, 560, 315, 0, 122},  // landscape: padding on top and bottom
        {1080, 1920, 392, 221, 392, 85, 0},   // portrait: padding on the left and right
        {1, 1, 504, 504, 504, 0, 0},          // one pixel fills the whole input
        {3, 1000, 560, 2, 560, 279, 0},       // a sliver keeps at least its rounded width
        {1000, 1, 64, 64, 1, 0, 31},          // never narrower than one pixel
        {560, 560, 560, 560, 560, 0, 0},
    };
    for (const Case& c : cases) {
        const LetterboxFit fit = fitLetterbox(c.w, c.h, c.side);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " into " << c.side);
        EXPECT_EQ(fit.contentWidth, c.contentW);
        EXPECT_EQ(fit.contentHeight, c.contentH);
        EXPECT_EQ(fit.padX, c.padX);
        EXPECT_EQ(fit.padY, c.padY);
    }
    // 560 / 1920, the ratio of the longer side. The other ratio, 560 / 1080 = 0.5185, would make
    // the content wider than the input.
    EXPECT_NEAR(fitLetterbox(1920, 1080, 560).scale, 0.29166666f, 1e-7f);
}

// Feeds the result of fitLetterbox straight into depthCropRect, so a change in how the fit rounds
// or pads shows up here as well.
TEST(DepthCrop, MapsTheContentIntoOutputPixels)
{
    struct Case {
        int w, h, side, outW, outH;
        // Braced as x, y, width, height, in output pixels rather than input pixels.
        DepthCrop crop;
    };
    // Halving the output turns the content height 315 into 157.5, and 157 is expected. In the 10 x
    // 10 case padX 279 scales to 4.98 and lands on column 5, while the width 2 scales to 0.04 and
    // is raised to 1. The last case scales each axis by its own factor: x stays as it is, y is
    // halved.
    const Case cases[] = {
        {1920, 1080, 560, 560, 560, {0, 122, 560, 315}},
        {1920, 1080, 560, 280, 280, {0, 61, 280, 157}},  // half-size output: half the coordinates
        {1080, 1920, 392, 392, 392, {85, 0, 221, 392}},
        {3, 1000, 560, 560, 560, {279, 0, 2, 560}},
        {3, 1000, 560, 10, 10, {5, 0, 1, 10}},  // never empty
        {1920, 1080, 560, 1, 1, {0, 0, 1, 1}},
        {800, 600, 518, 518, 259, {0, 32, 518, 194}},  // a non-square output
    };
    for (const Case& c : cases) {
        const DepthCrop crop = depthCropRect(fitLetterbox(c.w, c.h, c.side), c.side, c.outW, c.outH);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " into " << c.side << ", output " << c.outW << "x"
                                        << c.outH);
        EXPECT_EQ(crop.x, c.crop.x);
        EXPECT_EQ(crop.y, c.crop.y);
        EXPECT_EQ(crop.width, c.crop.width);
        EXPECT_EQ(crop.height, c.crop.height);
    }
}

// Output values that name their own position: row x 100 + column.
std::vector<float> positionGrid(int w, int h)
{
    // Each factor is widened before the multiplication, so the product is not computed in int.
    std::vector<float> v(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[size_t(y) * size_t(w) + size_t(x)] = float(y * 100 + x);
    // A value names one position only while w is at most 100; beyond that, column 100 of a row
    // would equal column 0 of the next.
    return v;
}

// The crop is offset on both axes and narrower than the output row, so a wrong start or a stride
// of 7 instead of 10 changes the values read.
TEST(DepthCrop, CopiesTheRowsAndRepairsTheTwoOuterRingsFromTwoPixelsIn)
{
    const int outW = 10, outH = 9;
    const std::vector<float> grid = positionGrid(outW, outH);
    const DepthMap map = cropDepthOutput(grid.data(), outW, {1, 2, 7, 6});
    // These checks must stop the test on failure, because the loops below index map.values by this
    // size.
    ASSERT_TRUE(map.isUsable());
    ASSERT_EQ(map.width, 7);
    ASSERT_EQ(map.height, 6);
    // Map (i, j) shows output (2 + clamp(i, 2, 3), 1 + clamp(j, 2, 4)).
    for (int i = 0; i < map.height; ++i) {
        for (int j = 0; j < map.width; ++j) {
            // Clamping moves a position in the two outer rings to the nearest one inside them. Map
            // (0, 0) expects row 4, column 3, so 403; the opposite corner (5, 6) expects 505.
            // std::clamp needs its lower bound not above the upper one, so the crop must be at
            // least 5 pixels on each side.
            const int row = 2 + std::clamp(i, 2, map.height - 3), column = 1 + std::clamp(j, 2, map.width - 3);
            EXPECT_EQ(map.values[size_t(i * map.width + j)], float(row * 100 + column)) << "at row " << i << " column " << j;
        }
    }
}

// Every crop here has a side of at most 4 pixels. Two rings from each edge then leave no inner
// pixel to repair from, so even the border must hold the plain output values.
TEST(DepthCrop, SmallCropsAreCopiedAsTheyAre)
{
    const int outW = 8, outH = 8;
    const std::vector<float> grid = positionGrid(outW, outH);
    // For the first crop, map row 1, column 1 is output row 1, column 4, so 104.
    for (const DepthCrop crop : {DepthCrop{3, 0, 2, 8}, DepthCrop{0, 1, 8, 4}, DepthCrop{5, 5, 1, 1}}) {
        const DepthMap map = cropDepthOutput(grid.data(), outW, crop);
        ASSERT_TRUE(map.isUsable());
        ASSERT_EQ(map.width, crop.width);
        ASSERT_EQ(map.height, crop.height);
        for (int i = 0; i < crop.height; ++i)
            for (int j = 0; j < crop.width; ++j)
                EXPECT_EQ(map.values[size_t(i * crop.width + j)], float((crop.y + i) * 100 + crop.x + j));
    }
}

TEST(DepthOutputShape, AcceptsOnlyOneMapOfFixedSize)
{
    // Both messages are compared word for word, so rewording them in the code under test means
    // changing them here too.
    const std::string kShape = "Depth output must have shape [1, 1, H, W] or [1, H, W].";
    const std::string kDimensions = "Depth output has dynamic or invalid dimensions.";
    struct Case {
        std::vector<int64_t> shape;
        int width, height;  // 0: refused
        std::string error;
    };
    // Height comes before width in the shape, so {1, 1, 5, 7} is 7 wide and 5 high. 2147483647 is
    // the largest size an int holds and is accepted; one more is refused instead of being cut
    // down.
    const Case cases[] = {
        {{1, 1, 5, 7}, 7, 5, ""},
        {{1, 5, 7}, 7, 5, ""},
        {{1, 1, 2147483647, 1}, 1, 2147483647, ""},
        {{1, 2, 5, 7}, 0, 0, kShape},
        {{2, 1, 5, 7}, 0, 0, kShape},
        {{2, 5, 7}, 0, 0, kShape},
        {{5, 7}, 0, 0, kShape},
        {{1, 1, 5, 7, 1}, 0, 0, kShape},
        {{}, 0, 0, kShape},
        {{1, 1, -1, 518}, 0, 0, kDimensions},
        {{1, 518, 0}, 0, 0, kDimensions},
        {{1, 1, 2147483648, 4}, 0, 0, kDimensions},
    };
    for (const Case& c : cases) {
        // No case expects -5, so an accepted shape whose size is not written back fails the
        // comparison below.
        int width = -5, height = -5;
        std::string error;
        const bool ok = depthOutputSize(c.shape, width, height, error);
        SCOPED_TRACE(testing::PrintToString(c.shape));
        EXPECT_EQ(ok, c.width > 0);
        // Also checks that success leaves the error empty. After a refusal, width and height are
        // not looked at.
        EXPECT_EQ(error, c.error);
        if (ok) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
    }
}

// The three planes of an S x S input at one pixel.
struct Planes {
    float r, g, b;
};

// The planes follow each other in the order red, green, blue, each side x side values long. With
// side 4, pixel (1, 2) is at 9, 25 and 41. Nothing checks the range, so x and y must be below
// side.
Planes inputAt(const std::vector<float>& input, int side, int x, int y)
{
    const size_t plane = size_t(side) * size_t(side), at = size_t(y) * size_t(side) + size_t(x);
    return {input[at], input[plane + at], input[2 * plane + at]};
}

// The formats differ in channel order and also in bits per channel, from 4 to 10. A full channel
// must read as 1 in each, so the value has to be scaled by that channel's own maximum.
TEST(DepthInput, ReadsEveryChannelLayoutSdlDescribes)
{
    // Each full primary lands in its own plane, whatever the layout.
    const SDL_PixelFormat formats[] = {SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGB24,
                                       SDL_PIXELFORMAT_BGR24,    SDL_PIXELFORMAT_RGB565,   SDL_PIXELFORMAT_XBGR2101010,
                                       SDL_PIXELFORMAT_RGBA4444};
    const Colour primaries[3] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}};
    for (SDL_PixelFormat format : formats) {
        for (int lit = 0; lit < 3; ++lit) {
            SCOPED_TRACE(testing::Message() << SDL_GetPixelFormatName(format) << " primary " << lit);
            SurfacePtr picture = solidSurface(1, 1, format, primaries[lit]);
            ASSERT_TRUE(picture);
            const std::vector<float> input =
                makeDepthInput(*picture, *SDL_GetPixelFormatDetails(format), 3, fitLetterbox(1, 1, 3));
            // Three planes of 3 x 3. The size is asserted first because inputAt reads without a
            // bounds check.
            ASSERT_EQ(input.size(), 27u);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 3; ++x) {
                    const Planes p = inputAt(input, 3, x, y);
                    EXPECT_NEAR(p.r, normalised(lit == 0 ? 1 : 0, 0), 1e-5f);
                    EXPECT_NEAR(p.g, normalised(lit == 1 ? 1 : 0, 1), 1e-5f);
                    EXPECT_NEAR(p.b, normalised(lit == 2 ? 1 : 0, 2), 1e-5f);
                }
            }
        }
    }
}

// The fill with 7 matters: an index taken for a colour value would give something other than 0.
TEST(DepthInput, ChannelsWithoutMaskReadAsZero)
{
    // An indexed picture has no colour masks: every channel reads 0.
    SurfacePtr picture(SDL_CreateSurface(2, 2, SDL_PIXELFORMAT_INDEX8));
    ASSERT_TRUE(picture);
    SDL_FillSurfaceRect(picture.get(), nullptr, 7);
    const std::vector<float> input =
        makeDepthInput(*picture, *SDL_GetPixelFormatDetails(SDL_PIXELFORMAT_INDEX8), 2, fitLetterbox(2, 2, 2));
    const Planes p = inputAt(input, 2, 1, 1);
    EXPECT_NEAR(p.r, normalised(0, 0), 1e-6f);
    EXPECT_NEAR(p.g, normalised(0, 1), 1e-6f);
    EXPECT_NEAR(p.b, normalised(0, 2), 1e-6f);
}

TEST(DepthInput, SamplesBilinearlyIntoTheContentAndLeavesThePaddingAtZero)
{
    // 2 x 1, black then white, into 4 x 4: content 4 x 2 on rows 1 and 2.
    SurfacePtr picture = solidSurface(2, 1, SDL_PIXELFORMAT_ABGR8888, {0, 0, 0});
    ASSERT_TRUE(picture);
    fillRect(picture.get(), 1, 0, 1, 1, {255, 255, 255});
    const std::vector<float> input =
        makeDepthInput(*picture, *SDL_GetPixelFormatDetails(picture->format), 4, fitLetterbox(2, 1, 4));
    // Input column x samples the picture at (x + 0.5) / 2 - 0.5, clamped to 0..1.
    const float expectedUnit[4] = {0.0f, 0.25f, 0.75f, 1.0f};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const Planes p = inputAt(input, 4, x, y);
            SCOPED_TRACE(testing::Message() << "input " << x << "," << y);
            // Padding is compared exactly with a plain 0, not with normalised(0, channel), which
            // is what black picture content holds.
            if (y == 0 || y == 3) {
                EXPECT_EQ(p.r, 0.0f);
                EXPECT_EQ(p.g, 0.0f);
                EXPECT_EQ(p.b, 0.0f);
            } else {
                EXPECT_NEAR(p.r, normalised(expectedUnit[x], 0), 1e-5f);
                EXPECT_NEAR(p.g, normalised(expectedUnit[x], 1), 1e-5f);
                EXPECT_NEAR(p.b, normalised(expectedUnit[x], 2), 1e-5f);
            }
        }
    }
}

// The picture is not square and has a single red corner, so a flip on either axis moves the red to
// another checked corner.
TEST(DepthInput, KeepsRowsAndColumnsInPlace)
{
    // A red top-left pixel of a 3 x 2 picture lands top left in the 6 x 4
    // content on rows 1..4 of a 6 x 6 input, never mirrored or transposed.
    SurfacePtr picture = solidSurface(3, 2, SDL_PIXELFORMAT_RGB24, {0, 0, 0});
    ASSERT_TRUE(picture);
    fillRect(picture.get(), 0, 0, 1, 1, {255, 0, 0});
    const std::vector<float> input =
        makeDepthInput(*picture, *SDL_GetPixelFormatDetails(picture->format), 6, fitLetterbox(3, 2, 6));
    // Input (0, 1) samples the picture at -0.25 on both axes, which clamps to the red pixel with
    // nothing of its neighbours mixed in. The other three content corners clamp to black pixels in
    // the same way.
    EXPECT_NEAR(inputAt(input, 6, 0, 1).r, normalised(1, 0), 1e-5f);
    EXPECT_NEAR(inputAt(input, 6, 5, 1).r, normalised(0, 0), 1e-5f);
    EXPECT_NEAR(inputAt(input, 6, 0, 4).r, normalised(0, 0), 1e-5f);
    EXPECT_NEAR(inputAt(input, 6, 5, 4).r, normalised(0, 0), 1e-5f);
    // Rows 0 and 5 are padding; together with the corners above they pin the content to rows 1 to
    // 4.
    EXPECT_EQ(inputAt(input, 6, 0, 0).r, 0.0f);
    EXPECT_EQ(inputAt(input, 6, 0, 5).r, 0.0f);
}

}  // namespace
