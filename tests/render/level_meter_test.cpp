#include "render/level_meter.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(LevelMeter, RisesFastAndFallsSlowly)
{
    LevelBars values{};
    LevelBars targets{};
    values[1] = 1.0f;   // falls toward 0
    targets[0] = 1.0f;  // rises toward 1
    advanceLevelBars(values, targets, 0.05, true);
    EXPECT_NEAR(values[0], 1.0 - std::exp(-30.0 * 0.05), 1e-6);
    EXPECT_NEAR(values[1], std::exp(-12.0 * 0.05), 1e-6);
    // The rise covers more of its distance than the fall in the same frame.
    EXPECT_GT(values[0], 1.0f - values[1]);
    EXPECT_FLOAT_EQ(values[2], 0.0f);
}

TEST(LevelMeter, NoTimeMeansNoChangeAndHiddenBarsDropToZero)
{
    LevelBars values{};
    values.fill(0.4f);
    LevelBars targets{};
    targets.fill(0.9f);
    advanceLevelBars(values, targets, 0.0, true);
    EXPECT_FLOAT_EQ(values[7], 0.4f);
    advanceLevelBars(values, targets, 0.1, false);
    for (float v : values) EXPECT_FLOAT_EQ(v, 0.0f);
}
