// The depth picture at model resolution: normalisation of raw model outputs,
// the interpolated weighted median, and the edge-aware cleaning that keeps
// depth edges on colour edges.
#include "depth/depth_refine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(NormaliseDepthValues, MapsTheRangeOfFiniteValuesOntoZeroToOne)
{
    struct Case {
        const char* name;
        std::vector<float> in;
        std::vector<float> want;
    };
    const Case cases[] = {
        {"smallest to 0, largest to 1", {2.0f, 4.0f, 3.0f, 6.0f}, {0.0f, 0.5f, 0.25f, 1.0f}},
        {"negative outputs", {-10.0f, 0.0f, 10.0f}, {0.0f, 0.5f, 1.0f}},
        {"all equal: range 2^-23, everything 0", {7.5f, 7.5f, 7.5f}, {0.0f, 0.0f, 0.0f}},
        {"NaN and infinities count as the smallest", {1.0f, nan, 3.0f, inf, -inf}, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f}},
        {"nothing finite", {nan, inf}, {0.0f, 0.0f}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<float> got = normaliseDepthValues(c.in);
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.name << " at " << i;
    }
}

TEST(GuideSampleIndex, SamplesThePixelUnderEachGridCentreClampedIntoThePicture)
{
    struct Case {
        int index, grid, picture, want;
    };
    const Case cases[] = {
        {0, 4, 8, 1},     // (0.5) * 2 = 1
        {3, 4, 8, 7},     // (3.5) * 2 = 7
        {0, 4, 2, 0},     // 0.25 truncates to 0
        {3, 4, 2, 1},     // 1.75 truncates to 1
        {0, 3, 100, 16},  // 16.67
        {2, 3, 100, 83},  // 83.3
        {5, 3, 100, 99},  // past the grid: clamped
        {-4, 3, 100, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guideSampleIndex(c.index, c.grid, c.picture), c.want)
            << c.index << " of " << c.grid << " over " << c.picture;
    }
}

// 25 pairs from a short list, the rest padded with weight-0 pairs of `pad`.
double median(std::vector<std::pair<double, double>> pairs, double pad = 0.0)
{
    std::array<double, 25> values{}, weights{};
    for (size_t i = 0; i < 25; ++i) {
        values[i] = i < pairs.size() ? pairs[i].first : pad;
        weights[i] = i < pairs.size() ? pairs[i].second : 0.0;
    }
    return weightedMedian25(values, weights);
}

TEST(WeightedMedian25, InterpolatesInsideThePairThatCrossesHalfTheWeight)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> pairs;
        double pad;
        double want;
    };
    const Case cases[] = {
        // Sorted 0, 1, 2 with weight 1 each: half 1.5 falls halfway into the
        // pair of 1, interpolated from the value before it.
        {"three equal weights", {{2, 1}, {0, 1}, {1, 1}}, 5.0, 0.5},
        // Only 0.9 carries weight: half of it is reached halfway into it,
        // counted from the value sorted before it (0.3).
        {"one pair holds all the weight", {{0.3, 0}, {0.9, 10}, {0.1, 0}}, 0.0, 0.6},
        {"first pair reaches half on its own: its own value", {{0.2, 3}, {0.8, 1}}, 1.0, 0.2},
        // Half of 4 = 2; pair 0.2 brings 1, pair 0.6 brings 2 more: t = 0.5.
        {"interpolation between neighbours", {{0.6, 2}, {0.2, 1}, {0.9, 1}}, 1.0, 0.4},
        {"all weights zero: the smallest value", {{0.7, 0}, {0.4, 0}}, 0.9, 0.4},
    };
    for (const Case& c : cases) EXPECT_NEAR(median(c.pairs, c.pad), c.want, 1e-12) << c.name;

    std::array<double, 25> values{}, weights{};
    for (size_t i = 0; i < 25; ++i) {
        values[i] = static_cast<double>(24 - i) / 24.0;
        weights[i] = 1.0;
    }
    // 25 equal weights: half 12.5 lies halfway into the 13th value (12 / 24).
    EXPECT_NEAR(weightedMedian25(values, weights), (11.0 + 0.5) / 24.0, 1e-12);
    for (size_t i = 1; i < 25; ++i) EXPECT_LE(values[i - 1], values[i]) << "values come back sorted";
}

