// Seeks of a playing player, end to end through open and the demultiplexing
// thread: the first frame after a seek, scrub previews, and disc seeks with
// the fake readers.
#include "fake_discs.h"
#include "player_test_support.h"
#include "seek_clips.h"
#include "wait_for.h"

#include "player/player_state.h"
#include "player/seek_rules.h"

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// The first frame of the current generation, taken as the application does.
std::shared_ptr<VideoFrame> firstFrame(VideoPlayer& player, bool* isPreview = nullptr)
{
    std::shared_ptr<VideoFrame> frame;
    waitFor([&] {
        frame = player.takeFrame(isPreview);
        return frame != nullptr;
    });
    return frame;
}

// The media time at which the sound queued ahead of the speaker begins, once
// a steady fifth of a second is queued and the clock is anchored; -1 if that
// never comes.
double queuedSoundStart(VideoPlayer& player)
{
    double start = -1;
    waitFor([&] {
        const double before = player.queuedAudioSeconds();
        const double end = player.state().audioEnd;
        const double after = player.queuedAudioSeconds();
        if (before != after || after < 0.2 || !player.state().audioClockValid) return false;
        start = end - after;
        return true;
    });
    return start;
}

}  // namespace

TEST(SeekPlayback, TheFirstFrameAfterASeekIsTheOneAtTheTarget)
{
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, h264Clip()));
    player.setPlaying(false);
    const double frame = player.state().frameDuration;
    ASSERT_NEAR(frame, 0.04, 1e-6);
    for (const double target : {2.3, 0.5, 4.12}) {
        player.requestSeek(false, target);
        const auto shown = firstFrame(player);
        ASSERT_NE(shown, nullptr) << target;
        EXPECT_GE(shown->timestamp, target - frame - 1e-6) << target;
        EXPECT_LT(shown->timestamp, target + 1e-6) << target;  // the first frame at or after target - one frame
        EXPECT_EQ(shown->generation, player.frameGeneration());
        EXPECT_NEAR(player.position(), target, 1e-9);
    }
    EXPECT_EQ(player.takeError(), "");
}

TEST(SeekPlayback, AChapterJumpShowsThePictureThatStartsAtTheChapter)
{
    // 24 fps in an MP4, whose times are exact: the picture before the
    // chapter at 25 s ends at 25 s (rounding either way).
    const auto metadata = testMediaInput("seek_chapter_25s.txt",
                                         ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=25000\ntitle=One\n"
                                         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=25000\nEND=26000\ntitle=Two\n");
    const auto clip = testMedia("seek_chapter_25s.mp4",
                                {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=24:duration=26", "-f", "ffmetadata",
                                 "-i", metadata.string(), "-map", "0:v", "-map_chapters", "1", "-c:v", "libx264",
                                 "-preset", "ultrafast", "-g", "48", "-pix_fmt", "yuv420p"});
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, clip));
    ASSERT_EQ(player.chapterCount(), 2);
    ASSERT_NEAR(player.state().frameDuration, 1.0 / 24, 1e-9);
    player.setPlaying(false);
    for (const bool next : {true, false}) {
        if (next) {
            player.nextChapter();
        } else {
            player.seekToChapter(1);
        }
        const auto shown = firstFrame(player);
        ASSERT_NE(shown, nullptr) << next;
        EXPECT_GE(shown->timestamp, 25.0 - 1e-6) << next;
        EXPECT_LT(shown->timestamp, 25.0 + player.state().frameDuration / 2) << next;
        player.setPosition(0);
    }
    EXPECT_EQ(player.takeError(), "");
}

TEST(SeekPlayback, AScrubGivesAPreviewAndSkipsNonReferenceFramesUntilTheNextSeek)
{
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, h264Clip()));
    player.setPlaying(false);
    player.requestSeek(true, 3.0);
    bool preview = false;
    const auto shown = firstFrame(player, &preview);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(preview);
    EXPECT_EQ(player.state().videoCodec->skip_frame, AVDISCARD_NONREF);

    player.requestSeek(false, 1.0);
    preview = true;
    ASSERT_NE(firstFrame(player, &preview), nullptr);
    EXPECT_FALSE(preview);
    EXPECT_EQ(player.state().videoCodec->skip_frame, AVDISCARD_DEFAULT);
}

