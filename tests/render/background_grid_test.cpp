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
    int low[2], high[2];       // the texels read on each axis
};

// Worked out by hand from the cover crop: the picture fills the target, so
// of a 16:9 picture in a square window the middle 9/16 of its width shows.
// A cell of several shows its part of the blur texture (one eye of a pair)
// over its own viewport.
TEST(BlurGrid, PlacesTheTopLevelAsTheCoverCropShowsIt)
{
    const MappingCase cases[] = {
        {"16:9 in a square window, left edge", {800, 800, 1, 16.0f / 9, 32}, 0, 0, 6.5f, -0.5f, {0, 0}, {31, 31}},
        {"16:9 in a square window, centre", {800, 800, 1, 16.0f / 9, 32}, 400, 400, 15.5f, 15.5f, {0, 0}, {31, 31}},
        {"16:9 in a square window, bottom right", {800, 800, 1, 16.0f / 9, 32}, 800, 800, 24.5f, 31.5f, {0, 0},
         {31, 31}},
        // 4:3 in a 16:9 window: the middle 3/4 of its height shows.
        {"4:3 in a 16:9 window, top left", {1280, 720, 16.0f / 9, 4.0f / 3, 32}, 0, 0, -0.5f, 3.5f, {0, 0}, {31, 31}},
        {"4:3 in a 16:9 window, bottom right", {1280, 720, 16.0f / 9, 4.0f / 3, 32}, 1280, 720, 31.5f, 27.5f, {0, 0},
         {31, 31}},
        {"same aspects, a pixel centre", {640, 360, 16.0f / 9, 16.0f / 9, 32}, 10.5f, 10.5f, 0.025f, 0.433333f, {0, 0},
         {31, 31}},
        // The right half of SBS Full (each half shown twice as wide): the
        // left eye's half of the texture, its whole width, the middle half
        // of its height.
        {"the right half of SBS Full, its left edge", {960, 1080, 32.0f / 9, 16.0f / 9, 32, 960, 0, {0, 0, 0.5f, 1}},
         960, 0, -0.5f, 7.5f, {0, 0}, {15, 31}},
        {"the right half of SBS Full, its bottom right", {960, 1080, 32.0f / 9, 16.0f / 9, 32, 960, 0, {0, 0, 0.5f, 1}},
         1920, 1080, 15.5f, 23.5f, {0, 0}, {15, 31}},
        {"the top eye of top and bottom", {800, 800, 1, 1, 32, 0, 0, {0, 0, 1, 0.5f}}, 800, 800, 31.5f, 15.5f, {0, 0},
         {31, 15}},
        // A stereo JPEG holds the left eye on the right.
        {"the left eye of a stereo JPEG", {800, 800, 1, 1, 32, 0, 0, {0.5f, 0, 0.5f, 1}}, 0, 0, 15.5f, -0.5f, {16, 0},
         {31, 31}},
        {"the lower right cell of Free View", {400, 300, 4.0f / 3, 4.0f / 3, 32, 400, 300, {0, 0, 0.5f, 0.5f}}, 600,
         450, 7.5f, 7.5f, {0, 0}, {15, 15}},
        // A third of 32 texels: the reads stop at the texel the third ends in.
        {"the first view of three", {600, 600, 1, 1, 32, 0, 0, {0, 0, 1.0f / 3, 1}}, 600, 0, 32.0f / 3 - 0.5f, -0.5f,
         {0, 0}, {10, 31}},
    };
    for (const MappingCase& c : cases) {
        BlurGrid grid;
        ASSERT_TRUE(blurGridFor(c.input, grid)) << c.name;
        EXPECT_NEAR(c.pixelX * grid.scale[0] + grid.offset[0], c.texelX, 1e-4) << c.name;
        EXPECT_NEAR(c.pixelY * grid.scale[1] + grid.offset[1], c.texelY, 1e-4) << c.name;
        for (int axis = 0; axis < 2; ++axis) {
            EXPECT_EQ(grid.lowTexel[axis], c.low[axis]) << c.name << ", axis " << axis;
            EXPECT_EQ(grid.highTexel[axis], c.high[axis]) << c.name << ", axis " << axis;
        }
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

// The blur texture holds the whole source; behind a stereo pair's views
// lies its left eye's part, behind a quilt a view the grid does not place.
TEST(BlurGrid, TheRegionBehindEachLayoutIsTheWholeTextureOrTheLeftEye)
{
    struct Case {
        int format;
        bool whole;
        bool drawn;
        float region[4];
    };
    const Case cases[] = {
        {Plain2D, true, true, {0, 0, 1, 1}},
        {Anaglyph, true, true, {0, 0, 1, 1}},
        {ColorDepth, true, true, {0, 0, 1, 1}},
        {Unspecified, true, true, {0, 0, 1, 1}},
        {SideBySide, false, true, {0, 0, 0.5f, 1}},
        {SideBySideHalf, false, true, {0, 0, 0.5f, 1}},
        {StereoPair, false, true, {0.5f, 0, 0.5f, 1}},
        {FreeView, false, true, {0, 0, 0.5f, 0.5f}},
        {FreeViewLrl, false, true, {0, 0, 1.0f / 3, 1}},
        {TopBottom, false, true, {0, 0, 1, 0.5f}},
        {TopBottomHalf, false, true, {0, 0, 1, 0.5f}},
        {Quilt, false, false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blurCoversWholeTexture(c.format), c.whole) << "format " << c.format;
        float region[4] = {-1, -1, -1, -1};
        ASSERT_EQ(blurRegionOf(c.format, region), c.drawn) << "format " << c.format;
        if (!c.drawn) continue;
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(region[i], c.region[i]) << "format " << c.format << ", " << i;
    }
}

}  // namespace