TEST(DepthLevel, ClampsAndRoundsHalvesAwayFromZero)
{
    EXPECT_EQ(depthLevel(-0.1), 0);
    EXPECT_EQ(depthLevel(std::nan("")), 0);
    EXPECT_EQ(depthLevel(0.0), 0);
    EXPECT_EQ(depthLevel(0.49 / 255.0), 0);
    EXPECT_EQ(depthLevel(0.4), 102);
    EXPECT_EQ(depthLevel(0.5), 128);  // 127.5
    EXPECT_EQ(depthLevel(1.0), 255);
    EXPECT_EQ(depthLevel(1.5), 255);
}

// A width x height grid: depth and colour given per pixel by functions.
struct Grid {
    int width, height;
    std::vector<float> depth;
    std::vector<DepthColour> colours;

    template <typename DepthOf, typename ColourOf>
    Grid(int w, int h, DepthOf depthOf, ColourOf colourOf) : width(w), height(h)
    {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                depth.push_back(depthOf(x, y));
                colours.push_back(colourOf(x, y));
            }
        }
    }
    std::vector<uint8_t> levels() const { return edgeAwareDepthLevels(depth, colours, width, height); }
};

constexpr DepthColour black{0, 0, 0};
constexpr DepthColour white{1, 1, 1};

TEST(EdgeAwareDepthLevels, DepthStepOnAColourEdgeStaysInPlaceAndSharp)
{
    // Near (1) on the left five columns, far (0) on the right, with the colour
    // changing at the same column: no pixel is blurred across the edge.
    const Grid grid(10, 6, [](int x, int) { return x < 5 ? 1.0f : 0.0f; },
                    [](int x, int) { return x < 5 ? white : black; });
    const std::vector<uint8_t> levels = grid.levels();
    ASSERT_EQ(levels.size(), 60u);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(levels[static_cast<size_t>(y * 10 + x)], x < 5 ? 255 : 0) << x << "," << y;
        }
    }
}

TEST(EdgeAwareDepthLevels, LoneOutlierInAFlatColourAreaIsRemoved)
{
    // Wrong depth values in an area of one colour, one in the middle and one
    // in a corner (where clamping repeats the corner in its own window): the
    // median drops both. They also set the range, so 0.4 stays 0.4.
    const Grid grid(7, 7,
                    [](int x, int y) {
                        if (x == 3 && y == 3) return 1.0f;
                        return x == 0 && y == 0 ? 0.0f : 0.4f;
                    },
                    [](int, int) { return DepthColour{0.3f, 0.5f, 0.2f}; });
    const std::vector<uint8_t> levels = grid.levels();
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(levels[i], depthLevel(0.4)) << "pixel " << i;
}

TEST(EdgeAwareDepthLevels, PixelWhoseNeighboursAllDifferInColourStillGetsAValue)
{
    // The centre is white in a black field and its (normalised) depth 1
    // differs from all its neighbours' 0. Their weights are
    // tiny (about e^-104) but not lost: half the total is reached halfway into
    // the centre's own pair, counted from the 0 sorted before it, so the
    // median is 0.5 rather than undefined.
    const Grid grid(5, 5, [](int x, int y) { return x == 2 && y == 2 ? 1.0f : 0.0f; },
                    [](int x, int y) { return x == 2 && y == 2 ? white : black; });
    const std::vector<uint8_t> levels = grid.levels();
    EXPECT_EQ(levels[12], 128);
    EXPECT_EQ(levels[0], 0);
    EXPECT_EQ(levels[7], 0) << "a black neighbour ignores the white centre";
}

TEST(EdgeAwareDepthLevels, EveryRowOfATallMapIsRefinedWhateverBandItFallsIn)
{
    // The rows are shared out over threads in bands. Every row here is the
    // same (columns differ, with a colour edge that moves the median), so
    // every row must come out the same, also the last of an uneven band.
    constexpr int width = 9, height = 97;
    const Grid grid(width, height, [](int x, int) { return x < 4 ? 0.9f : 0.1f + 0.05f * x; },
                    [](int x, int) { return x < 4 ? white : DepthColour{0.2f, 0.3f, 0.4f}; });
    const std::vector<uint8_t> levels = grid.levels();
    ASSERT_EQ(levels.size(), static_cast<size_t>(width * height));
    EXPECT_GT(levels[0], 200) << "near side";
    for (int y = 1; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(levels[static_cast<size_t>(y * width + x)], levels[static_cast<size_t>(x)])
                << "column " << x << " of row " << y;
        }
    }
}

