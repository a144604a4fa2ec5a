// The video player on the authored DVD through the real reader: the
// default title of the folder and of the image, a chosen title, seeks by
// time and by chapter, and the close.
#include "disc/dvd_disc.h"
#include "disc/dvd_disc_copy.h"
#include "disc/dvd_reader.h"
#include "disc/playback_checks.h"
#include "player/player_state.h"
#include "player/video_player.h"
#include "player/wait_for.h"

extern "C" {
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::shared_ptr<VideoFrame> firstFrame(VideoPlayer& player)
{
    std::shared_ptr<VideoFrame> frame;
    waitFor([&] {
        frame = player.takeFrame();
        return frame != nullptr;
    });
    return frame;
}

// The chapter starts of a title as the reader gives them.
std::vector<double> chapterStarts(int title)
{
    DvdReader reader;
    std::string error;
    std::vector<double> starts;
    if (!reader.open(dvd_disc::folder(), error)) return starts;
    for (const DvdChapter& chapter : reader.titles().at(title).chapters) starts.push_back(chapter.start);
    return starts;
}

TEST(DvdPlayback, TheMainTitlePlaysAndSeeksFromTheFolderAndTheImage)
{
    const std::vector<double> starts = chapterStarts(dvd_disc::kDefaultTitle);
    ASSERT_EQ(starts.size(), 5u);
    for (const auto& disc : {dvd_disc::folder(), dvd_disc::iso()}) {
        SCOPED_TRACE(disc.filename().string());
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(disc, error)) << error;
        EXPECT_TRUE(player.isDisc());
        EXPECT_NEAR(player.duration(), 11.5, 0.1);
        EXPECT_EQ(player.videoWidth(), 352);
        EXPECT_EQ(player.videoHeight(), 240);
        EXPECT_EQ(player.displayWidth(352, 240), 320);  // 4:3
        EXPECT_TRUE(player.hasAudioTracks());
        ASSERT_EQ(player.chapterCount(), 5);
        for (int j = 0; j < 5; ++j) EXPECT_DOUBLE_EQ(player.chapterTime(j), starts[j]);

        const auto opening = firstFrame(player);
        ASSERT_NE(opening, nullptr);
        EXPECT_LT(opening->timestamp, 0.2);  // the title's own first picture
        player.setPlaying(false);

        const double frame = 1001.0 / 30000.0;
        for (const double target : {6.5, 2.0, 9.3}) {
            SCOPED_TRACE(target);
            player.requestSeek(false, target);
            const auto shown = firstFrame(player);
            ASSERT_NE(shown, nullptr);
            EXPECT_GE(shown->timestamp, target - 2 * frame);
            EXPECT_LT(shown->timestamp, target + 1e-6);
        }
        player.seekToChapter(3);
        const auto chapter = firstFrame(player);
        ASSERT_NE(chapter, nullptr);
        EXPECT_NEAR(chapter->timestamp, starts[3], 2 * frame);
        EXPECT_EQ(player.currentChapter(), 3);
        EXPECT_EQ(player.takeError(), "");

        player.setPlaying(true);
        const auto before = std::chrono::steady_clock::now();
        player.close();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
        EXPECT_FALSE(player.isDisc());
    }
}

// A seek to the title's end or past it (the seek key's 15 s on, near the
// end) shows the title's last second and plays on: at the very end there is
// no picture left for the seek to reach.
TEST(DvdPlayback, ASeekToTheEndOrPastItShowsTheLastSecondAndPlaysOn)
{
    VideoPlayer player;
    std::string error;
    ASSERT_TRUE(player.open(dvd_disc::folder(), error)) << error;
    const double duration = player.duration();
    ASSERT_GT(duration, 10.0);
    ASSERT_NE(firstFrame(player), nullptr);
    const double frame = 1001.0 / 30000.0;
    for (const double target : {duration, duration + 15.0}) {
        SCOPED_TRACE(target);
        player.requestSeek(false, target);
        const auto shown = firstFrame(player);
        ASSERT_NE(shown, nullptr) << player.takeError();
        EXPECT_GE(shown->timestamp, duration - 1.0 - 2 * frame);
        EXPECT_LT(shown->timestamp, duration - 1.0 + 1e-6);
        ASSERT_NO_FATAL_FAILURE(disc_checks::expectPicturesWithoutGap(player, shown->timestamp, duration - 0.5));
        EXPECT_TRUE(player.isOpen());
        EXPECT_EQ(player.takeError(), "");
    }
    player.close();
}

TEST(DvdPlayback, AChosenTitlePlaysWithItsOwnLengthAndAspect)
{
    VideoPlayer player;
    std::string error;
    ASSERT_TRUE(player.open(dvd_disc::folder(), error, dvd_disc::kTwelveSecondTitle)) << error;
    EXPECT_NEAR(player.duration(), 12.0, 0.1);
    EXPECT_EQ(player.videoHeight(), 288);
    EXPECT_NEAR(player.displayWidth(352, 288), 512, 1);  // 16:9
    EXPECT_EQ(player.chapterCount(), 4);
    const auto shown = firstFrame(player);
    ASSERT_NE(shown, nullptr);
    EXPECT_LT(shown->timestamp, 0.2);
    EXPECT_EQ(shown->height, 288);

    VideoPlayer other;
    EXPECT_FALSE(other.open(dvd_disc::folder(), error, 8));
    EXPECT_EQ(error, "Invalid DVD title index 8");
    EXPECT_FALSE(other.isOpen());
}