TEST(SeekPlayback, TheSoundAfterASeekStartsAtTheTarget)
{
    const auto clip = h264Clip();
    ASSERT_FALSE(clip.empty());
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    {
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(clip, error)) << error;
        for (const double target : {2.3, 0.7}) {
            player.requestSeek(false, target);
            // Held after the seek, nothing is played: the queued sound begins
            // where the seek put the clock.
            EXPECT_NEAR(queuedSoundStart(player), target, 0.002) << target;
        }
        EXPECT_EQ(player.takeError(), "");
    }
    EXPECT_TRUE(waitForAudioDeviceOpens(std::chrono::seconds(10)));
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

TEST(TrackSwitchPlayback, ANewAudioTrackIsHeardFromThePictureOn)
{
    // Two sound tracks of 6 s under a picture; the player reads ahead of the
    // picture while it plays.
    const auto clip = testMedia("switch_two_audio.mkv",
                                {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=6", "-f", "lavfi", "-i",
                                 "sine=frequency=660:sample_rate=48000:duration=6", "-map", "0", "-map", "1", "-map",
                                 "2", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p",
                                 "-c:a", "aac", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1",
                                 "language=deu"});
    ASSERT_FALSE(clip.empty());
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    {
        VideoPlayer player;
        ASSERT_NO_FATAL_FAILURE(openClip(player, clip));
        // The picture reaches 1 s, as the application shows it; the reading
        // has gone on ahead of it meanwhile.
        std::shared_ptr<VideoFrame> shown;
        ASSERT_TRUE(waitFor([&] {
            if (auto frame = player.takeFrame()) shown = frame;
            return shown && shown->timestamp >= 1.0;
        }));
        player.setPosition(shown->timestamp);
        const double picture = shown->timestamp;
        const uint64_t generation = player.frameGeneration();

        player.cycleAudioTrack();
        EXPECT_EQ(player.audioTrackLabel(), "German (Track 2/2)");
        // The picture goes on from where it was, not from where the reading was.
        EXPECT_GT(player.frameGeneration(), generation);
        const auto next = firstFrame(player);
        ASSERT_NE(next, nullptr);
        EXPECT_GE(next->timestamp, picture - player.state().frameDuration - 1e-6);
        EXPECT_LT(next->timestamp, picture + 1e-6);
        // And the new track's sound begins at the picture's time.
        EXPECT_NEAR(queuedSoundStart(player), picture, 0.002);
        EXPECT_EQ(player.state().audioTrack, 1);
        EXPECT_EQ(player.takeError(), "");
    }
    EXPECT_TRUE(waitForAudioDeviceOpens(std::chrono::seconds(10)));
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

namespace {
class DiscPlayback : public ::testing::Test {
protected:
    std::filesystem::path blurayFolder() { return fake_disc::makeDiscFolder(testMediaDir(), true); }
    std::filesystem::path dvdFolder() { return fake_disc::makeDiscFolder(testMediaDir(), false); }

    fake_disc::FactoryGuard guard;
    std::shared_ptr<fake_disc::Log> log = std::make_shared<fake_disc::Log>();
    VideoPlayer player;
};
}  // namespace

TEST_F(DiscPlayback, BluraySeekLandsEarlyAndShowsTheTarget)
{
    const auto clip = blurayTitleClip();
    ASSERT_FALSE(clip.empty());
    fake_disc::installFakeBluray({.file = clip, .titleDuration = 8, .chapters = {0, 4}, .log = log});
    std::string error;
    ASSERT_TRUE(player.open(blurayFolder(), error)) << error;
    EXPECT_TRUE(player.isDisc());
    EXPECT_DOUBLE_EQ(player.duration(), 8);
    EXPECT_EQ(player.chapterCount(), 2);
    player.setPlaying(false);
    player.requestSeek(true, 6);  // no previews on a disc
    player.requestSeek(false, 5);
    const auto shown = firstFrame(player);
    ASSERT_NE(shown, nullptr);
    EXPECT_GE(shown->timestamp, 5 - player.state().frameDuration - 1e-6);
    EXPECT_LT(shown->timestamp, 5.0 + 1e-6);
    EXPECT_EQ(log->seeks(), (std::vector<double>{3.5}));
    EXPECT_EQ(player.state().blurayScanBudget, -1);  // the frame at the target lifts the budget
    EXPECT_EQ(player.takeError(), "");
}

TEST_F(DiscPlayback, ASeekIsCarriedOutOnlyOnceItsRequestHasSilencedTheSound)
{
    // Silenced after the demultiplexing thread had taken the request, the
    // sound it queued for the seek would be wiped and the sound would begin
    // later than the picture. Here the sound stays busy (its lock held) while
    // a seek is asked for: the disc is not repositioned meanwhile.
    const auto clip = blurayTitleClip();
    ASSERT_FALSE(clip.empty());
    fake_disc::installFakeBluray({.file = clip, .titleDuration = 8, .log = log});
    std::string error;
    ASSERT_TRUE(player.open(blurayFolder(), error)) << error;
    ASSERT_TRUE(player.hasAudioTracks());
    // The reading thread fills the frame queue and then waits for room,
    // where it notices a seek request by itself.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(player.state().mutex);
        return player.state().frames.size() >= 24;
    }));

    std::unique_lock busy(player.state().audioState->mutex);
    std::thread asking([&] { player.requestSeek(false, 5); });
    EXPECT_FALSE(waitFor([&] { return !log->seeks().empty(); }, std::chrono::milliseconds(300)))
        << "the seek began before its request had silenced the sound";
    busy.unlock();
    asking.join();

    const auto shown = firstFrame(player);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->generation, player.frameGeneration());
    EXPECT_GE(shown->timestamp, 5 - player.state().frameDuration - 1e-6);
    EXPECT_EQ(log->seeks(), (std::vector<double>{3.5}));
    EXPECT_EQ(player.takeError(), "");
}

