// Shared state helpers that are plain computations: the chapter snapping and
// the player's error message.
#include "app/state_helpers.h"

#include "app/load_item.h"
#include "ui/video_bar_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(SnapToNearestChapter, SnapsOnlyWithinEightPixels)
{
    const std::vector<double> chapters = {0.0, 0.25, 0.5};
    // Bar 800 pixels long: 8 pixels are 0.01.
    EXPECT_DOUBLE_EQ(snapToNearestChapter(0.255, chapters, 800), 0.25);
    EXPECT_DOUBLE_EQ(snapToNearestChapter(0.26, chapters, 800), 0.26);  // exactly 8 pixels: not snapped
    EXPECT_DOUBLE_EQ(snapToNearestChapter(0.3, chapters, 800), 0.3);
    EXPECT_DOUBLE_EQ(snapToNearestChapter(0.3, chapters, 0), 0.3);
    // Between two chapters at the same distance the earlier one wins.
    EXPECT_DOUBLE_EQ(snapToNearestChapter(0.375, {0.37, 0.38}, 100), 0.37);
    // Chapter positions outside the bar are clamped onto it.
    EXPECT_DOUBLE_EQ(snapToNearestChapter(0.995, {1.4}, 800), 1.0);
}

TEST(VideoErrorMessage, ProtectionWordsInAnyCaseNameEncryption)
{
    const char* protectedErrors[] = {"AACS key not found", "disc uses BD+", "bdplus failed",
                                     "Protected content", "libdvdcss: ENCRYPTED title"};
    for (const char* e : protectedErrors) {
        EXPECT_EQ(videoErrorMessage(e, "Could Not Load Video"), "Encrypted Disc Not Supported") << e;
    }
    EXPECT_EQ(videoErrorMessage("moov atom not found", "Could Not Load Video"), "Could Not Load Video");
    EXPECT_EQ(videoErrorMessage("", "Problem Reading Disc"), "Problem Reading Disc");
}

}  // namespace
