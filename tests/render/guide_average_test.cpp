// The guide of the photo depth upscale reduced to the depth map's grid: each
// depth texel's box average of the guide pixels it covers, packed with its
// depth level, for whole and fractional size ratios, guides smaller than the
// depth map, padded rows, and any split into threads.
#include "render/guide_average.h"

#include "tests/render/rgba8_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Picture = Rgba8Picture;

// The guide pixel (x, y): red counts columns, green rows, blue both.
Texel ramp(int x, int y)
{
    return {static_cast<uint8_t>(10 * x), static_cast<uint8_t>(20 * y), static_cast<uint8_t>(10 * x + 20 * y), 255};
}

Picture rampGuide(int w, int h, size_t padding = 0)
{
    Picture p(w, h, padding);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) p.set(x, y, ramp(x, y));
    }
    return p;
}

// A depth map whose red channel (the depth level) differs from its green,
// blue and alpha, so a wrong channel shows.
Picture depthMap(int w, int h, size_t padding = 0)
{
    Picture p(w, h, padding);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) p.set(x, y, {static_cast<uint8_t>(100 + 7 * x + 3 * y), 1, 2, 3});
    }
    return p;
}

std::vector<Texel> pack(const Picture& guide, const Picture& depth, int threads = 1)
{
    std::vector<uint8_t> out(static_cast<size_t>(depth.width * depth.height) * 4, 0x55);
    packGuideWithDepth(guide.view(), depth.view(), out.data(), threads);
    std::vector<Texel> texels(static_cast<size_t>(depth.width * depth.height));
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = {out[i * 4], out[i * 4 + 1], out[i * 4 + 2], out[i * 4 + 3]};
    return texels;
}

std::string show(const Texel& t)
{
    return "(" + std::to_string(t[0]) + "," + std::to_string(t[1]) + "," + std::to_string(t[2]) + "," +
           std::to_string(t[3]) + ")";
}

TEST(GuideSpan, CoversTheGuideWithoutGapsAndNeverEmpty)
{
    struct Case {
        int depthSide, guideSide;
        std::vector<std::pair<int, int>> spans;  // [first, end) of each texel
    };
    const Case cases[] = {
        {2, 6, {{0, 3}, {3, 6}}},                  // a whole ratio
        {2, 5, {{0, 2}, {2, 5}}},                  // 2.5 pixels a texel
        {3, 7, {{0, 2}, {2, 4}, {4, 7}}},          // 2.33 pixels a texel
        {4, 2, {{0, 1}, {0, 1}, {1, 2}, {1, 2}}},  // the guide is the smaller: each pixel twice
        {3, 2, {{0, 1}, {0, 1}, {1, 2}}},
        {1, 1, {{0, 1}}},
        {5, 1, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < c.depthSide; ++i) {
            const GuideSpan span = guideSpanOfTexel(i, c.depthSide, c.guideSide);
            EXPECT_EQ(span.first, c.spans[static_cast<size_t>(i)].first)
                << "texel " << i << " of " << c.depthSide << " on " << c.guideSide;
            EXPECT_EQ(span.end, c.spans[static_cast<size_t>(i)].second)
                << "texel " << i << " of " << c.depthSide << " on " << c.guideSide;
        }
    }
    // A photo's guide on a model-sized map: the spans tile the guide exactly.
    int next = 0;
    for (int i = 0; i < 560; ++i) {
        const GuideSpan span = guideSpanOfTexel(i, 560, 4000);
        ASSERT_EQ(span.first, next) << "texel " << i;
        ASSERT_GE(span.end - span.first, 7);
        ASSERT_LE(span.end - span.first, 8);
        next = span.end;
    }
    EXPECT_EQ(next, 4000);
}

