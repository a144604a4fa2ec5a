#include "depth/depth_refine.h"

#include "common/row_bands.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Smallest range the normalisation divides by (2^-23), so a flat map gives 0.
constexpr float minimumRange = 1.1920929e-7f;

// Denominators of the three Gaussian weights: 2 x 1.35^2 (distance in grid
// pixels), 2 x 0.12^2 (squared colour difference), 2 x 0.06^2 (distance in
// depth from the first median).
constexpr double spatialDenominator = 3.645;
constexpr double colourDenominator = 0.0288;
constexpr double depthDenominator = 0.0072;

constexpr int windowRadius = 2;
constexpr int windowSide = 2 * windowRadius + 1;

// exp(-(dx^2 + dy^2) / 3.645) of the 25 window offsets, dy outer, dx inner.
std::array<double, 25> spatialWeights()
{
    std::array<double, 25> weights{};
    for (int dy = -windowRadius; dy <= windowRadius; ++dy) {
        for (int dx = -windowRadius; dx <= windowRadius; ++dx) {
            weights[static_cast<size_t>((dy + windowRadius) * windowSide + dx + windowRadius)] =
                std::exp(-static_cast<double>(dx * dx + dy * dy) / spatialDenominator);
        }
    }
    return weights;
}

// Stable insertion sort by value, weights moving with their values.
void sortByValue(std::array<double, 25>& values, std::array<double, 25>& weights)
{
    for (size_t i = 1; i < values.size(); ++i) {
        const double v = values[i], w = weights[i];
        size_t j = i;
        for (; j > 0 && values[j - 1] > v; --j) {
            values[j] = values[j - 1];
            weights[j] = weights[j - 1];
        }
        values[j] = v;
        weights[j] = w;
    }
}

// The weighted median of pairs already sorted by value.
double sortedWeightedMedian(const std::array<double, 25>& values, const std::array<double, 25>& weights)
{
    double total = 0;
    for (double w : weights) total += w;
    const double half = 0.5 * total;
    double before = 0;
    double previous = values[0];
    for (size_t i = 0; i < values.size(); ++i) {
        if (half <= before + weights[i]) {
            if (weights[i] <= 0) return previous;
            const double t = std::clamp((half - before) / weights[i], 0.0, 1.0);
            return previous + (values[i] - previous) * t;
        }
        before += weights[i];
        previous = values[i];
    }
    return values.back();
}

// Threads the refinement spreads its rows over, at most.
constexpr int maxRefineThreads = 16;

// exp(-|c - c0|^2 / 0.0288) of a pixel's colour c0 and the colour c of the
// pixel at `at`, the colour factor of its weight.
double colourFactor(const DepthColour& c0, const DepthColour& c)
{
    const double dr = c.r - c0.r, dg = c.g - c0.g, db = c.b - c0.b;
    return std::exp(-(dr * dr + dg * dg + db * db) / colourDenominator);
}

// The window's offsets after the centre in its order (dy outer, dx inner):
// the second half of the 25, whose mirror images are the first half.
constexpr int forwardOffsets = windowSide * windowSide / 2;
constexpr int centre = forwardOffsets;

// The colour factors of each pixel and the 12 offsets after the centre
// (clamped at the borders), rows [firstRow, lastRow), forwardOffsets a pixel.
// The factor is the same both ways between two pixels (each difference only
// changes its sign), so a pixel's factor towards an offset before the
// centre is its neighbour's towards the mirrored one.
void colourFactorRows(const std::vector<DepthColour>& colours, int width, int height, int firstRow, int lastRow,
                      double* factors)
{
    for (int y = firstRow; y < lastRow; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t p = static_cast<size_t>(y) * width + x;
            const DepthColour& c0 = colours[p];
            double* out = factors + p * forwardOffsets;
            for (int k = centre + 1; k < windowSide * windowSide; ++k) {
                const int dy = k / windowSide - windowRadius, dx = k % windowSide - windowRadius;
                const int v = std::clamp(y + dy, 0, height - 1);
                const int u = std::clamp(x + dx, 0, width - 1);
                *out++ = colourFactor(c0, colours[static_cast<size_t>(v) * width + u]);
            }
        }
    }
}