// The player's stop reaches the reader: once a close has asked its
// demultiplexing thread to stop, a disc read in progress ends at its next
// block read instead of running to the end of FFmpeg's buffer.
TEST(DvdPlayback, AStoppingPlayerEndsItsDiscReads)
{
    VideoPlayer player;
    std::string error;
    ASSERT_TRUE(player.open(dvd_disc::folder(), error)) << error;
    VideoPlayer::Impl& p = player.state();
    {
        std::lock_guard lock(p.mutex);
        p.stopRequested = true;
    }
    p.wake.notify_all();
    p.demuxThread.join();
    std::vector<uint8_t> buffer(65536);
    EXPECT_EQ(p.dvd->read(buffer.data(), static_cast<int>(buffer.size())), DvdReader::kReadStopped);
    EXPECT_EQ(dvdAvioRead(p.dvd.get(), buffer.data(), static_cast<int>(buffer.size())), AVERROR_EXIT);
    player.close();
}

// The demuxer gives a DVD's streams no language: the audio and caption
// labels name the languages the title set's IFO gives its streams, and a
// stream whose IFO language is blank or no letters has none.
TEST(DvdPlayback, TrackLabelsNameTheLanguagesOfTheTitleSet)
{
    // Byte offset of audio stream 1's language code in a title set IFO.
    constexpr int64_t kSecondAudioLanguage = 0x20E;
    // ... and of subpicture stream 0's.
    constexpr int64_t kFirstSubpictureLanguage = 0x258;
    const struct Case {
        const char* what;
        std::function<void(const DamagedDisc&)> edit;  // null: the disc as authored
        bool image;
        int title;
        const char* first;
        const char* second;
        const char* caption;  // the caption label once captions are on
    } cases[] = {
        {"folder, default title", nullptr, false, -1, "French (Track 1/2)", "Spanish (Track 2/2)", "Off"},
        {"image, default title", nullptr, true, -1, "French (Track 1/2)", "Spanish (Track 2/2)", "Off"},
        {"folder, PAL title", nullptr, false, dvd_disc::kTwelveSecondTitle, "English (Track 1/2)",
         "German (Track 2/2)", "English (Captions 1/1)"},
        {"image, PAL title", nullptr, true, dvd_disc::kTwelveSecondTitle, "English (Track 1/2)",
         "German (Track 2/2)", "English (Captions 1/1)"},
        {"second language blank",
         [](const DamagedDisc& d) {
             for (const char* name : {"VTS_02_0.IFO", "VTS_02_0.BUP"})
                 d.write(name, kSecondAudioLanguage, std::string(2, '\0'));
         },
         false, -1, "French (Track 1/2)", "Track 2/2", "Off"},
        {"second language junk",
         [](const DamagedDisc& d) {
             for (const char* name : {"VTS_02_0.IFO", "VTS_02_0.BUP"}) d.write(name, kSecondAudioLanguage, "\x01\xff");
         },
         false, -1, "French (Track 1/2)", "Track 2/2", "Off"},
        {"subpicture language blank",
         [](const DamagedDisc& d) {
             for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"})
                 d.write(name, kFirstSubpictureLanguage, std::string(2, '\0'));
         },
         false, dvd_disc::kTwelveSecondTitle, "English (Track 1/2)", "German (Track 2/2)", "Captions 1/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<DamagedDisc> copy;
        std::filesystem::path disc = c.image ? dvd_disc::iso() : dvd_disc::folder();
        if (c.edit) {
            copy = std::make_unique<DamagedDisc>();
            c.edit(*copy);
            disc = copy->root();
        }
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(disc, error, c.title)) << error;
        EXPECT_EQ(player.audioTrackLabel(), c.first);
        player.cycleAudioTrack();
        EXPECT_EQ(player.audioTrackLabel(), c.second);
        player.cycleAudioTrack();
        EXPECT_EQ(player.audioTrackLabel(), c.first);
        player.cycleCaptionTrack();
        EXPECT_EQ(player.captionTrackLabel(), c.caption);
        EXPECT_EQ(player.takeError(), "");
        player.close();
    }
}

// The real reader whose time seeks fail once `failSeeks` is set.
class SeekRefusingDvd : public DvdReader {
public:
    explicit SeekRefusingDvd(std::shared_ptr<std::atomic<bool>> failSeeks) : failSeeks_(std::move(failSeeks)) {}
    bool seekTime(double seconds) override { return !*failSeeks_ && DvdReader::seekTime(seconds); }

private:
    std::shared_ptr<std::atomic<bool>> failSeeks_;
};

// A language change realigns the reading by a time seek; when the disc
// refuses it, the title goes on playing with the new language, picture
// after picture.
TEST(DvdPlayback, ALanguageChangeWhoseSeekFailsKeepsPlaying)
{
    const auto saved = makeDvdReader;
    auto failSeeks = std::make_shared<std::atomic<bool>>(false);
    makeDvdReader = [failSeeks] { return std::make_unique<SeekRefusingDvd>(failSeeks); };
    {
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(dvd_disc::folder(), error)) << error;
        const auto shown = disc_checks::playUntil(player, 1.0);
        ASSERT_NE(shown, nullptr);
        const std::string before = player.audioTrackLabel();

        *failSeeks = true;
        player.cycleAudioTrack();
        EXPECT_NE(player.audioTrackLabel(), before);
        ASSERT_NO_FATAL_FAILURE(disc_checks::expectPicturesWithoutGap(player, shown->timestamp, 6.0));
        EXPECT_TRUE(player.isOpen());
        EXPECT_EQ(player.state().audioTrack, 1);
        EXPECT_EQ(player.takeError(), "");
        player.close();
    }
    makeDvdReader = saved;
}

}  // namespace
