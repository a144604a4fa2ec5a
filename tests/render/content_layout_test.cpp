// The size of one view of a picture in its 3D layout, and the fit of the
// recorded content into a window.
#include "render/content_layout.h"

#include "render/renderer.h"

#include <gtest/gtest.h>

namespace {

// `width` and `height` describe the whole picture; `viewWidth` and `viewHeight` are the size
// expected for a single view in it.
struct ViewCase {
    const char* name;
    float width;
    float height;
    int format;
    QuiltLayout quilt;
    float viewWidth;
    float viewHeight;
};

TEST(ViewSizeForFormat, OneViewOfEachLayout)
{
    const QuiltLayout none{0, 0, 0};
    // Formats 2, 3 and 4 halve the width and 9 halves the height, in floating point, so 1001
    // becomes 500.5. Format 8 divides by the quilt grid: 4096 / 8 = 512 and 3072 / 6 = 512. The
    // third quilt number has no effect on the size, as that 512 x 512 view with 0.75 shows.
    const ViewCase cases[] = {
        {"side by side", 4000, 2000, 3, none, 2000, 2000},
        {"side by side, wide", 4000, 1000, 3, none, 2000, 1000},
        {"plain", 4000, 2000, 0, none, 4000, 2000},
        {"colour plus depth", 3000, 1000, 2, none, 1500, 1000},
        {"stereo JPEG", 3000, 1000, 4, none, 1500, 1000},
        {"top and bottom", 4000, 1000, 9, none, 4000, 500},
        // The half-size layouts already hold one view's size.
        {"side by side half width", 4000, 1000, 5, none, 4000, 1000},
        {"top and bottom half height", 4000, 1000, 10, none, 4000, 1000},
        {"anaglyph", 4000, 1000, 1, none, 4000, 1000},
        {"free view", 4000, 1000, 6, none, 4000, 1000},
        {"free view left-right-left", 3000, 1000, 7, none, 3000, 1000},
        {"not specified", 4000, 1000, 11, none, 4000, 1000},
        {"odd width halves exactly", 1001, 10, 3, none, 500.5f, 10},
        // Quilts divide by the grid only when both counts are above 0.
        {"quilt 8 x 6", 4096, 3072, 8, {8, 6, 0.75f}, 512, 512},
        {"quilt 5 x 9", 3360, 3360, 8, {5, 9, 1.2f}, 672, 3360.0f / 9},
        {"quilt with 0 columns", 4096, 3072, 8, {0, 6, 0.75f}, 4096, 3072},
        {"quilt with 0 rows", 4096, 3072, 8, {8, 0, 0.75f}, 4096, 3072},
        {"quilt with negative columns", 4096, 3072, 8, {-8, 6, 0.75f}, 4096, 3072},
        {"quilt grid ignored for other layouts", 4096, 3072, 0, {8, 6, 0.75f}, 4096, 3072},
    };
    for (const ViewCase& c : cases) {
        const Vec2f v = viewSizeForFormat(c.width, c.height, c.format, c.quilt);
        EXPECT_FLOAT_EQ(v.x, c.viewWidth) << c.name;
        EXPECT_FLOAT_EQ(v.y, c.viewHeight) << c.name;
    }
}

// computeViewAspect fits the content size last recorded; each test records its own.
class ComputeViewAspectTest : public testing::Test {
protected:
    // The recorded size is not part of the Renderer and outlives the test, so a neutral square is
    // left behind.
    void TearDown() override { recordContentSize({1, 1}); }
    // GoogleTest builds a new fixture for each test, so modes set on this renderer do not carry
    // over.
    Renderer r;
};

TEST_F(ComputeViewAspectTest, WindowAspectIsTheWindowRatioWhateverTheContent)
{
    // Square, wide and tall content in the same 2000 x 1000 window: the ratio stays 2 each time.
    for (Vec2f content : {Vec2f{1000, 1000}, Vec2f{4000, 1000}, Vec2f{300, 900}}) {
        recordContentSize(content);
        computeViewAspect(r, 2000, 1000);
        EXPECT_FLOAT_EQ(r.windowAspect, 2.0f) << content.x << " x " << content.y;
    }
}

TEST_F(ComputeViewAspectTest, FitsTheContentAndStoresItsAspect)
{
    // The content ratio 4 is wider than the window's 1, so the width is the limit: 1000 across and
    // 1000 / 4 = 250 down.
    recordContentSize({4000, 1000});
    const Vec2f wide = computeViewAspect(r, 1000, 1000);
    EXPECT_FLOAT_EQ(wide.x, 1000);
    EXPECT_FLOAT_EQ(wide.y, 250);
    EXPECT_FLOAT_EQ(r.contentAspect, 4.0f);
    EXPECT_FLOAT_EQ(r.windowAspect, 1.0f);

    // Ratio 1 is narrower than 1920 / 1080, so here the height is the limit and the result is 1080
    // x 1080.
    recordContentSize({100, 100});  // scaled up to the window
    const Vec2f small = computeViewAspect(r, 1920, 1080);
    EXPECT_FLOAT_EQ(small.x, 1080);
    EXPECT_FLOAT_EQ(small.y, 1080);
    EXPECT_FLOAT_EQ(r.contentAspect, 1.0f);
}

TEST_F(ComputeViewAspectTest, FreeViewLeftRightLeftFitsOneViewsRatio)
{
    // The recorded ratio 3000 / 1000 = 3 is divided by the three views, giving 1. The division
    // belongs to computeViewAspect, as viewSizeForFormat leaves format 7 at its full width.
    r.stereoFormat = 7;
    recordContentSize({3000, 1000});  // three views side by side
    const Vec2f fitted = computeViewAspect(r, 2000, 1000);
    EXPECT_FLOAT_EQ(r.contentAspect, 1.0f);
    EXPECT_FLOAT_EQ(fitted.x, 1000);
    EXPECT_FLOAT_EQ(fitted.y, 1000);
    EXPECT_FLOAT_EQ(r.windowAspect, 2.0f);
}

TEST_F(ComputeViewAspectTest, SbsFullInFullscreenFitsTwiceTheWidth)
{
    recordContentSize({1000, 1000});
    // Both settings are needed for the doubling: the ratio 1 becomes 2, which fills the 2000 x
    // 1000 window exactly.
    r.outputMode = OutputSbsFull;
    r.fullscreen = true;
    Vec2f fitted = computeViewAspect(r, 2000, 1000);
    EXPECT_FLOAT_EQ(fitted.x, 2000);
    EXPECT_FLOAT_EQ(fitted.y, 1000);
    EXPECT_FLOAT_EQ(r.contentAspect, 2.0f);

    // Not in a window, and not for the other side-by-side modes.
    r.fullscreen = false;
    fitted = computeViewAspect(r, 2000, 1000);
    EXPECT_FLOAT_EQ(fitted.x, 1000);
    EXPECT_FLOAT_EQ(fitted.y, 1000);
    // Fullscreen is switched on again so that the output mode is the only difference from the
    // first case.
    r.fullscreen = true;
    r.outputMode = OutputSbsHalf;
    fitted = computeViewAspect(r, 2000, 1000);
    EXPECT_FLOAT_EQ(fitted.x, 1000);
    EXPECT_FLOAT_EQ(r.contentAspect, 1.0f);
}

TEST_F(ComputeViewAspectTest, UsesTheRecordedSizeNotTheLiveOne)
{
    r.contentSize = {4000, 1000};
    updateContentLayout(r);
    // updateContentLayout records the size, and computeViewAspect reads that record. The new live
    // size therefore has no effect until the next update, and the ratio stays 4.
    r.contentSize = {1000, 4000};  // changed without a new layout
    computeViewAspect(r, 1000, 1000);
    EXPECT_FLOAT_EQ(r.contentAspect, 4.0f);

    updateContentLayout(r);
    const Vec2f tall = computeViewAspect(r, 1000, 1000);
    // After the second update the ratio is 1000 / 4000 = 0.25, so the full height of 1000 leaves a
    // width of 250.
    EXPECT_FLOAT_EQ(tall.x, 250);
    EXPECT_FLOAT_EQ(tall.y, 1000);
    EXPECT_FLOAT_EQ(r.contentAspect, 0.25f);
}

}  // namespace
