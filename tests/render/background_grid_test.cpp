// Where the blurred background's grid puts the blur texture's texels on the
// target, and which cells of it a band needs.
#include "render/background_grid.h"

#include "render/stereo_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

struct MappingCase {
    const char* name;
    BlurGridInput input;
    float pixelX, pixelY;      // a position on the target, y down
    float texelX, texelY;      // where it lands in the top level, texel centres at whole numbers
};

// Worked out by hand from the cover crop: the picture fills the target, so
// of a 16:9 picture in a square window the middle 9/16 of its width shows.
TEST(BlurGrid, PlacesTheTopLevelAsTheCoverCropShowsIt)
{
    const MappingCase cases[] = {
        {"16:9 in a square window, left edge", {800, 800, 1, 16.0f / 9, 32}, 0, 0, 6.5f, -0.5f},
        {"16:9 in a square window, centre", {800, 800, 1, 16.0f / 9, 32}, 400, 400, 15.5f, 15.5f},
        {"16:9 in a square window, bottom right", {800, 800, 1, 16.0f / 9, 32}, 800, 800, 24.5f, 31.5f},
        // 4:3 in a 16:9 window: the middle 3/4 of its height shows.
        {"4:3 in a 16:9 window, top left", {1280, 720, 16.0f / 9, 4.0f / 3, 32}, 0, 0, -0.5f, 3.5f},
        {"4:3 in a 16:9 window, bottom right", {1280, 720, 16.0f / 9, 4.0f / 3, 32}, 1280, 720, 31.5f, 27.5f},
        {"same aspects, a pixel centre", {640, 360, 16.0f / 9, 16.0f / 9, 32}, 10.5f, 10.5f, 0.025f, 0.433333f},
    };
    for (const MappingCase& c : cases) {
        BlurGrid grid;
        ASSERT_TRUE(blurGridFor(c.input, grid)) << c.name;
        EXPECT_NEAR(c.pixelX * grid.scale[0] + grid.offset[0], c.texelX, 1e-4) << c.name;
        EXPECT_NEAR(c.pixelY * grid.scale[1] + grid.offset[1], c.texelY, 1e-4) << c.name;
        EXPECT_EQ(grid.lowTexel, 0) << c.name;
        EXPECT_EQ(grid.highTexel, 31) << c.name;
    }
}

// The background program reads only the top level while a texel spans at
// least about 0.7 pixels; beyond that it mixes in the next level, which the
// grid does not draw.
TEST(BlurGrid, RefusesTargetsWhereTheBackgroundReadsOtherLevels)
{
    struct Case {
        const char* name;
        BlurGridInput input;
        bool usable;
    };
    const Case cases[] = {
        {"a usual window", {800, 600, 4.0f / 3, 16.0f / 9, 32}, true},
        {"23 pixels for 32 texels", {23, 23, 1, 1, 32}, true},
        {"22 pixels for 32 texels", {22, 22, 1, 1, 32}, false},
        {"short, with the picture's height cropped", {60, 15, 4, 16.0f / 9, 32}, true},
        {"no width", {0, 600, 1, 1, 32}, false},
        {"no content aspect", {800, 600, 4.0f / 3, 0, 32}, false},
        {"not a number", {800, 600, NAN, 1, 32}, false},
        {"no blur texture", {800, 600, 4.0f / 3, 1, 0}, false},
    };
    for (const Case& c : cases) {
        BlurGrid grid;
        EXPECT_EQ(blurGridFor(c.input, grid), c.usable) << c.name;
    }
}

// Every pixel of a band lies in one of the cells drawn for it (the cell
// holding its texel position), and no cell beyond the band's ends is drawn.
TEST(BlurGridCells, HoldEveryPixelOfTheBand)
{
    struct Case {
        const char* name;
        BlurGridInput input;
        PixelRect band;
        int firstX, firstY;  // the expected first cell
    };
    const Case cases[] = {
        {"the band above a letterboxed frame", {864, 864, 1, 16.0f / 9, 32}, {0, 0, 864, 189}, 6, -1},
        {"the band below it", {864, 864, 1, 16.0f / 9, 32}, {0, 675, 864, 189}, 6, 24},
        {"a pillarbox band", {1280, 720, 16.0f / 9, 4.0f / 3, 32}, {0, 0, 161, 720}, -1, 3},
        {"an odd-sized window's right band", {201, 151, 201.0f / 151, 1, 32}, {190, 3, 11, 140}, 29, 3},
        {"a band one pixel wide", {800, 800, 1, 1, 32}, {400, 0, 1, 800}, 15, -1},
    };
    for (const Case& c : cases) {
        BlurGrid grid;
        ASSERT_TRUE(blurGridFor(c.input, grid)) << c.name;
        const BlurGridCells cells = blurGridCells(grid, c.band);
        EXPECT_EQ(cells.first[0], c.firstX) << c.name;
        EXPECT_EQ(cells.first[1], c.firstY) << c.name;
        const int start[2] = {c.band.x, c.band.y};
        const int extent[2] = {c.band.width, c.band.height};
        for (int axis = 0; axis < 2; ++axis) {
            std::set<int> held;
            for (int i = 0; i < extent[axis]; ++i) {
                const float centre = static_cast<float>(start[axis] + i) + 0.5f;
                held.insert(static_cast<int>(std::floor(centre * grid.scale[axis] + grid.offset[axis])));
            }
            EXPECT_GE(*held.begin(), cells.first[axis]) << c.name << ", axis " << axis;
            EXPECT_LT(*held.rbegin(), cells.first[axis] + cells.count[axis]) << c.name << ", axis " << axis;
            // At most the cell that starts on the band's far edge holds none of its pixels.
            EXPECT_LE(cells.count[axis], static_cast<int>(held.size()) + 1) << c.name << ", axis " << axis;
        }
        EXPECT_EQ(cells.total(), cells.count[0] * cells.count[1]) << c.name;
    }
    BlurGrid grid;
    ASSERT_TRUE(blurGridFor({800, 800, 1, 1, 32}, grid));
    EXPECT_EQ(blurGridCells(grid, {0, 0, 0, 10}).total(), 0);
}

TEST(BlurGrid, OnlyWholeTextureBackgroundsAreDrawnAsAGrid)
{
    struct Case {
        int format;
        bool whole;
    };
    const Case cases[] = {
        {Plain2D, true},     {Anaglyph, true},       {ColorDepth, true},    {Unspecified, true},
        {SideBySide, false}, {StereoPair, false},    {SideBySideHalf, false}, {FreeView, false},
        {FreeViewLrl, false}, {Quilt, false},        {TopBottom, false},    {TopBottomHalf, false},
    };
    for (const Case& c : cases) EXPECT_EQ(blurCoversWholeTexture(c.format), c.whole) << "format " << c.format;
}

}  // namespace