TEST(EdgeAwareDepthLevels, BorderPixelsUseClampedNeighbours)
{
    // A 1 x 1 map: every window sample is the pixel itself.
    EXPECT_EQ(edgeAwareDepthLevels({0.25f}, {white}, 1, 1), std::vector<uint8_t>{depthLevel(0.25)});
    // A single column with a gradient: the top pixel counts several times in
    // its own window, so it stays nearer its own value than the window mean.
    const Grid column(1, 5, [](int, int y) { return y * 0.25f; }, [](int, int) { return white; });
    const std::vector<uint8_t> levels = column.levels();
    ASSERT_EQ(levels.size(), 5u);
    for (size_t i = 1; i < levels.size(); ++i) EXPECT_LT(levels[i - 1], levels[i]) << "order kept at " << i;
    EXPECT_LT(levels[0], depthLevel(0.25));
}

// The levels as the definition reads, pixel by pixel on one thread: the
// weights of the 5 x 5 clamped window, a first weighted median, the weights
// narrowed around it, a second weighted median of the window as it was.
std::vector<uint8_t> definitionLevels(const Grid& g)
{
    std::vector<uint8_t> levels;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const DepthColour& c0 = g.colours[static_cast<size_t>(y * g.width + x)];
            std::array<double, 25> depth{}, weight{};
            size_t k = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx, ++k) {
                    const size_t at = static_cast<size_t>(std::clamp(y + dy, 0, g.height - 1) * g.width +
                                                          std::clamp(x + dx, 0, g.width - 1));
                    const DepthColour& c = g.colours[at];
                    const double dr = c.r - c0.r, dg = c.g - c0.g, db = c.b - c0.b;
                    depth[k] = g.depth[at];
                    weight[k] = std::exp(-static_cast<double>(dx * dx + dy * dy) / 3.645) *
                                std::exp(-(dr * dr + dg * dg + db * db) / 0.0288);
                }
            }
            std::array<double, 25> firstDepth = depth, firstWeight = weight;
            const double first = weightedMedian25(firstDepth, firstWeight);
            for (size_t i = 0; i < 25; ++i) {
                const double d = depth[i] - first;
                weight[i] *= std::exp(-(d * d) / 0.0072);
            }
            levels.push_back(depthLevel(weightedMedian25(depth, weight)));
        }
    }
    return levels;
}

TEST(EdgeAwareDepthLevels, EveryPixelIsTheDefinitionsLevelExactly)
{
    // Noisy depth on a few quantised levels (ties in every window, where the
    // order of equal values decides), and noisy colours on few values (equal
    // colour differences both ways), over sizes that put every pixel near a
    // border or a band's edge. Already normalised: 0 and 1 are in every map.
    for (const auto& [width, height] : {std::pair{23, 17}, std::pair{5, 64}, std::pair{64, 3}, std::pair{2, 2}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        unsigned state = 12345u + static_cast<unsigned>(width * 31 + height);
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        const Grid grid(
            width, height,
            [&](int x, int y) { return x == 0 && y == 0 ? 0.0f : x == 1 && y == 1 ? 1.0f : float(next() % 9) / 8.0f; },
            [&](int, int) { return DepthColour{float(next() % 4) / 3.0f, float(next() % 3) / 2.0f, 0.5f}; });
        EXPECT_EQ(grid.levels(), definitionLevels(grid));
    }
}

TEST(EdgeAwareDepthLevels, RefusesInputsOfTheWrongSize)
{
    EXPECT_TRUE(edgeAwareDepthLevels({0.0f, 1.0f}, {white}, 2, 1).empty());
    EXPECT_TRUE(edgeAwareDepthLevels({0.0f}, {white, black}, 2, 1).empty());
    EXPECT_TRUE(edgeAwareDepthLevels({}, {}, 0, 0).empty());
}

}  // namespace
