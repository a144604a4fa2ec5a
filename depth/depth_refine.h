#pragma once
// The depth picture of a photo at model resolution: the raw model outputs
// normalised to 0..1 and cleaned by an edge-aware weighted median, so that
// depth edges follow the colour edges of the photo before the GPU resamples
// the result to the target size. Pure functions of their inputs.

#include <array>
#include <cstdint>
#include <vector>

struct DepthColour {
    float r = 0, g = 0, b = 0;  // 0..1
};

// (v - lo) / max(hi - lo, 2^-23), clamped to 0..1, with lo and hi the
// smallest and largest finite values; infinite and NaN values become 0, and
// so does everything when no value is finite. Larger outputs become brighter.
std::vector<float> normaliseDepthValues(const std::vector<float>& values);

// The column (or row) of a picture of `pictureSize` pixels that grid position
// `index` of a grid of `gridSize` samples: trunc((index + 0.5) x pictureSize /
// gridSize), clamped into the picture.
int guideSampleIndex(int index, int gridSize, int pictureSize);

// The interpolated weighted median of 25 (value, weight) pairs: sorted by
// value, the point where the cumulative weight reaches half the total,
// interpolated inside the pair that crosses it. The arrays are reordered.
double weightedMedian25(std::array<double, 25>& values, std::array<double, 25>& weights);

// 0 below 0, 255 above 1, else m x 255 rounded (halves away from zero).
uint8_t depthLevel(double m);

// One grey level per pixel of the width x height grid: for each pixel the
// 5 x 5 window around it (clamped at the borders) weighted by distance and by
// colour difference to the centre, a first weighted median, the weights then
// narrowed around it, and a second weighted median. `normalised` and
// `colours` hold width x height entries, row-major; empty when they do not.
std::vector<uint8_t> edgeAwareDepthLevels(const std::vector<float>& normalised, const std::vector<DepthColour>& colours,
                                          int width, int height);
