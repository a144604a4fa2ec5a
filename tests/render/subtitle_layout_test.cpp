// Where subtitles go: the wrap width, the stereo-pair test of bitmap
// subtitles, the interface views and the part of a bitmap each view draws.
#include "render/renderer.h"
#include "render/subtitle_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// A bitmap subtitle of `width` x `height` at (x, y) on its canvas whose
// opaque pixels are the given canvas column ranges (all rows) or row ranges
// (all columns); the rest is transparent, though not black.
struct Bitmap {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

Bitmap bitmapWithColumns(int x, int y, int width, int height, const std::vector<std::pair<int, int>>& columns)
{
    Bitmap b{x, y, width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0)};
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            uint8_t* p = &b.rgba[(static_cast<size_t>(row) * width + column) * 4];
            p[0] = p[1] = p[2] = 200;  // colour under zero alpha counts for nothing
            for (const auto& [from, to] : columns) {
                if (x + column >= from && x + column < to) p[3] = 255;
            }
        }
    }
    return b;
}

Bitmap bitmapWithRows(int x, int y, int width, int height, const std::vector<std::pair<int, int>>& rows)
{
    Bitmap b{x, y, width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0)};
    for (int row = 0; row < height; ++row) {
        for (const auto& [from, to] : rows) {
            if (y + row < from || y + row >= to) continue;
            for (int column = 0; column < width; ++column) b.rgba[(static_cast<size_t>(row) * width + column) * 4 + 3] = 9;
        }
    }
    return b;
}

}  // namespace

TEST(SubtitleTrim, TheClearColumnsOfBothSidesGoAlike)
{
    struct Case {
        const char* what;
        int width;
        std::vector<std::pair<int, int>> columns;  // opaque column ranges
        int pitchExtra;                            // bytes past each row
        int margin;
    };
    const std::vector<Case> cases = {
        {"centred text", 20, {{6, 14}}, 0, 6},
        {"nearer the left", 20, {{3, 10}}, 0, 3},
        {"nearer the right", 20, {{9, 18}}, 0, 2},
        {"two lines of different widths", 20, {{8, 12}, {5, 15}}, 0, 5},
        {"touching an edge", 20, {{0, 4}}, 0, 0},
        {"filled", 20, {{0, 20}}, 0, 0},
        {"nothing visible", 20, {}, 0, 10},
        {"rows with padding", 20, {{6, 14}}, 12, 6},
    };
    for (const Case& c : cases) {
        const int height = 3;
        const Bitmap b = bitmapWithColumns(0, 0, c.width, height, c.columns);
        // The same rows at a pitch with padding, whose bytes are opaque
        // (they are no pixels).
        const int pitch = 4 * c.width + c.pitchExtra;
        std::vector<uint8_t> padded(static_cast<size_t>(pitch) * height, 255);
        for (int row = 0; row < height; ++row)
            std::copy_n(&b.rgba[static_cast<size_t>(row) * c.width * 4], 4 * c.width, &padded[row * pitch]);
        EXPECT_EQ(clearSideColumns(padded.data(), c.width, height, pitch), c.margin) << c.what;
    }
    EXPECT_EQ(clearSideColumns(nullptr, 20, 3, 80), 0);
}

TEST(SubtitleLayout, WrapWidthIsMostOfTheWindowButNeverBelow256)
{
    EXPECT_EQ(subtitleWrapWidth(1000), 950);
    EXPECT_EQ(subtitleWrapWidth(1920), 1824);
    EXPECT_EQ(subtitleWrapWidth(200), 256);
    EXPECT_EQ(subtitleWrapWidth(270), 256);  // 256.5 truncates to 256
    EXPECT_EQ(subtitleWrapWidth(271), 257);
    EXPECT_EQ(subtitleWrapWidth(0), 256);
}

