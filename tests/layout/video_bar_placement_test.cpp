/*
 * Checks the geometry of the video bar in two stages. videoBarMetrics turns a size class, window
 * width, UI scale and half-width flag into lengths, and videoBarPlacement turns those lengths and
 * a control id into an offset from the bottom centre. The first test pins the lengths at their
 * limits; the second places controls from one set of lengths and asks controlHit how far their hit
 * areas reach.
 */
#include "layout/control_placement.h"
#include "layout/controls.h"
#include "layout/video_bar_placement.h"

#include <gtest/gtest.h>

namespace {

// Class 1: K 24, M 16, slider length 140, toolbar row offset T 112, so
// B 48, gap 12, volume 67.2; the bar's fixed part V + 4B + 3 gaps is 295.2.
TEST(VideoBarMetrics, SeekLengthFollowsTheWindowWithinItsLimits)
{
    struct Case {
        const char* what;
        float windowWidth, scale;
        bool half;
        float seek;
    };
    // The span is window / scale - 2T, at most 12 slider lengths, halved at half width; the fixed
    // part then comes off. At 4000 px, 3776 is cut to 1680, leaving 1384.8. At 300 px the rest is
    // negative, so B = 48 applies.
    const Case cases[] = {
        {"1280 px", 1280, 1, false, 1280 - 224 - 295.2f},
        {"UI scale 2", 1280, 2, false, 640 - 224 - 295.2f},
        {"half width", 1280, 1, true, (1280 - 224) / 2.0f - 295.2f},
        {"very wide: 12 slider lengths", 4000, 1, false, 12 * 140 - 295.2f},
        {"very wide at half width", 8000, 1, true, 6 * 140 - 295.2f},
        {"narrow: the seek track keeps B", 300, 1, false, 48},
        {"narrower than the toolbar rows", 100, 1, false, 48},
        {"scale 0 counts as 0.01", 1280, 0, false, 12 * 140 - 295.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VideoBarMetrics bar = videoBarMetrics(1, c.windowWidth, c.scale, c.half);
        EXPECT_FLOAT_EQ(bar.buttonSpan, 48);
        EXPECT_FLOAT_EQ(bar.gap, 12);
        EXPECT_FLOAT_EQ(bar.volumeLength, 67.2f);
        EXPECT_NEAR(bar.seekLength, c.seek, 1e-3);
        EXPECT_NEAR(bar.width, c.seek + 295.2f, 1e-3);
    }
    // Class 2: K 26, M 22, length 170, T 138.
    const VideoBarMetrics large = videoBarMetrics(2, 1920, 1, false);
    EXPECT_FLOAT_EQ(large.buttonSpan, 52);
    EXPECT_FLOAT_EQ(large.gap, 16.5f);
    EXPECT_NEAR(large.seekLength, 1920 - 276 - (72.8f + 208 + 49.5f), 1e-3);
}

TEST(VideoBarMetrics, ControlsSitSideBySideAroundTheBottomCentre)
{
    const VideoBarMetrics bar = videoBarMetrics(1, 1280, 1, false);  // seek 760.8, width 1056
    struct Case {
        int id;
        float x;
    };
    // Seek span 808.8, volume span 115.2; the caption button ends at the bar's right edge.
    const Case cases[] = {{IdVideoSeek, 404.4f - 528}, {IdVideoVolume, 820.8f + 57.6f - 528},
                          {IdVideoAudio, 444}, {IdVideoCaption, 528 - 24}};
    // Spans run left to right with gaps of 12: the volume ends at 936, so the audio button starts
    // at 948 and is centred at 972 - 528 = 444.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ControlLayout l = videoBarPlacement(c.id, bar);
        EXPECT_NEAR(l.offsetX, c.x, 1e-3);
        EXPECT_FLOAT_EQ(l.offsetY, -34);
        EXPECT_FLOAT_EQ(l.width, 24);
        EXPECT_FLOAT_EQ(l.height, 24);
        EXPECT_FLOAT_EQ(l.anchorX, 0.5f);
        EXPECT_FLOAT_EQ(l.anchorY, 1);
        // The bottom band: the whole width, 224 px high at UI scale 1.
        EXPECT_TRUE(controlHit(l, 1280, 800, 1, 0.5f, 576.5f));
        EXPECT_TRUE(controlHit(l, 1280, 800, 1, 1279.5f, 799.5f));
        EXPECT_FALSE(controlHit(l, 1280, 800, 1, 640, 575.5f));
        EXPECT_FALSE(controlHit(l, 1280, 800, 1, 640, 800.5f));
    }
    // An id that has no place on the bar gets an empty layout with no hit area.
    const ControlLayout none = videoBarPlacement(IdPlay, bar);
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.hitMaxAnchorX, 0);
}

}  // namespace