TEST_F(DiscPlayback, BlurayTracksAreNamedFromTheTitlesLanguageTable)
{
    const auto clip = blurayTitleClip();
    ASSERT_FALSE(clip.empty());
    BlurayTitle title;
    title.index = 1;
    title.audioLanguageByPid = {{0x101, "fre"}};
    fake_disc::installFakeBluray({.file = clip, .titleDuration = 8, .titles = {title}, .chapters = {0, 2.5, 5}, .log = log});
    std::string error;
    ASSERT_TRUE(player.open(blurayFolder(), error)) << error;
    EXPECT_EQ(player.audioTrackLabel(), "French (Track 1/1)");
    EXPECT_EQ(player.captionTrackLabel(), "Off");
    player.setPlaying(false);
    player.seekToChapter(2);
    ASSERT_NE(firstFrame(player), nullptr);
    EXPECT_EQ(player.currentChapter(), 2);
    EXPECT_EQ(log->seeks(), (std::vector<double>{3.5}));
    player.previousChapter();  // within 3 s of the chapter's start: the one before
    ASSERT_NE(firstFrame(player), nullptr);
    EXPECT_EQ(player.currentChapter(), 1);
    EXPECT_EQ(log->seeks(), (std::vector<double>{3.5, 1.0}));
}

TEST_F(DiscPlayback, BlurayPastTheEndTriesEarlierThenGivesUp)
{
    const auto clip = blurayTitleClip();
    ASSERT_FALSE(clip.empty());
    fake_disc::installFakeBluray({.file = clip, .titleDuration = 8, .pastEndFrom = 5.0, .log = log});
    std::string error;
    ASSERT_TRUE(player.open(blurayFolder(), error)) << error;
    player.setPlaying(false);
    player.requestSeek(false, 7);
    const auto shown = firstFrame(player);
    ASSERT_NE(shown, nullptr);
    EXPECT_GE(shown->timestamp, 7 - player.state().frameDuration - 1e-6);
    EXPECT_EQ(log->seeks(), (std::vector<double>{5.5, 0.5}));

    VideoPlayer second;
    auto endless = std::make_shared<fake_disc::Log>();
    fake_disc::installFakeBluray({.file = clip, .titleDuration = 8, .pastEndFrom = 0.0, .log = endless});
    ASSERT_TRUE(second.open(blurayFolder(), error)) << error;
    second.requestSeek(false, 7);
    EXPECT_EQ(waitForStoredError(second), "Disc seek did not reach playable data.");
    EXPECT_EQ(endless->seeks(), (std::vector<double>{5.5, 0.5}));
    EXPECT_TRUE(waitFor([&] { return !second.isOpen(); }));
}

TEST_F(DiscPlayback, DvdSeekThatFindsNoFrameRetriesEarlierThenGivesUp)
{
    const auto clip = dvdTitleClip();
    ASSERT_FALSE(clip.empty());
    // The title claims 40 s; its data ends after 8.
    fake_disc::installFakeDvd({.file = clip, .titleDuration = 40, .log = log});
    std::string error;
    ASSERT_TRUE(player.open(dvdFolder(), error)) << error;
    player.setPlaying(false);
    player.requestSeek(false, 35);
    EXPECT_EQ(waitForStoredError(player), "Disc seek found no frame at 35.000000 seconds.");
    EXPECT_EQ(log->seeks(), (std::vector<double>{35, 5}));
}