TEST(SubtitleLayout, StereoPairsHaveACaptionInEachHalfFarApart)
{
    struct Case {
        const char* name;
        Bitmap bitmap;
        int canvasWidth, canvasHeight, format;
        bool pair;
    };
    const Bitmap sbsPair = bitmapWithColumns(600, 900, 2620, 100, {{600, 1300}, {2520, 3220}});
    const Bitmap centred = bitmapWithColumns(1500, 900, 840, 100, {{1500, 2340}});
    const Bitmap close = bitmapWithColumns(1500, 900, 800, 100, {{1500, 1800}, {2000, 2300}});
    const Bitmap leftOnly = bitmapWithColumns(600, 900, 700, 100, {{600, 1300}});
    const Bitmap tabPair = bitmapWithRows(200, 900, 1000, 1180, {{900, 1000}, {1980, 2080}});
    const Case cases[] = {
        {"side by side, gap 1220 > 480", sbsPair, 3840, 1080, 3, true},
        {"stereo JPEG", sbsPair, 3840, 1080, 4, true},
        {"half-width side by side", sbsPair, 3840, 1080, 5, true},
        {"one caption across the middle", centred, 3840, 1080, 3, false},
        {"two captions 201 apart", close, 3840, 1080, 3, false},
        {"a caption in the left half only", leftOnly, 3840, 1080, 3, false},
        {"plain 2D", sbsPair, 3840, 1080, 0, false},
        {"anaglyph", sbsPair, 3840, 1080, 1, false},
        // Top and bottom: rows, not columns.
        {"top and bottom, a column pair", sbsPair, 3840, 2160, 9, false},
        {"top and bottom, a row pair", tabPair, 1920, 2160, 9, true},
        {"half-height top and bottom", tabPair, 1920, 2160, 10, true},
        {"a row pair on a side-by-side video", tabPair, 1920, 2160, 3, false},
    };
    for (const Case& c : cases) {
        const Bitmap& b = c.bitmap;
        EXPECT_EQ(isStereoPairSubtitle(b.rgba.data(), b.width, b.height, b.x, b.y, c.canvasWidth, c.canvasHeight,
                                       c.format),
                  c.pair)
            << c.name;
    }
    // Fully transparent: no pair.
    const Bitmap empty = bitmapWithColumns(600, 900, 2620, 100, {});
    EXPECT_FALSE(isStereoPairSubtitle(empty.rgba.data(), empty.width, empty.height, 600, 900, 3840, 1080, 3));
}

TEST(SubtitleLayout, TwoViewModesDrawTheInterfaceTwice)
{
    struct Case {
        int mode;
        bool fullscreen;
        int views;
        float stretch;
    };
    const Case cases[] = {
        {OutputSbsHalf, true, 2, 1}, {OutputSbsHalf, false, 1, 1}, {OutputSbsFull, true, 2, 2},
        {OutputSbsFull, false, 1, 1}, {OutputColorDepth, true, 2, 1}, {OutputColorDepth, false, 1, 1},
        {OutputVividColor, true, 1, 1}, {OutputFreeView, true, 1, 1}, {OutputHorizontal, true, 1, 1},
        {OutputLightField, true, 1, 1}, {OutputDisabled, true, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interfaceViewCount(c.mode, c.fullscreen), c.views) << c.mode << " " << c.fullscreen;
        EXPECT_EQ(interfaceStretch(c.mode, c.fullscreen), c.stretch) << c.mode << " " << c.fullscreen;
    }
}

TEST(SubtitleLayout, EachViewOfA3DModeShowsItsEye)
{
    EXPECT_EQ(subtitleEye(0, 2, true, 0), 0);
    EXPECT_EQ(subtitleEye(1, 2, true, 0), 1);
    EXPECT_EQ(subtitleEye(0, 2, true, 1), 1);
    EXPECT_EQ(subtitleEye(1, 2, true, 1), 0);
    // 3D off, or one view (anaglyph, windowed SBS): always the first eye.
    EXPECT_EQ(subtitleEye(1, 2, false, 0), 0);
    EXPECT_EQ(subtitleEye(0, 1, true, 1), 0);
}