// The grey levels of rows [firstRow, lastRow) into `levels` (the whole grid's).
void refineRows(const std::vector<float>& normalised, const std::vector<DepthColour>& colours,
                const std::vector<double>& factors, int width, int height, int firstRow, int lastRow, uint8_t* levels)
{
    static const std::array<double, 25> spatial = spatialWeights();
    std::array<double, 25> depth{}, weight{}, sortedDepth{}, sortedWeight{};
    for (int y = firstRow; y < lastRow; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t p = static_cast<size_t>(y) * width + x;
            const DepthColour& c0 = colours[p];
            int k = 0;
            for (int dy = -windowRadius; dy <= windowRadius; ++dy) {
                const int v = std::clamp(y + dy, 0, height - 1);
                for (int dx = -windowRadius; dx <= windowRadius; ++dx, ++k) {
                    const int u = std::clamp(x + dx, 0, width - 1);
                    const size_t at = static_cast<size_t>(v) * width + u;
                    double factor;
                    if (k > centre) {
                        factor = factors[p * forwardOffsets + static_cast<size_t>(k - centre - 1)];
                    } else if (k < centre && v == y + dy && u == x + dx) {
                        // The neighbour's factor towards this pixel, the mirrored offset.
                        factor = factors[at * forwardOffsets + static_cast<size_t>(centre - 1 - k)];
                    } else {
                        factor = colourFactor(c0, colours[at]);  // the centre, or a neighbour clamped at a border
                    }
                    depth[static_cast<size_t>(k)] = normalised[at];
                    weight[static_cast<size_t>(k)] = spatial[static_cast<size_t>(k)] * factor;
                }
            }
            // The second median weighs the same values: the stable sort of
            // the first one is their order for it too, so it is not sorted
            // again (the weights then meet in the same order as before).
            sortedDepth = depth;
            sortedWeight = weight;
            sortByValue(sortedDepth, sortedWeight);
            const double first = sortedWeightedMedian(sortedDepth, sortedWeight);
            for (size_t i = 0; i < sortedDepth.size(); ++i) {
                const double d = sortedDepth[i] - first;
                sortedWeight[i] *= std::exp(-(d * d) / depthDenominator);
            }
            const double second = sortedWeightedMedian(sortedDepth, sortedWeight);
            levels[static_cast<size_t>(y) * width + x] = depthLevel(second);
        }
    }
}

}  // namespace

std::vector<float> normaliseDepthValues(const std::vector<float>& values)
{
    float lo = 0, hi = 0;
    bool anyFinite = false;
    for (float v : values) {
        if (!std::isfinite(v)) continue;
        if (!anyFinite) {
            lo = hi = v;
            anyFinite = true;
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const float range = std::max(hi - lo, minimumRange);
    std::vector<float> out(values.size(), 0.0f);
    if (!anyFinite) return out;
    for (size_t i = 0; i < values.size(); ++i) {
        const float v = std::isfinite(values[i]) ? values[i] : lo;
        out[i] = std::clamp((v - lo) / range, 0.0f, 1.0f);
    }
    return out;
}

int guideSampleIndex(int index, int gridSize, int pictureSize)
{
    if (gridSize <= 0 || pictureSize <= 0) return 0;
    const double position = (index + 0.5) * pictureSize / gridSize;
    return std::clamp(static_cast<int>(position), 0, pictureSize - 1);
}

double weightedMedian25(std::array<double, 25>& values, std::array<double, 25>& weights)
{
    sortByValue(values, weights);
    return sortedWeightedMedian(values, weights);
}
uint8_t depthLevel(double m)
{
    if (!(m >= 0)) return 0;  // also NaN
    if (m > 1) return 255;
    return static_cast<uint8_t>(std::lround(m * 255.0));
}

std::vector<uint8_t> edgeAwareDepthLevels(const std::vector<float>& normalised, const std::vector<DepthColour>& colours,
                                          int width, int height)
{
    if (width <= 0 || height <= 0) return {};
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (normalised.size() != count || colours.size() != count) return {};

    std::vector<uint8_t> levels(count);
    // Every pixel depends only on the inputs: bands of rows run on their own
    // threads (two medians of 25 for each of a few hundred thousand pixels
    // would take the better part of a second on one core).
    // Each colour factor is worked out once for both pixels of its pair:
    // first all of them, then the medians, which read their neighbours' too.
    std::vector<double> factors(count * forwardOffsets);
    forEachRowBand(height, maxRefineThreads, [&](int, int first, int last) {
        colourFactorRows(colours, width, height, first, last, factors.data());
    });
    forEachRowBand(height, maxRefineThreads, [&](int, int first, int last) {
        refineRows(normalised, colours, factors, width, height, first, last, levels.data());
    });
    return levels;
}
