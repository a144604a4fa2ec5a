/*
 * Checks how a seek knob's place becomes the text shown for it. A knob offset and track length
 * give a fraction, a fraction and duration give seconds, and seconds give a time string; the later
 * tests take these steps singly, the first checks the composed line. Fractions may lie outside
 * 0..1, yet the time shown stays between zero and the duration.
 */
#include "ui/seek_info_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(SeekInfoText, ComposesTimesAndChapters)
{
    // SeekInfo is filled by position: duration, fraction, audio flag, track-wording flag, count,
    // zero-based current entry. So {5, 1} reads "Chapter 2 of 5", and a count of 0 drops the
    // suffix.
    struct Case {
        const char* what;
        SeekInfo info;
        const char* text;
    };
    // Dividing a time by its duration gives the fraction; the extra half second in 3909.5 keeps
    // rounding error from tipping 1:05:09 into a neighbouring second.
    const double threeHours = 3 * 3600;
    const double nineMinutes = 9 * 60;
    // The duration, not the position, decides whether hours appear: half of 3600 s is 0:30:00,
    // while 3599.9 s stays at 59:59.
    const Case cases[] = {
        {"three hours show hours", {threeHours, 3909.5 / threeHours}, "Video Location : 1:05:09 / 3:00:00"},
        {"nine minutes show minutes", {nineMinutes, 247.5 / nineMinutes}, "Video Location : 4:07 / 9:00"},
        {"exactly an hour shows hours", {3600, 0.5}, "Video Location : 0:30:00 / 1:00:00"},
        {"just under an hour", {3599.9, 1}, "Video Location : 59:59 / 59:59"},
        {"audio only", {200, 0.25, true}, "Audio Location : 0:50 / 3:20"},
        {"chapters", {600, 0.3, false, false, 5, 1}, "Video Location : 3:00 / 10:00 (Chapter 2 of 5)"},
        {"an audio CD's tracks", {600, 0.3, true, true, 12, 3}, "Audio Location : 3:00 / 10:00 (Track 4 of 12)"},
        {"no chapters, no suffix", {600, 0.3, false, false, 0, 0}, "Video Location : 3:00 / 10:00"},
        {"knob before the track", {600, -0.2}, "Video Location : 0:00 / 10:00"},
        {"knob past the track", {600, 1.7}, "Video Location : 10:00 / 10:00"},
        {"track without length", {600, seekInfoFraction(10, 0)}, "Video Location : 0:00 / 10:00"},
        {"zero-length track", {0, 0.5, true, true, 1, 0}, "Audio Location : 0:00 / 0:00 (Track 1 of 1)"},
        {"unknown length", {-1, 0.5}, "Video Location : 0:00 / 0:00"},
        {"knob not a number", {600, std::numeric_limits<double>::quiet_NaN()}, "Video Location : 0:00 / 10:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(seekInfoText(c.info), c.text);
    }
}

TEST(SeekInfoText, KnobPlaceAndTimeItPointsAt)
{
    EXPECT_DOUBLE_EQ(seekInfoFraction(0, 100), 0.5);
    EXPECT_DOUBLE_EQ(seekInfoFraction(-75, 100), -0.25);  // off the track: unclamped
    EXPECT_DOUBLE_EQ(seekInfoFraction(80, 100), 1.3);
    // Without a usable length the fraction is negative, which the text turns into 0:00; only the
    // sign is fixed here.
    EXPECT_LT(seekInfoFraction(5, 0), 0);
    EXPECT_LT(seekInfoFraction(5, -10), 0);

    EXPECT_DOUBLE_EQ(seekInfoSeconds(100, 0.25), 25);
    EXPECT_DOUBLE_EQ(seekInfoSeconds(100, -0.01), 0);
    EXPECT_DOUBLE_EQ(seekInfoSeconds(100, 1.01), 100);
    EXPECT_DOUBLE_EQ(seekInfoSeconds(-5, 0.5), 0);  // never negative
}

TEST(SeekInfoText, TimesAreWholeSeconds)
{
    // Seconds are cut, not rounded, and the flag forces an hours field.
    EXPECT_EQ(formatSeekTime(3909.99, true), "1:05:09");
    EXPECT_EQ(formatSeekTime(59.99, false), "0:59");
    EXPECT_EQ(formatSeekTime(61, false), "1:01");
    EXPECT_EQ(formatSeekTime(36000, true), "10:00:00");
    EXPECT_EQ(formatSeekTime(-3, true), "0:00:00");
    EXPECT_EQ(formatSeekTime(std::numeric_limits<double>::infinity(), false), "0:00");
}

}  // namespace