namespace {

BitmapSubtitleView viewOf(int x, int y, int w, int h, int canvasWidth, int canvasHeight)
{
    BitmapSubtitleView v;
    v.x = x;
    v.y = y;
    v.width = w;
    v.height = h;
    v.canvasWidth = canvasWidth;
    v.canvasHeight = canvasHeight;
    v.targetWidth = 640;
    v.targetHeight = 360;
    v.viewSize = {640, 360};
    return v;
}

::testing::AssertionResult sameQuad(const SubtitleQuad& got, const SubtitleQuad& want)
{
    const float g[8] = {got.centre.x, got.centre.y, got.size.x, got.size.y,
                        got.cell[0], got.cell[1], got.cell[2], got.cell[3]};
    const float w[8] = {want.centre.x, want.centre.y, want.size.x, want.size.y,
                        want.cell[0], want.cell[1], want.cell[2], want.cell[3]};
    for (int i = 0; i < 8; ++i) {
        if (std::fabs(g[i] - w[i]) > 1e-3f) {
            return ::testing::AssertionFailure()
                   << "value " << i << ": got " << g[i] << ", want " << w[i] << " (centre " << got.centre.x << ", "
                   << got.centre.y << " size " << got.size.x << " x " << got.size.y << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(SubtitleLayout, ABitmapFollowsThePicture)
{
    // A caption at rows 300..340 of a 640 x 360 canvas shown 1:1 lies 20..60
    // units above the bottom edge (y up).
    BitmapSubtitleView v = viewOf(100, 300, 200, 40, 640, 360);
    SubtitleQuad quad;
    ASSERT_TRUE(placeBitmapSubtitle(v, quad));
    EXPECT_TRUE(sameQuad(quad, {{200, 40}, {200, 40}, {0, 0, 1, 1}}));

    // Half the size on screen, moved by the pan (pan y points down).
    v.zoom = 0.5f;
    v.pan = {10, 20};
    ASSERT_TRUE(placeBitmapSubtitle(v, quad));
    EXPECT_TRUE(sameQuad(quad, {{270, 90}, {100, 20}, {0, 0, 1, 1}}));

    // A picture fitted smaller than its canvas.
    v = viewOf(100, 300, 200, 40, 1280, 720);
    ASSERT_TRUE(placeBitmapSubtitle(v, quad));
    EXPECT_TRUE(sameQuad(quad, {{100, 200}, {100, 20}, {0, 0, 1, 1}}));
}

TEST(SubtitleLayout, AStereoPairShowsOneEyesHalf)
{
    // Side by side, 1280 x 360 canvas: a left-eye caption at 100..300 and a
    // right-eye one at 740..940 in one bitmap from 100 to 940.
    BitmapSubtitleView v = viewOf(100, 300, 840, 40, 1280, 360);
    v.stereoPair = true;
    v.stereoFormat = 3;
    SubtitleQuad quad;
    v.eye = 0;
    ASSERT_TRUE(placeBitmapSubtitle(v, quad));
    EXPECT_TRUE(sameQuad(quad, {{370, 40}, {540, 40}, {0, 0, 540.0f / 840, 1}}));
    v.eye = 1;
    ASSERT_TRUE(placeBitmapSubtitle(v, quad));
    EXPECT_TRUE(sameQuad(quad, {{150, 40}, {300, 40}, {540.0f / 840, 0, 300.0f / 840, 1}}));
    // Stereo JPEG/PNG keep the right eye's picture first.
    v.stereoFormat = 4;
    v.eye = 0;
    ASSERT_TRUE(placeBitmapSubtitle(v, quad));
    EXPECT_TRUE(sameQuad(quad, {{150, 40}, {300, 40}, {540.0f / 840, 0, 300.0f / 840, 1}}));
    // Not a pair: the whole canvas maps onto the one view.
    v.stereoPair = false;
    v.stereoFormat = 3;
    ASSERT_TRUE(placeBitmapSubtitle(v, quad));
    EXPECT_TRUE(sameQuad(quad, {{260, 40}, {420, 40}, {0, 0, 1, 1}}));

    // Top and bottom, 640 x 720 canvas: a bitmap over rows 300..700.
    v = viewOf(100, 300, 200, 400, 640, 720);
    v.stereoPair = true;
    v.stereoFormat = 9;
    v.eye = 0;
    ASSERT_TRUE(placeBitmapSubtitle(v, quad));
    EXPECT_TRUE(sameQuad(quad, {{200, 30}, {200, 60}, {0, 0, 1, 60.0f / 400}}));
    v.eye = 1;
    ASSERT_TRUE(placeBitmapSubtitle(v, quad));
    EXPECT_TRUE(sameQuad(quad, {{200, 190}, {200, 340}, {0, 60.0f / 400, 1, 340.0f / 400}}));

    // A bitmap wholly in the other eye's half draws nothing.
    v = viewOf(700, 300, 200, 40, 1280, 360);
    v.stereoPair = true;
    v.stereoFormat = 5;
    v.eye = 0;
    EXPECT_FALSE(placeBitmapSubtitle(v, quad));
    v.eye = 1;
    EXPECT_TRUE(placeBitmapSubtitle(v, quad));
    // Nothing to place without a size or a canvas.
    EXPECT_FALSE(placeBitmapSubtitle(viewOf(0, 0, 0, 40, 640, 360), quad));
    EXPECT_FALSE(placeBitmapSubtitle(viewOf(0, 0, 40, 40, 0, 360), quad));
}
