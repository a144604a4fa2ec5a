// Blu-ray titles whose play items run on clocks of their own, played
// through the real reader: two clips that each start their timestamps near
// 0, a title that starts inside its clip, and a title whose clip is cut
// short.
#include "disc/bluray_reader.h"
#include "disc/playback_checks.h"
#include "player/video_player.h"
#include "player/wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using disc_checks::distance;
using disc_checks::middleColour;
using disc_checks::Rgb;

namespace {

fs::path blurayFixture(const std::string& name) { return fs::path(STELVANO_BLURAY_FIXTURE_DIR) / name; }

// The clips' bands (make_bluray.py's CLIP_COLOURS): clip 3 turns yellow at
// 3 s; clip 4 is purple.
constexpr Rgb kClip3Late{230, 210, 40}, kClip4{150, 60, 210};
// The main feature: clip 3 (6 s), then clip 4 (4 s), a chapter at each.
constexpr double kMainFirstClip = 6.0, kMainLength = 10.0;

// The libbluray title index of a playlist of the disc; -1 when none.
int blurayTitleOf(const fs::path& disc, uint32_t playlist)
{
    BlurayReader reader;
    std::string error;
    if (!reader.open(disc, error, -1)) return -1;
    for (const BlurayTitle& title : reader.titles())
        if (title.playlist == playlist) return title.index;
    return -1;
}

}  // namespace

TEST(BlurayTitleClock, ABlurayTitlePlaysFromClipToClipOnOneClock)
{
    for (const fs::path& disc : {blurayFixture("restart"), blurayFixture("restart.iso")}) {
        SCOPED_TRACE(disc.filename().string());
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(disc, error, blurayTitleOf(blurayFixture("restart"), 3))) << error;
        EXPECT_NEAR(player.duration(), kMainLength, 0.1);
        const auto before = disc_checks::playUntil(player, kMainFirstClip - 1.0);
        ASSERT_NE(before, nullptr);
        ASSERT_NO_FATAL_FAILURE(disc_checks::expectPicturesWithoutGap(player, before->timestamp, kMainFirstClip + 1.0));
        const auto after = disc_checks::playUntil(player, kMainFirstClip + 1.0);
        ASSERT_NE(after, nullptr);
        EXPECT_LT(after->timestamp, kMainFirstClip + 1.5);
        EXPECT_LT(distance(middleColour(*after), kClip4), 40);
        EXPECT_NEAR(player.position(), after->timestamp, 1e-9);
        EXPECT_EQ(player.takeError(), "");
    }
}

TEST(BlurayTitleClock, AChapterJumpIntoTheSecondClipShowsItsPictureAtOnce)
{
    const fs::path disc = blurayFixture("restart");
    VideoPlayer player;
    std::string error;
    ASSERT_TRUE(player.open(disc, error, blurayTitleOf(disc, 3))) << error;
    ASSERT_EQ(player.chapterCount(), 5);
    EXPECT_NEAR(player.chapterTime(3), kMainFirstClip, 0.05);
    ASSERT_NE(disc_checks::playUntil(player, 0.5), nullptr);
    player.setPlaying(false);
    for (const double target : {player.chapterTime(3), kMainFirstClip + 2.5, 1.0}) {
        SCOPED_TRACE(target);
        const auto shown = disc_checks::pictureAfterSeek(player, target, std::chrono::milliseconds(500));
        ASSERT_NE(shown, nullptr) << player.takeError();
        EXPECT_NEAR(shown->timestamp, target, 0.1);
        if (target >= kMainFirstClip) {
            EXPECT_LT(distance(middleColour(*shown), kClip4), 40);
        }
    }
}

TEST(BlurayTitleClock, ABlurayTitleThatStartsInsideItsClipShowsItsOwnFirstPicture)
{
    // Playlist 9 plays seconds 4 to 5.2 of clip 3, whose band turns from
    // blue to yellow at 3 s.
    for (const fs::path& disc : {blurayFixture("restart"), blurayFixture("restart.iso")}) {
        SCOPED_TRACE(disc.filename().string());
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(disc, error, blurayTitleOf(blurayFixture("restart"), 9))) << error;
        std::shared_ptr<VideoFrame> first;
        ASSERT_TRUE(waitFor([&] { return (first = player.takeFrame()) != nullptr; })) << player.takeError();
        // libbluray hands out the clip from its in time on, so the first
        // picture is that of the first key frame there (one every 0.48 s).
        EXPECT_LT(first->timestamp, 0.5);
        EXPECT_LT(distance(middleColour(*first), kClip3Late), 40);
        // It plays on to its end rather than holding its first picture.
        const auto later = disc_checks::playUntil(player, 0.8);
        ASSERT_NE(later, nullptr) << player.takeError();
        EXPECT_LT(later->timestamp, 1.2);
    }
}

TEST(BlurayTitleClock, ACutClipIsAReadErrorNotTheTitlesEnd)
{
    disc_checks::DiscCopy copy(blurayFixture("restart"), "cut_clip");
    copy.cut(fs::path("BDMV") / "STREAM" / "00004.m2ts", 0.5);
    VideoPlayer player;
    std::string error;
    ASSERT_TRUE(player.open(copy.root(), error, blurayTitleOf(copy.root(), 3))) << error;
    const disc_checks::PlayedOut out = disc_checks::playOut(player);
    EXPECT_FALSE(out.wentBack) << "the title started again";
    EXPECT_NE(out.error.find("could not read"), std::string::npos) << out.error;
    ASSERT_NE(out.last, nullptr);
    // Every picture before the cut is shown: half of the second clip's 4 s.
    EXPECT_GT(out.last->timestamp, kMainFirstClip + 1.5);
    EXPECT_LT(out.last->timestamp, kMainFirstClip + 2.5);
    // The title stops there, open: it plays on from a seek back into the clip.
    EXPECT_TRUE(out.stoppedInPlace);
    disc_checks::expectPlaysOnAfterASeekBack(player, kMainFirstClip + 0.5, kClip4);
}
