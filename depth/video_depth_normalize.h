#pragma once
// The rules of the video depth worker, free of threads and models: its CPU
// budget and pacing, and the steps that turn a raw depth map into a 16-bit
// map whose range is steady from frame to frame but jumps at scene cuts.

#include <chrono>
#include <cstdint>
#include <vector>

// Intra-op threads for the video model on a machine with `processors`
// processors (0 when unknown): 1 below 4, n / 4 up to 19, 4 from 20 on.
uint32_t videoDepthCpuBudget(unsigned processors);

// Time from the start of one inference to the earliest start of the next:
// 1 / target seconds truncated to whole nanoseconds (at most a day), 0 (no
// pacing) for a target of 0 or less.
std::chrono::nanoseconds videoDepthPeriod(double targetMapsPerSecond);

// Scene signature: 32 x 18 BT.709 luma samples (0..1), row by row, on an even
// grid over an RGBA picture of width x height pixels (both at least 1).
inline constexpr int sceneSignatureColumns = 32;
inline constexpr int sceneSignatureRows = 18;
inline constexpr size_t sceneSignatureSize = size_t(sceneSignatureColumns) * sceneSignatureRows;
std::vector<float> sceneSignature(const uint8_t* rgba, int32_t width, int32_t height);

// A new scene when the mean absolute difference of two signatures of
// sceneSignatureSize samples is above 0.16; also when `stored` has another size.
bool signaturesDiffer(const std::vector<float>& stored, const std::vector<float>& fresh);

// The 2nd and 98th percentile (by rank, as selections) of the finite values
// among at most 65,535 samples: every value of a map of up to 65,535 values,
// else every (N / 32768)-th from the first. False when none is finite.
bool depthPercentiles(const std::vector<float>& values, float& low, float& high);

// The steady range: it jumps to the new percentiles at a cut or when it holds
// no value yet, and otherwise moves a quarter of the way towards them.
struct DepthRange {
    float low = 0;
    float high = 1;
    bool valid = false;
};
void followDepthRange(DepthRange& range, float low, float high, bool cut);

// The map normalised to the range (non-finite values count as its low end),
// smoothed with [1 2 1] / 4 along rows and then columns and mixed half and half
// with the unsmoothed map (only when both sides exceed 1), and quantised to
// 0..65535.
std::vector<uint16_t> quantizeDepth(const std::vector<float>& values, int32_t width, int32_t height, float low,
                                    float high);
