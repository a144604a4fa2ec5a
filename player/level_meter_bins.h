#pragma once
// The level meter of audio-only media: the queued sound summed into bins of
// 10 ms by its media time, and the 40 levels of the 0.4 s just before the
// clock. Functions of their inputs only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

// One 10 ms bin of the level meter.
struct LevelBin {
    int64_t index = 0;  // sample frame number / 480
    double sumSquares = 0;
    int32_t samples = 0;
};

inline constexpr int64_t kLevelBinFrames = 480;
inline constexpr std::size_t kMaxLevelBins = 1000;
inline constexpr int kLevelCount = 40;

// Adds `frames` frames of interleaved stereo PCM whose first frame is sample
// frame number `firstFrame` (media time x 48,000). Bins stay in increasing
// order; sound from earlier than the newest bin (the time went back) starts
// the meter afresh; at most kMaxLevelBins bins are kept.
void addToLevelBins(std::deque<LevelBin>& bins, int64_t firstFrame, const float* samples, int64_t frames);

// Level k (0..39) is the bin of hundredth floor(clock x 100) - 40 + k, as
// RMS x volume x 2.5 clamped to 0..1; missing bins and a negative clock give 0.
std::array<float, kLevelCount> levelsFromBins(const std::deque<LevelBin>& bins, double clock, double volume);