TEST_F(DiscPlayback, DvdRetryFromEarlierStillStartsAtTheTarget)
{
    const auto clip = dvdTitleClip();
    ASSERT_FALSE(clip.empty());
    // A cell whose timestamps restart at 0 at title time 600; the first seek's
    // map entry is 8 s off, so its pictures all come out before the target.
    fake_disc::installFakeDvd({.file = clip, .titleDuration = 608, .titleTimeOffset = 600,
                               .firstReachedError = -8, .log = log});
    std::string error;
    ASSERT_TRUE(player.open(dvdFolder(), error)) << error;
    player.setPlaying(false);
    player.requestSeek(false, 605);
    const auto shown = firstFrame(player);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(log->seeks(), (std::vector<double>{605, 575}));
    EXPECT_GE(shown->timestamp, 605 - player.state().frameDuration - 1e-6);
    EXPECT_LT(shown->timestamp, 605 + 1e-6);
    EXPECT_EQ(player.takeError(), "");
}

TEST_F(DiscPlayback, BlurayScanBudgetCutsAFruitlessScanShortAndRetriesOnce)
{
    const auto clip = blurayTitleClip();
    ASSERT_FALSE(clip.empty());
    // The title claims 20 s; after its 8 s of data come 80 MiB of stuffing.
    const int64_t padding = int64_t{80} << 20;
    fake_disc::installFakeBluray({.file = clip, .titleDuration = 20, .paddingBytes = padding, .log = log});
    std::string error;
    ASSERT_TRUE(player.open(blurayFolder(), error)) << error;
    player.setPlaying(false);
    player.requestSeek(false, 15);
    EXPECT_EQ(waitForStoredError(player), "Disc seek found no frame at 15.000000 seconds.");
    ASSERT_EQ(log->seeks().size(), 2u);
    EXPECT_DOUBLE_EQ(log->seeks()[0], 13.5);
    EXPECT_DOUBLE_EQ(log->seeks()[1], 7.0);
    // Each scan stopped at its 64 MiB, short of the end of the stuffing.
    EXPECT_GE(log->bytes(), 2 * blurayScanBudgetBytes);
    EXPECT_LT(log->bytes(), 2 * padding);
}

