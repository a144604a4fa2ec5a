// The level meter: queued sound summed into 10 ms bins, and the 40 levels
// before the clock.
#include "player/level_meter_bins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Sound is interleaved stereo, so each frame adds two values. That is why the sample counts
// expected below are twice the frame counts: a full bin of 480 frames holds 960 samples.
std::vector<float> constantSound(int64_t frames, float value)
{
    return std::vector<float>(static_cast<size_t>(frames) * 2, value);
}

}  // namespace

TEST(LevelMeterBins, SoundIsSplitIntoRunsAtBinEdges)
{
    // Bins are 480 frames long and numbered from frame 0. 1000 frames from 480 fill bins 1 and 2
    // and leave 40 frames, or 80 samples, for bin 3. Frames -10 to -1 must round down into bin -1;
    // division that truncates would put them in bin 0.
    const struct {
        int64_t firstFrame, frames;
        std::vector<std::pair<int64_t, int32_t>> bins;  // index, samples
    } cases[] = {
        {0, 480, {{0, 960}}},
        {0, 100, {{0, 200}}},
        {470, 20, {{0, 20}, {1, 20}}},
        {480, 1000, {{1, 960}, {2, 960}, {3, 80}}},
        {-10, 20, {{-1, 20}, {0, 20}}},  // just before 0 still falls into whole bins
        {48000 * 100 + 1, 479, {{10000, 958}}},
    };
    for (const auto& c : cases) {
        std::deque<LevelBin> bins;
        const auto sound = constantSound(c.frames, 0.5f);
        addToLevelBins(bins, c.firstFrame, sound.data(), c.frames);
        ASSERT_EQ(bins.size(), c.bins.size()) << c.firstFrame;
        for (size_t i = 0; i < bins.size(); ++i) {
            EXPECT_EQ(bins[i].index, c.bins[i].first) << c.firstFrame;
            EXPECT_EQ(bins[i].samples, c.bins[i].second) << c.firstFrame;
            // 0.5 squared is exactly 0.25 in binary, so the sum carries no rounding error, however
            // the run was split.
            EXPECT_DOUBLE_EQ(bins[i].sumSquares, 0.25 * c.bins[i].second) << c.firstFrame;
        }
    }
}

TEST(LevelMeterBins, ChunksFillTheNewestBinAndTimeGoingBackStartsAfresh)
{
    std::deque<LevelBin> bins;
    const auto sound = constantSound(300, 1.0f);
    addToLevelBins(bins, 0, sound.data(), 300);
    addToLevelBins(bins, 300, sound.data(), 300);  // 180 into bin 0, 120 into bin 1
    ASSERT_EQ(bins.size(), 2u);
    EXPECT_EQ(bins[0].samples, 960);
    EXPECT_EQ(bins[1].samples, 240);
    addToLevelBins(bins, 48000, sound.data(), 10);  // a jump forward keeps the older bins
    EXPECT_EQ(bins.size(), 3u);
    // Frame 4800 is bin 10, behind the newest bin, 100. Bins stay in rising order, so going back
    // drops all three instead of inserting among them.
    addToLevelBins(bins, 4800, sound.data(), 10);  // back in time: only the new bin stays
    ASSERT_EQ(bins.size(), 1u);
    EXPECT_EQ(bins[0].index, 10);
    EXPECT_EQ(bins[0].samples, 20);
}

TEST(LevelMeterBins, AtMostAThousandBinsAreKept)
{
    std::deque<LevelBin> bins;
    const auto sound = constantSound(48000, 0.1f);
    // Twelve seconds at 100 bins each make bins 0 to 1199. The limit drops the oldest 200 from the
    // front, which leaves 200 to 1199.
    for (int second = 0; second < 12; ++second) addToLevelBins(bins, second * 48000, sound.data(), 48000);
    ASSERT_EQ(bins.size(), kMaxLevelBins);
    EXPECT_EQ(bins.front().index, 200);
    EXPECT_EQ(bins.back().index, 1199);
}

TEST(LevelMeterBins, ValuesThatAreNotFiniteAreSkippedButCounted)
{
    std::deque<LevelBin> bins;
    // Two stereo frames with one bad value in each. Only the two 0.5 values reach the sum, 0.25 +
    // 0.25, yet all four samples count, so a bad value weighs on the RMS like silence.
    std::vector<float> sound{0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f};
    addToLevelBins(bins, 0, sound.data(), 2);
    ASSERT_EQ(bins.size(), 1u);
    EXPECT_DOUBLE_EQ(bins[0].sumSquares, 0.5);
    EXPECT_EQ(bins[0].samples, 4);
}

TEST(LevelMeterBins, TheFortyLevelsEndJustBeforeTheClock)
{
    std::deque<LevelBin> bins;
    // Bins 100..149 (1.00 s .. 1.50 s), RMS 0.2 each, and a quiet one at 120.
    for (int64_t index = 100; index < 150; ++index) {
        const float value = index == 120 ? 0.0f : 0.2f;
        const auto sound = constantSound(480, value);
        addToLevelBins(bins, index * 480, sound.data(), 480);
    }
    // Level k belongs to bin base - 40 + k, and the bin holding the clock is left out. The third
    // argument is a gain, applied along with the fixed factor 2.5.
    const auto levels = levelsFromBins(bins, 1.405, 1.0);  // base 140: bins 100..139
    for (int k = 0; k < kLevelCount; ++k) {
        const float expected = (100 + k == 120) ? 0.0f : 0.5f;  // 0.2 x 2.5
        EXPECT_NEAR(levels[static_cast<size_t>(k)], expected, 1e-6) << k;
    }
    const auto later = levelsFromBins(bins, 1.6, 0.5);  // base 160: bins 120..159, 150.. missing
    EXPECT_FLOAT_EQ(later[0], 0.0f);
    // Bin 121 gives 0.2 x 2.5 x 0.5 = 0.25. Index 29 is bin 149, the last one stored, and from
    // index 30 on a missing bin reads as 0.
    EXPECT_NEAR(later[1], 0.25f, 1e-6);
    EXPECT_NEAR(later[29], 0.25f, 1e-6);
    EXPECT_FLOAT_EQ(later[30], 0.0f);
    EXPECT_FLOAT_EQ(later[39], 0.0f);
    // Loud sound is clamped to 1; a negative clock gives zeros.
    const auto loud = levelsFromBins(bins, 1.405, 7.0);
    EXPECT_FLOAT_EQ(loud[0], 1.0f);
    for (float v : levelsFromBins(bins, -1.0, 1.0)) EXPECT_FLOAT_EQ(v, 0.0f);
    // At 0.2 s the base is 20, so all 40 levels fall before bin 100, the oldest stored.
    for (float v : levelsFromBins(bins, 0.2, 1.0)) EXPECT_FLOAT_EQ(v, 0.0f);
}
