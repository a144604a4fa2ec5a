// A DVD title of two cells whose timestamps each start near 0, played
// through the real reader: across the cell boundary, after a seek into the
// second cell, and with its VOB cut short.
#include "disc/dvd_disc.h"
#include "disc/dvd_reader.h"
#include "disc/playback_checks.h"
#include "player/video_player.h"
#include "player/wait_for.h"

extern "C" {
#include <libavformat/avio.h>
}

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
// The joined disc's bands (make_dvd_fixture.sh).
constexpr Rgb kRed{0xE6, 0x32, 0x28}, kBlue{0x32, 0x5A, 0xE6};
}  // namespace

// Checks the mapping from byte offsets in the title's stream to cells: cellAt returns the cell's
// index and writes that cell's start on the title clock into its second argument.
TEST(DvdTitleClock, TheJoinedDvdTitleListsBothCellsOnItsClock)
{
    DvdReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(dvd_disc::joinedFolder(), error)) << error;
    // No openTitle call comes first: open alone has to leave a title ready, with its length and
    // chapters.
    EXPECT_NEAR(reader.titleDuration(), dvd_disc::kJoinedLength, 0.2);
    ASSERT_EQ(reader.chapters().size(), 2u);
    EXPECT_NEAR(reader.chapters()[1].start, dvd_disc::kJoinedFirstCell, 0.1);
    // Preset to -1, so a cellAt that leaves its output untouched cannot pass the check for a start
    // of 0.
    double first = -1, second = -1;
    EXPECT_EQ(reader.cellAt(0, first), 0);
    EXPECT_DOUBLE_EQ(first, 0);
    // AVSEEK_SIZE asks for the stream's length in bytes instead of moving the read position.
    const int64_t size = reader.seek(0, AVSEEK_SIZE);
    ASSERT_GT(size, 0);
    EXPECT_EQ(reader.cellAt(size - 1, second), 1);
    EXPECT_NEAR(second, dvd_disc::kJoinedFirstCell, 0.1);
    // The valid offsets run from 0 to size - 1; the size itself and negative offsets belong to no
    // cell.
    EXPECT_EQ(reader.cellAt(size, second), -1);
    EXPECT_EQ(reader.cellAt(-1, second), -1);
}

TEST(DvdTitleClock, ADvdTitlePlaysFromCellToCellOnOneClock)
{
    for (const fs::path& disc : {dvd_disc::joinedFolder(), dvd_disc::joinedIso()}) {
        SCOPED_TRACE(disc.filename().string());
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(disc, error)) << error;
        EXPECT_NEAR(player.duration(), dvd_disc::kJoinedLength, 0.2);
        // Stops 1.5 s short of the boundary, so the gap check below starts in the red cell and
        // crosses into the blue one.
        const auto before = disc_checks::playUntil(player, dvd_disc::kJoinedFirstCell - 1.5);
        ASSERT_NE(before, nullptr);
        EXPECT_LT(distance(middleColour(*before), kRed), 40);
        // Every picture across the boundary, none skipped and none back in time.
        ASSERT_NO_FATAL_FAILURE(
            disc_checks::expectPicturesWithoutGap(player, before->timestamp, dvd_disc::kJoinedFirstCell + 1.5));
        const auto after = disc_checks::playUntil(player, dvd_disc::kJoinedFirstCell + 1.6);
        ASSERT_NE(after, nullptr);
        // The upper bound catches a clock that jumps ahead at the boundary, which waiting for a
        // minimum time alone would let through.
        EXPECT_LT(after->timestamp, dvd_disc::kJoinedFirstCell + 2.0);
        EXPECT_LT(distance(middleColour(*after), kBlue), 40);
        EXPECT_NEAR(player.position(), after->timestamp, 1e-9);
        EXPECT_EQ(player.takeError(), "");
    }
}

TEST(DvdTitleClock, ASeekIntoTheSecondCellShowsItsPictureAtOnce)
{
    VideoPlayer player;
    std::string error;
    ASSERT_TRUE(player.open(dvd_disc::joinedIso(), error)) << error;
    ASSERT_NE(disc_checks::playUntil(player, 0.5), nullptr);
    // Paused, so that ordinary playback does not replace the picture the seek brings up.
    player.setPlaying(false);
    // Just past the boundary, well inside the second cell, then back across the boundary into the
    // first.
    for (const double target : {dvd_disc::kJoinedFirstCell + 0.04, dvd_disc::kJoinedFirstCell + 3.0, 2.0}) {
        SCOPED_TRACE(target);
        const auto shown = disc_checks::pictureAfterSeek(player, target, std::chrono::milliseconds(500));
        ASSERT_NE(shown, nullptr) << player.takeError();
        EXPECT_NEAR(shown->timestamp, target, 0.1);
        EXPECT_LT(distance(middleColour(*shown), target > dvd_disc::kJoinedFirstCell ? kBlue : kRed), 40);
    }
}

TEST(DvdTitleClock, ACutVobIsAReadErrorNotTheTitlesEnd)
{
    disc_checks::DiscCopy copy(dvd_disc::joinedFolder(), "cut_vob");
    // Only the VOB is shortened; the IFO still promises the full length, so running out of data
    // differs from reaching the end.
    copy.cut(fs::path("VIDEO_TS") / "VTS_01_1.VOB", 0.4);
    VideoPlayer player;
    std::string error;
    ASSERT_TRUE(player.open(copy.root(), error)) << error;
    const disc_checks::PlayedOut out = disc_checks::playOut(player);
    EXPECT_FALSE(out.wentBack) << "the title started again";
    EXPECT_NE(out.error.find("could not read"), std::string::npos) << out.error;
    ASSERT_NE(out.last, nullptr);
    // Every picture before the cut is shown: about 40 % of the title's 14 s.
    EXPECT_GT(out.last->timestamp, 4.5);
    // 40 % of 14 s is 5.6 s; the margins allow for bytes not being spread evenly over time.
    EXPECT_LT(out.last->timestamp, 6.5);
    // The title stops there, open: it plays on from a seek back.
    EXPECT_TRUE(out.stoppedInPlace);
    // 2.0 s lies before the cut, in the red first cell, so its data is still there to play.
    disc_checks::expectPlaysOnAfterASeekBack(player, 2.0, kRed);
}