// A language change realigns the reading with the picture by a seek; a disc
// that then cannot be repositioned keeps playing, with the new track, from
// where the reading was: no error, no end, and no gap in the pictures.
TEST_F(DiscPlayback, AFailedSeekAfterALanguageChangeKeepsPlaying)
{
    struct Case {
        const char* name;
        bool bluray;
        bool pastEnd;  // the seek "succeeds" but lands past the data
    };
    const Case cases[] = {
        {"Blu-ray seek fails", true, false},
        {"Blu-ray seek lands past the data", true, true},
        {"DVD seek fails", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clip = twoAudioDiscClip(c.bluray);
        ASSERT_FALSE(clip.empty());
        auto discLog = std::make_shared<fake_disc::Log>();
        if (c.bluray) {
            fake_disc::installFakeBluray({.file = clip, .titleDuration = 8,
                                          .pastEndFrom = c.pastEnd ? 0.0 : std::numeric_limits<double>::infinity(),
                                          .log = discLog});
        } else {
            fake_disc::installFakeDvd({.file = clip, .titleDuration = 8, .log = discLog});
        }
        VideoPlayer disc;
        std::string error;
        ASSERT_TRUE(disc.open(c.bluray ? blurayFolder() : dvdFolder(), error)) << error;
        ASSERT_EQ(disc.audioTrackLabel(), "Track 1/2");
        std::shared_ptr<VideoFrame> shown;
        ASSERT_TRUE(waitFor([&] {
            if (auto frame = disc.takeFrame()) shown = frame;
            return shown && shown->timestamp >= 1.0;
        }));
        disc.setPosition(shown->timestamp);
        const double picture = shown->timestamp;

        discLog->failSeekTime = !c.pastEnd;
        disc.cycleAudioTrack();
        EXPECT_EQ(disc.audioTrackLabel(), "Track 2/2");
        // The pictures go on from where the reading was, each one frame after
        // the one before, until the title ends.
        const double step = disc.state().frameDuration;
        std::vector<double> times;
        waitFor([&] {
            while (auto frame = disc.takeFrame()) times.push_back(frame->timestamp);
            return (!times.empty() && times.back() >= 7.5) || !disc.isOpen();
        });
        ASSERT_FALSE(times.empty());
        EXPECT_GT(times.front(), picture);
        for (size_t i = 1; i < times.size(); ++i) ASSERT_NEAR(times[i] - times[i - 1], step, 1e-3) << times[i];
        EXPECT_GE(times.back(), 7.5);
        EXPECT_TRUE(disc.isOpen());
        EXPECT_EQ(disc.state().audioTrack, 1);
        EXPECT_EQ(disc.takeError(), "");
        // The seek was tried: for the picture (a Blu-ray from 1.5 s earlier),
        // a landing past the data once more 5 s before that.
        const std::vector<double> seeks = discLog->seeks();
        ASSERT_FALSE(seeks.empty());
        EXPECT_NEAR(seeks.front(), c.bluray ? std::max(0.0, picture - 1.5) : picture, 1e-9);
    }
}

// The language change's seek comes while a video packet is read and not yet
// decoded. A disc that then cannot be repositioned goes on from where the
// reading was: that packet is decoded after the failed seek, so no picture
// goes missing and the pictures after it decode from the right reference. A
// seek that repositions drops it with the decoder's pictures: the pictures
// begin at the one on screen.
TEST_F(DiscPlayback, AVideoPacketReadAsALanguageChangeSeeksIsNotLost)
{
    struct Case {
        const char* name;
        bool bluray;
        bool seekFails;
    };
    const Case cases[] = {
        {"Blu-ray seek fails", true, true},
        {"DVD seek fails", false, true},
        {"Blu-ray seek succeeds", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clip = twoAudioDiscClip(c.bluray);
        ASSERT_FALSE(clip.empty());
        auto discLog = std::make_shared<fake_disc::Log>();
        if (c.bluray) {
            fake_disc::installFakeBluray({.file = clip, .titleDuration = 8, .log = discLog});
        } else {
            fake_disc::installFakeDvd({.file = clip, .titleDuration = 8, .log = discLog});
        }
        // Once armed, the demultiplexing thread stops at the next video
        // packet it reads until released (or ten seconds have passed).
        std::mutex gateMutex;
        std::condition_variable gate;
        bool armed = false, stopped = false, released = false;
        VideoPlayer disc;
        disc.state().videoPacketRead = [&] {
            std::unique_lock lock(gateMutex);
            if (!armed) return;
            armed = false;
            stopped = true;
            gate.notify_all();
            gate.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
        };
        const auto release = [&] {
            std::lock_guard lock(gateMutex);
            released = true;
            gate.notify_all();
        };
        std::string error;
        ASSERT_TRUE(disc.open(c.bluray ? blurayFolder() : dvdFolder(), error)) << error;
        std::shared_ptr<VideoFrame> shown;
        ASSERT_TRUE(waitFor([&] {
            if (auto frame = disc.takeFrame()) shown = frame;
            return shown && shown->timestamp >= 1.0;
        }));
        disc.setPosition(shown->timestamp);
        const double picture = shown->timestamp;
        {
            std::lock_guard lock(gateMutex);
            armed = true;
        }
        // Frames are taken meanwhile: a full queue would hold the thread
        // before its next packet.
        const bool reached = waitFor([&] {
            while (disc.takeFrame()) {
            }
            std::lock_guard lock(gateMutex);
            return stopped;
        });
        if (!reached) release();
        ASSERT_TRUE(reached);

        discLog->failSeekTime = c.seekFails;
        disc.cycleAudioTrack();
        release();
        const double step = disc.state().frameDuration;
        std::vector<double> times;
        waitFor([&] {
            while (auto frame = disc.takeFrame()) times.push_back(frame->timestamp);
            return (!times.empty() && times.back() >= 7.5) || !disc.isOpen();
        });
        ASSERT_FALSE(times.empty());
        if (c.seekFails) {
            EXPECT_GT(times.front(), picture);
        } else {
            EXPECT_GE(times.front(), picture - step - 1e-6);
            EXPECT_LT(times.front(), picture + 1e-6);
        }
        for (size_t i = 1; i < times.size(); ++i) ASSERT_NEAR(times[i] - times[i - 1], step, 1e-3) << times[i];
        EXPECT_GE(times.back(), 7.5);
        EXPECT_TRUE(disc.isOpen());
        EXPECT_EQ(disc.state().audioTrack, 1);
        EXPECT_EQ(disc.takeError(), "");
        EXPECT_EQ(discLog->seeks().size(), 1u);
    }
}
