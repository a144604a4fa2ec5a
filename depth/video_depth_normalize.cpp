/*
 * Holds the arithmetic that paces video depth work and turns raw float depth into 16-bit levels.
 * For a map, depthPercentiles finds its low and high ends, followDepthRange blends them into a
 * running range, and quantizeDepth scales the values to the range it is given. Comparing two scene
 * signatures with signaturesDiffer yields the cut flag that lets the range jump instead of drift.
 * The only state carried between maps is the caller's DepthRange and stored signature.
 */
#include "depth/video_depth_normalize.h"

#include <algorithm>
#include <cmath>

uint32_t videoDepthCpuBudget(unsigned processors)
{
    // An unknown count of 0 also lands here, so the result is at least 1; 12 processors give 3.
    if (processors < 4) return 1;
    if (processors > 19) return 4;
    return processors / 4;
}

std::chrono::nanoseconds videoDepthPeriod(double targetMapsPerSecond)
{
    // NaN fails this test too and means no pacing. A target of 30 gives 33,333,333 ns.
    if (!(targetMapsPerSecond > 0)) return std::chrono::nanoseconds(0);
    // A vanishing target would overflow the clock: a day is as good as forever.
    const double nanoseconds = std::min(1e9 / targetMapsPerSecond, 86400e9);
    return std::chrono::nanoseconds(int64_t(nanoseconds));
}

std::vector<float> sceneSignature(const uint8_t* rgba, int32_t width, int32_t height)
{
    std::vector<float> samples;
    samples.reserve(sceneSignatureSize);
    const int64_t w = width, h = height;
    for (int64_t i = 0; i < sceneSignatureRows; ++i) {
        // Samples the middle of each grid cell: with 1080 rows the first two are 30 and 90. The
        // 64-bit operands keep the products from overflowing, and the rows must be packed without
        // gaps.
        const int64_t y = std::min(h - 1, (i * h + h / 2) / sceneSignatureRows);
        for (int64_t j = 0; j < sceneSignatureColumns; ++j) {
            const int64_t x = std::min(w - 1, (j * w + w / 2) / sceneSignatureColumns);
            const uint8_t* p = rgba + (y * w + x) * 4;
            samples.push_back((0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]) / 255.0f);
        }
    }
    return samples;
}

bool signaturesDiffer(const std::vector<float>& stored, const std::vector<float>& fresh)
{
    // An empty stored signature therefore counts as a cut, as does a wrong-sized fresh one.
    if (stored.size() != sceneSignatureSize || fresh.size() != sceneSignatureSize) return true;
    double total = 0;
    for (size_t i = 0; i < sceneSignatureSize; ++i) total += std::fabs(double(fresh[i]) - double(stored[i]));
    return total / double(sceneSignatureSize) > 0.16;
}

bool depthPercentiles(const std::vector<float>& values, float& low, float& high)
{
    const size_t count = values.size();
    // 307,200 values give a stride of 9 and at most 34,134 samples, which bounds the selection
    // cost for large maps.
    const size_t stride = count > 65535 ? count / 32768 : 1;
    std::vector<float> samples;
    samples.reserve(count / stride + 1);
    for (size_t i = 0; i < count; i += stride) {
        if (std::isfinite(values[i])) samples.push_back(values[i]);
    }
    if (samples.empty()) return false;
    const size_t last = samples.size() - 1;
    // With 1000 finite samples `last` is 999, so the ranks are 19 and 979. With one or two samples
    // both ranks are 0 and low equals high.
    const size_t lowRank = size_t(std::floor(double(last) * 0.02));
    const size_t highRank = size_t(std::floor(double(last) * 0.98));
    std::nth_element(samples.begin(), samples.begin() + lowRank, samples.end());
    low = samples[lowRank];
    // Everything after the low rank is no smaller, so the second selection
    // needs only those values.
    if (highRank > lowRank) std::nth_element(samples.begin() + lowRank + 1, samples.begin() + highRank, samples.end());
    high = samples[highRank];
    return true;
}

void followDepthRange(DepthRange& range, float low, float high, bool cut)
{
    if (cut || !range.valid) {
        range.low = low;
        range.high = high;
        range.valid = true;
        return;
    }
    // A low end of 0 with a new percentile of 8 moves to 2; after four such maps about a third of
    // the gap is left.
    range.low += 0.25f * (low - range.low);
    range.high += 0.25f * (high - range.high);
}

namespace {

// [1 2 1] / 4 over `count` values `step` apart, the edge value standing in for
// the missing neighbour.
void smoothLine(const float* in, float* out, size_t count, size_t step)
{
    for (size_t i = 0; i < count; ++i) {
        const float centre = in[i * step];
        const float before = i > 0 ? in[(i - 1) * step] : centre;
        // Repeating the edge value keeps the weights summing to 1: for the values 0 and 4 the
        // first result is (0 + 0 + 4) / 4 = 1.
        const float after = i + 1 < count ? in[(i + 1) * step] : centre;
        out[i * step] = (before + 2.0f * centre + after) * 0.25f;
    }
}

}  // namespace

std::vector<uint16_t> quantizeDepth(const std::vector<float>& values, int32_t width, int32_t height, float low,
                                    float high)
{
    const size_t w = size_t(std::max(width, 0)), h = size_t(std::max(height, 0));
    const size_t count = std::min(values.size(), w * h);
    // The minimum span avoids dividing by zero when a flat map makes low and high equal.
    const float span = std::max(high - low, 1.1920929e-7f);  // 2^-23
    std::vector<float> normalised(count);
    for (size_t i = 0; i < count; ++i) {
        const float v = std::isfinite(values[i]) ? (values[i] - low) / span : 0.0f;
        // Written so that a NaN (from an overflowing difference) becomes 0.
        normalised[i] = v > 0 ? std::min(v, 1.0f) : 0.0f;
    }
    if (w > 1 && h > 1 && count == w * h) {
        // Both passes need separate output, since smoothLine still reads the previous input value
        // after writing its result.
        std::vector<float> rows(count), both(count);
        for (size_t y = 0; y < h; ++y) smoothLine(&normalised[y * w], &rows[y * w], w, 1);
        for (size_t x = 0; x < w; ++x) smoothLine(&rows[x], &both[x], h, w);
        // A lone 1 amid zeros becomes 0.5 after the rows and 0.25 after the columns, then 0.625
        // when mixed, so fine detail is softened but not lost.
        for (size_t i = 0; i < count; ++i) normalised[i] = 0.5f * (both[i] + normalised[i]);
    }
    std::vector<uint16_t> levels(count);
    for (size_t i = 0; i < count; ++i) {
        const float v = normalised[i];
        levels[i] = !(v > 0) ? 0 : v > 1 ? 65535 : uint16_t(std::lround(v * 65535.0f));
    }
    return levels;
}