TEST(PackGuideWithDepth, EachTexelHoldsTheAverageOfItsGuidePixelsAndItsDepth)
{
    struct Case {
        const char* name;
        int guideWidth, guideHeight, depthWidth, depthHeight;
        std::vector<Texel> want;  // depth texels row by row
    };
    // The ramp guide's averages: red is 10 x the mean column of the span,
    // green 20 x the mean row, blue their sum; alpha the depth level
    // 100 + 7x + 3y of the texel.
    const Case cases[] = {
        {"2 x 2 pixels a texel", 4, 4, 2, 2,
         {{5, 10, 15, 100}, {25, 10, 35, 107}, {5, 50, 55, 103}, {25, 50, 75, 110}}},
        // Columns [0, 2) and [2, 5) (means 0.5 and 3), rows [0, 1) and [1, 3)
        // (means 0 and 1.5).
        {"2.5 x 1.5 pixels a texel", 5, 3, 2, 2,
         {{5, 0, 5, 100}, {30, 0, 30, 107}, {5, 30, 35, 103}, {30, 30, 60, 110}}},
        // Columns [0, 2), [2, 4), [4, 7): means 0.5, 2.5, 5; one row.
        {"7 pixels over 3 texels", 7, 1, 3, 1, {{5, 0, 5, 100}, {25, 0, 25, 107}, {50, 0, 50, 114}}},
        // Guide 2 x 1 under a 4 x 2 map: every texel takes the pixel it starts in.
        {"guide smaller than the map", 2, 1, 4, 2,
         {{0, 0, 0, 100}, {0, 0, 0, 107}, {10, 0, 10, 114}, {10, 0, 10, 121},
          {0, 0, 0, 103}, {0, 0, 0, 110}, {10, 0, 10, 117}, {10, 0, 10, 124}}},
        {"one pixel, one texel", 1, 1, 1, 1, {{0, 0, 0, 100}}},
    };
    for (const Case& c : cases) {
        for (const size_t padding : {size_t{0}, size_t{12}}) {
            SCOPED_TRACE(std::string(c.name) + ", row padding " + std::to_string(padding));
            const std::vector<Texel> got =
                pack(rampGuide(c.guideWidth, c.guideHeight, padding), depthMap(c.depthWidth, c.depthHeight, padding));
            ASSERT_EQ(got.size(), c.want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i], c.want[i]) << "texel " << i << ": " << show(got[i]) << ", want " << show(c.want[i]);
            }
        }
    }
}

TEST(PackGuideWithDepth, RoundsToTheNearestLevelAndDoesNotOverflowOnALargeSpan)
{
    // Three texels of 2, 2 and 3 pixels: red means 1.5, 1 and 1.33, green
    // 0.5, 0 and 1.67 (halves round up).
    Picture mixed(7, 1);
    const uint8_t reds[7] = {1, 2, 1, 1, 1, 1, 2};
    const uint8_t greens[7] = {0, 1, 0, 0, 1, 2, 2};
    for (int x = 0; x < 7; ++x) mixed.set(x, 0, {reds[x], greens[x], 0, 0});
    ASSERT_EQ(guideSpanOfTexel(2, 3, 7).first, 4) << "the fixture's spans";
    const std::vector<Texel> rounded = pack(mixed, depthMap(3, 1));
    const Texel want[3] = {{2, 1, 0, 100}, {1, 0, 0, 107}, {1, 2, 0, 114}};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rounded[i], want[i]) << "texel " << i << ": " << show(rounded[i]);

    // One texel over a 600 x 500 guide: sums of 300 000 pixels of 255.
    Picture guide(600, 500);
    for (int y = 0; y < 500; ++y) {
        for (int x = 0; x < 600; ++x) guide.set(x, y, {255, 255, 128, 255});
    }
    const std::vector<Texel> got = pack(guide, depthMap(1, 1));
    EXPECT_EQ(got[0], (Texel{255, 255, 128, 100})) << show(got[0]);
}

TEST(PackGuideWithDepth, AnySplitIntoThreadsGivesTheSameTexels)
{
    // A busy guide, 3.36 x 2.56 pixels a texel, padded rows.
    Picture guide(37, 23, 8);
    unsigned seed = 7;
    for (int y = 0; y < guide.height; ++y) {
        for (int x = 0; x < guide.width; ++x) {
            Texel t{};
            for (uint8_t& v : t) {
                seed = seed * 1103515245u + 12345u;
                v = static_cast<uint8_t>(seed >> 16);
            }
            guide.set(x, y, t);
        }
    }
    const Picture depth = depthMap(11, 9, 4);
    const std::vector<Texel> alone = pack(guide, depth, 1);
    for (const int threads : {2, 3, 8, 9, 64, 0, -1}) {
        EXPECT_EQ(pack(guide, depth, threads), alone) << threads << " threads";
    }

    // A band split by hand: the rows of each band are written, no others.
    std::vector<uint8_t> out(static_cast<size_t>(11 * 9) * 4, 0x55);
    packGuideWithDepthRows(guide.view(), depth.view(), out.data(), 2, 5);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 11; ++x) {
            const size_t i = static_cast<size_t>(y * 11 + x);
            const Texel t{out[i * 4], out[i * 4 + 1], out[i * 4 + 2], out[i * 4 + 3]};
            if (y >= 2 && y < 5) {
                EXPECT_EQ(t, alone[i]) << x << "," << y;
            } else {
                EXPECT_EQ(t, (Texel{0x55, 0x55, 0x55, 0x55})) << x << "," << y << " outside the band";
            }
        }
    }
}

}  // namespace
