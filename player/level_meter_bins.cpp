// Level meter bins of the queued sound.
#include "player/level_meter_bins.h"

#include <algorithm>
#include <cmath>

namespace {

// Division and remainder rounding towards minus infinity, so that a media
// time slightly below 0 still falls into whole 480-frame bins.
int64_t floorDiv(int64_t value, int64_t divisor)
{
    // C++ division rounds towards 0, so only a negative value with a remainder is corrected: -1 /
    // 480 gives 0 and becomes -1, while -480 gives -1 exactly and stays.
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

void addToLevelBins(std::deque<LevelBin>& bins, int64_t firstFrame, const float* samples, int64_t frames)
{
    int64_t i = 0;
    while (i < frames) {
        const int64_t frame = firstFrame + i;
        const int64_t index = floorDiv(frame, kLevelBinFrames);
        // Cuts the run at the bin's end: a block starting at frame 470 first puts 10 frames into
        // bin 0, then goes on with bin 1.
        const int64_t run = std::min(frames - i, kLevelBinFrames - (frame - index * kLevelBinFrames));
        if (bins.empty() || bins.back().index < index) {
            bins.push_back({index, 0, 0});
        } else if (bins.back().index > index) {
            bins.clear();
            bins.push_back({index, 0, 0});
        }
        LevelBin& bin = bins.back();
        const float* values = samples + i * 2;
        for (int64_t k = 0; k < run * 2; ++k) {
            const double value = values[k];
            // A NaN or infinite sample adds nothing but is still counted below, so it weighs as
            // silence.
            if (std::isfinite(value)) bin.sumSquares += value * value;
        }
        bin.samples += static_cast<int32_t>(run * 2);
        while (bins.size() > kMaxLevelBins) bins.pop_front();
        i += run;
    }
}

std::array<float, kLevelCount> levelsFromBins(const std::deque<LevelBin>& bins, double clock, double volume)
{
    std::array<float, kLevelCount> levels{};
    // Written as a negation so that a NaN clock also gives silence.
    if (!(clock >= 0.0)) return levels;
    const int64_t base = static_cast<int64_t>(std::floor(clock * 100.0));
    for (const LevelBin& bin : bins) {
        // A clock of 1.0 gives base 100: bins 60 to 99 pass and land on levels 0 to 39.
        if (bin.index < base - kLevelCount || bin.index >= base) continue;
        if (bin.samples <= 0) continue;
        const double level = std::sqrt(bin.sumSquares / bin.samples) * volume * 2.5;
        levels[static_cast<std::size_t>(bin.index - (base - kLevelCount))] =
            std::clamp(static_cast<float>(level), 0.0f, 1.0f);
    }
    return levels;
}
