/*
 * Checks the arithmetic behind a video bar's controls: knob places, chapter marks, volume, scrub
 * timing and the export format menu. Knob offsets are measured from the middle of the track, so a
 * length of 400 runs from -200 to 200. Inputs outside a range land on an end or on a default, and
 * a missing duration or length has a defined result. The rules are called as plain functions, with
 * no state carried between calls.
 */
#include "ui/video_bar_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VideoBarRules, SeekKnobFollowsThePositionWithinTheTrack)
{
    // 30 of 120 s is 0.25 of the way, and (0.25 - 0.5) * 400 gives -100.
    EXPECT_FLOAT_EQ(seekKnobOffset(30, 120, 400), -100);
    EXPECT_FLOAT_EQ(seekKnobOffset(0, 120, 400), -200);
    EXPECT_FLOAT_EQ(seekKnobOffset(120, 120, 400), 200);
    EXPECT_FLOAT_EQ(seekKnobOffset(500, 120, 400), 200);   // past the end
    EXPECT_FLOAT_EQ(seekKnobOffset(-4, 120, 400), -200);   // before the start
    EXPECT_FLOAT_EQ(seekKnobOffset(30, 0, 400), -200);     // no duration: the start
    EXPECT_FLOAT_EQ(seekKnobOffset(30, -1, 400), -200);
}

TEST(VideoBarRules, ChapterMarksInOrderAndClamped)
{
    EXPECT_EQ(chapterMarkPositions({0, 25, 50, 75}, 100), (std::vector<double>{0, 0.25, 0.5, 0.75}));
    // Out-of-range starts sit at the ends; the order of the chapters is kept.
    EXPECT_EQ(chapterMarkPositions({-5, 60, 30, 250}, 100), (std::vector<double>{0, 0.6, 0.3, 1}));
    EXPECT_TRUE(chapterMarkPositions({}, 100).empty());
    // With no duration there is nothing to divide by, so no marks come back even though chapters
    // exist.
    EXPECT_TRUE(chapterMarkPositions({0, 10}, 0).empty());
}

TEST(VideoBarRules, VolumeSnapsWithinOnePercentOfEitherEnd)
{
    // knobAfter is where the knob must sit after snapping or clamping, so that it agrees with the
    // volume: -49.2 gives 0.008, under one percent, hence volume 0 and the knob at -50.
    struct Case {
        const char* what;
        float knob, length;
        double volume;
        float knobAfter;
    };
    // A track of 100: t = knob / 100 + 0.5.
    const Case cases[] = {
        {"middle", 0, 100, 0.5, 0},
        {"quarter", -25, 100, 0.25, -25},
        {"1.2 % stays", -48.8f, 100, 0.012, -48.8f},
        {"0.8 % snaps to 0", -49.2f, 100, 0, -50},
        {"0.5 % snaps to 0", -49.5f, 100, 0, -50},
        {"past the start", -70, 100, 0, -50},
        {"98.8 % stays", 48.8f, 100, 0.988, 48.8f},
        {"99.2 % snaps to 1", 49.2f, 100, 1, 50},
        {"past the end", 80, 100, 1, 50},
        {"no track", 10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VolumeKnob v = volumeForKnob(c.knob, c.length);
        // The knob is a float, so -48.8f gives only nearly 0.012; the tolerance absorbs that.
        EXPECT_NEAR(v.volume, c.volume, 1e-6);
        EXPECT_FLOAT_EQ(v.knobOffset, c.knobAfter);
    }
}

TEST(VideoBarRules, ScrubsComeAtMostEveryScrubInterval)
{
    EXPECT_DOUBLE_EQ(scrubInterval, 0.075);
    // The current time comes first, the last scrub second; a gap of one interval already counts as
    // due.
    EXPECT_TRUE(scrubDue(10.075, 10.0));
    EXPECT_TRUE(scrubDue(10.2, 10.0));
    EXPECT_FALSE(scrubDue(10.07, 10.0));
    EXPECT_FALSE(scrubDue(10.0, 10.0));
}

TEST(VideoBarRules, ExportFormatsInMenuOrder)
{
    struct Case {
        int id;
        const char* label;
    };
    // Ids have a gap at 4 while menu positions run on without one, so id 8 sits at position 6 and
    // the two must not be interchanged.
    const Case cases[] = {{1, "Anaglyph"},  {2, "Color + Depth"}, {3, "SBS Full"},    {5, "SBS Half"},
                          {6, "Free View"}, {7, "Free View LRL"}, {8, "Light Field"},
                          // Not offered: the first label.
                          {0, "Anaglyph"},  {4, "Anaglyph"},      {9, "Anaglyph"},    {-1, "Anaglyph"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(std::string(exportFormatMenuLabel(exportFormatPosition(c.id))), c.label);
    }
    EXPECT_EQ(exportFormatPosition(8), 6);
    EXPECT_EQ(exportFormatPosition(4), 0);
    // A position beyond the menu also falls back to the first label.
    EXPECT_EQ(std::string(exportFormatMenuLabel(99)), "Anaglyph");
}

}  // namespace
