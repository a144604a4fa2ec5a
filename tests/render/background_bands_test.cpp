// The pixels an opaque picture certainly covers, and the bands around them
// that the blurred background is drawn into.
#include "render/background_bands.h"

#include <gtest/gtest.h>

namespace {

struct CoverCase {
    const char* name;
    ContentPlacement placement;
    bool covers;
    PixelRect covered;
};

TEST(CoveredPixels, TheQuadLessAPixelOnEachSide)
{
    const CoverCase cases[] = {
        // 16:9 in a square window: rows 175..624 are drawn.
        {"letterboxed", {800, 800, 1, 16.0f / 9, 0, 0, 1}, true, {1, 176, 798, 448}},
        // 4:3 in a 16:9 window: columns 160..1119 of 1280 x 720.
        {"pillarboxed", {1280, 720, 16.0f / 9, 4.0f / 3, 0, 0, 1}, true, {161, 1, 958, 718}},
        // Half size, moved right 100 and down 50: columns 300..699, rows 337..562.
        {"zoomed out and panned", {800, 800, 1, 16.0f / 9, 100, 50, 0.5f}, true, {301, 339, 398, 222}},
        // Zoomed past the window: the whole window is covered.
        {"zoomed in", {800, 800, 1, 16.0f / 9, 0, 0, 4}, true, {0, 0, 800, 800}},
        // A quad edge at a half pixel is kept out too.
        {"half-pixel edges", {801, 801, 1, 1, 0, 0, 0.5f}, true, {202, 202, 397, 397}},
        {"panned out of the window", {800, 800, 1, 1, 2000, 0, 1}, false, {}},
        {"too small to cover a pixel", {800, 800, 1, 1, 0, 0, 0.002f}, false, {}},
        {"no size", {0, 800, 1, 1, 0, 0, 1}, false, {}},
        {"no aspect", {800, 800, 1, 0, 0, 0, 1}, false, {}},
    };
    for (const CoverCase& c : cases) {
        PixelRect covered;
        EXPECT_EQ(coveredPixels(c.placement, covered), c.covers) << c.name;
        EXPECT_EQ(covered, c.covered) << c.name << ": " << covered.x << "," << covered.y << " " << covered.width
                                      << "x" << covered.height;
    }
}

// Every pixel of the target lies in exactly one band or in the covered part.
void expectTiled(const PixelRect& covered, int width, int height, const char* name)
{
    const Bands bands = bandsAround(covered, width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int hits = x >= covered.x && x < covered.x + covered.width && y >= covered.y &&
                       y < covered.y + covered.height;
            for (int i = 0; i < bands.count; ++i) {
                const PixelRect& b = bands.rects[i];
                hits += x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
            }
            ASSERT_EQ(hits, 1) << name << " at " << x << "," << y;
        }
    }
}

TEST(BandsAround, TileTheTargetAroundTheCoveredPart)
{
    expectTiled({1, 176, 798, 448}, 800, 800, "letterbox");
    expectTiled({161, 1, 958, 718}, 1280, 720, "pillarbox");
    expectTiled({301, 339, 398, 222}, 800, 800, "off centre");
    expectTiled({0, 0, 800, 800}, 800, 800, "all covered");
    expectTiled({0, 10, 50, 20}, 50, 40, "touching the left and right edges");
}

TEST(BandsAround, LeavesOutEmptyBands)
{
    EXPECT_EQ(bandsAround({0, 0, 800, 800}, 800, 800).count, 0);
    const Bands letterbox = bandsAround({0, 176, 800, 448}, 800, 800);
    ASSERT_EQ(letterbox.count, 2);
    EXPECT_EQ(letterbox.rects[0], (PixelRect{0, 0, 800, 176}));
    EXPECT_EQ(letterbox.rects[1], (PixelRect{0, 624, 800, 176}));
}

}  // namespace
