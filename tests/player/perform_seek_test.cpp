// Carrying a seek out: files and audio CDs through FFmpeg, Blu-ray and DVD
// titles through their readers (with the test fakes), the resets, and the one
// retry of a disc seek that finds no frame.
#include "fake_discs.h"
#include "hand_opened.h"
#include "seek_clips.h"

#include "disc/disc_detect.h"
#include "player/seek_rules.h"

#include <gtest/gtest.h>

namespace {
// A player opened by hand on a Blu-ray or DVD title through the fake readers,
// on an audio CD, or on a file, and the skips its seeks leave.
class HandSeek : public ::testing::Test {
protected:
    void openBluray(fake_disc::BlurayConfig config, bool stereo = false)
    {
        const auto clip = blurayTitleClip();
        ASSERT_FALSE(clip.empty());
        config.file = clip;
        log = config.log;
        auto reader = std::make_unique<fake_disc::Bluray>(config);
        std::string error;
        ASSERT_TRUE(reader->open(fake_disc::makeDiscFolder(testMediaDir(), true), error, -1)) << error;
        bluray = reader.get();
        p.bluray = std::move(reader);
        if (stereo) {
            auto decoder = std::make_unique<fake_disc::Mvc>();
            mvc = decoder.get();
            p.mvc = std::move(decoder);
        }
        ASSERT_TRUE(hand.openDisc(error, stereo)) << error;
        ASSERT_GT(bluray->timeMap().size(), 6u);
    }

    void openDvd(fake_disc::DvdConfig config)
    {
        const auto clip = dvdTitleClip();
        ASSERT_FALSE(clip.empty());
        config.file = clip;
        log = config.log;
        auto reader = std::make_unique<fake_disc::Dvd>(config);
        std::string error;
        ASSERT_TRUE(reader->open(fake_disc::makeDiscFolder(testMediaDir(), false), error)) << error;
        p.dvd = std::move(reader);
        ASSERT_TRUE(hand.openDisc(error)) << error;
    }

    void openAudioCd(const std::filesystem::path& clip, std::vector<double> trackStarts)
    {
        auto reader = std::make_unique<fake_disc::AudioCd>(fake_disc::AudioCdConfig{clip, std::move(trackStarts)});
        std::string error;
        ASSERT_TRUE(reader->open("/dev/cdrom", error)) << error;
        p.audioCd = std::move(reader);
        ASSERT_TRUE(hand.openDisc(error)) << error;
    }

    void openFile(const std::filesystem::path& clip)
    {
        ASSERT_NO_FATAL_FAILURE(hand.openClip(clip));
        ASSERT_TRUE(hand.openVideoDecoder());
    }

    bool seek(double target, bool scrub = false, double backoff = -1)
    {
        return p.performSeek(SeekRequest{target, scrub}, videoSkip, audioSkip, backoff);
    }

    // The pending request, taken as the demultiplexing thread takes it.
    SeekRequest takeRequest()
    {
        std::lock_guard lock(p.mutex);
        p.seekRequested = false;
        return {p.seekTarget, p.seekScrub};
    }

    // While a newer request waits, the clock, the sound's end and the seek in
    // progress stay as that request left them.
    void expectNewerRequestKept(double target, double soundEnd)
    {
        EXPECT_DOUBLE_EQ(player.position(), target);
        EXPECT_DOUBLE_EQ(p.lastFrameTime, target);
        EXPECT_DOUBLE_EQ(p.audioEnd, soundEnd);
        EXPECT_TRUE(p.audioSeekPending);
        EXPECT_EQ(player.audioClock(), -1.0);
        player.holdAudio(false);  // refused: the newer seek has not been made
        EXPECT_TRUE(p.audioState->hold);
    }

    VideoPlayer player;
    HandOpened hand{player};
    VideoPlayer::Impl& p = hand.p;
    std::shared_ptr<fake_disc::Log> log;
    fake_disc::Bluray* bluray = nullptr;
    fake_disc::Mvc* mvc = nullptr;
    VideoSkip videoSkip;
    AudioSkip audioSkip;
};
using DiscSeek = HandSeek;
using FileSeek = HandSeek;
using AudioCdSeek = HandSeek;
}  // namespace

TEST_F(DiscSeek, BlurayWithoutStereoLandsEarlyAndSkipsToTheTarget)
{
    openBluray({.titleDuration = 8});
    EXPECT_DOUBLE_EQ(p.duration, 8);
    p.audioStreamIndex = p.audioStreams.at(0);
    ASSERT_TRUE(seek(5.0));
    EXPECT_EQ(log->seeks(), (std::vector<double>{3.5}));
    EXPECT_TRUE(videoSkip.active);
    EXPECT_DOUBLE_EQ(videoSkip.until, 5.0);
    EXPECT_DOUBLE_EQ(audioSkip.until, 5.0);
    EXPECT_FALSE(audioSkip.active);  // no audio decoder in this state
    EXPECT_EQ(p.blurayScanBudget, blurayScanBudgetBytes);
    EXPECT_TRUE(p.blurayRebasePending);
    EXPECT_NEAR(p.bluraySeekTime, 3.0, 0.05);  // the key frame the title map landed on
    EXPECT_DOUBLE_EQ(p.position, 5.0);
    EXPECT_DOUBLE_EQ(p.lastFrameTime, 5.0);
    EXPECT_DOUBLE_EQ(p.audioEnd, 5.0);
    EXPECT_FALSE(p.audioClockValid);
    EXPECT_FALSE(p.audioSeekPending);
    EXPECT_TRUE(p.audioState->hold);

    // Reading goes on from the key frame before the target, in title time.
    const double first = hand.nextMainPacketTime();
    EXPECT_NEAR(first, 3.0, 0.05);
    EXPECT_FALSE(p.blurayRebasePending);
    EXPECT_DOUBLE_EQ(p.blurayTimeAdjust, 0);
    EXPECT_GT(hand.nextMainPacketTime(), first);
}

TEST_F(DiscSeek, BlurayTransportClockRestartIsRebased)
{
    // The title says 103 s where the transport stream's clock says 3 s.
    openBluray({.titleDuration = 108, .titleTimeOffset = 100});
    ASSERT_TRUE(seek(105.0));
    EXPECT_EQ(log->seeks(), (std::vector<double>{103.5}));
    EXPECT_NEAR(p.bluraySeekTime, 103.0, 0.05);
    const double first = hand.nextMainPacketTime();
    EXPECT_NEAR(p.blurayTimeAdjust, 100.0, 1e-6);
    EXPECT_NEAR(first, 103.0, 0.05);
    const double second = hand.nextMainPacketTime();
    EXPECT_GT(second, first);
    EXPECT_LT(second, first + 1.0);

    // A later seek starts without the old adjustment.
    ASSERT_TRUE(seek(102.0));
    EXPECT_DOUBLE_EQ(p.blurayTimeAdjust, 0);
    EXPECT_TRUE(p.blurayRebasePending);
    EXPECT_NEAR(hand.nextMainPacketTime(), 100.0, 0.05);
}

TEST_F(DiscSeek, StereoBlurayPositionsAtTheTargetThroughTheReadAhead)
{
    openBluray({.titleDuration = 8}, true);
    mvc->clipOffset = [](int64_t) { return int64_t{90000} * 10; };
    ASSERT_TRUE(seek(5.0));
    EXPECT_EQ(log->seeks(), (std::vector<double>{5.0}));
    EXPECT_EQ(mvc->flushes, 1);
    EXPECT_EQ(p.blurayScanBudget, -1);
    EXPECT_FALSE(p.blurayRebasePending);
    // The read-ahead holds nothing of the old position and reads on from the new one.
    ASSERT_NE(p.readAhead, nullptr);
    EXPECT_TRUE(p.readAhead->buffer.empty());
    EXPECT_FALSE(p.readAhead->pending.valid());
    EXPECT_EQ(p.readAhead->position, bluray->tell());
    EXPECT_GT(p.readAhead->position, 0);
    // Every packet carries the clip's place in the playlist.
    EXPECT_NEAR(hand.nextMainPacketTime(), 15.0, 0.05);
}

TEST_F(DiscSeek, StereoBlurayStopsTheClipThreadThenMovesTheReaderUnderTheDiscLock)
{
    openBluray({.titleDuration = 8, .pastEndFrom = 6.0}, true);
    p.discLock = std::make_shared<std::mutex>();
    log->discLock = p.discLock;
    mvc->log = log;
    // Past the end: the retry a little earlier moves the reader a second time.
    ASSERT_TRUE(seek(7.0));
    EXPECT_EQ(log->events(), (std::vector<std::string>{"flush", "seekTime under the disc lock",
                                                        "seekTime under the disc lock"}));
    EXPECT_EQ(player.takeError(), "");
    // The lock is free again for the clip thread.
    ASSERT_TRUE(p.discLock->try_lock());
    p.discLock->unlock();
}

TEST_F(DiscSeek, BlurayPastTheEndTriesFiveSecondsEarlierOnce)
{
    openBluray({.titleDuration = 8, .pastEndFrom = 5.0});
    ASSERT_TRUE(seek(7.0));
    EXPECT_EQ(log->seeks(), (std::vector<double>{5.5, 0.5}));
    EXPECT_NEAR(hand.nextMainPacketTime(), 0.0, 0.05);
    EXPECT_EQ(player.takeError(), "");
}

TEST_F(DiscSeek, BlurayThatNeverReachesDataGivesUp)
{
    openBluray({.titleDuration = 8, .pastEndFrom = 0.0});
    EXPECT_FALSE(seek(7.0));
    EXPECT_EQ(log->seeks(), (std::vector<double>{5.5, 0.5}));
    EXPECT_EQ(player.takeError(), "Disc seek did not reach playable data.");
    EXPECT_FALSE(p.open);
}

TEST_F(DiscSeek, BlurayAtTheStartDoesNotTryEarlier)
{
    openBluray({.titleDuration = 8, .pastEndFrom = 0.0});
    EXPECT_FALSE(seek(0.0));
    EXPECT_EQ(log->seeks(), (std::vector<double>{0.0}));
    EXPECT_EQ(player.takeError(), "Disc seek did not reach playable data.");
}

TEST_F(DiscSeek, RefusedDiscSeekIsAnIoError)
{
    openBluray({.titleDuration = 8, .seekTimeFails = true});
    EXPECT_FALSE(seek(3.0));
    EXPECT_EQ(player.takeError(), "FFmpeg seek failed: " + ffmpegErrorText(AVERROR(EIO)));
}

TEST_F(DiscSeek, DvdCellRestartingNearZeroIsRebasedAndSoundBeforeThePictureDropped)
{
    openDvd({.titleDuration = 608, .titleTimeOffset = 600});
    ASSERT_TRUE(seek(605.0));
    EXPECT_EQ(log->seeks(), (std::vector<double>{605.0}));  // no backoff on a DVD
    EXPECT_TRUE(p.dvdRebasePending);
    EXPECT_NEAR(p.dvdSeekTime, 604.8, 0.05);  // the map entry the seek landed on
    EXPECT_DOUBLE_EQ(p.dvdTimeAdjust, 0);
    EXPECT_TRUE(videoSkip.active);
    EXPECT_DOUBLE_EQ(videoSkip.until, 605.0);

    int othersKept = 0;
    const double first = hand.nextMainPacketTime(nullptr, &othersKept);
    EXPECT_EQ(othersKept, 0);  // nothing of the other streams passes before the picture
    EXPECT_FALSE(p.dvdRebasePending);
    EXPECT_NEAR(p.dvdTimeAdjust, 600.0, 0.05);
    EXPECT_NEAR(first, 604.8, 0.05);
    int othersDropped = 0;
    double last = first;
    for (int i = 0; i < 20; ++i) last = hand.nextMainPacketTime(&othersDropped, &othersKept);
    EXPECT_EQ(othersDropped, 0);
    EXPECT_GT(othersKept, 0);
    EXPECT_GT(last, first);
    EXPECT_LT(last, 608.1);
}

TEST_F(DiscSeek, DvdThatFindsNoFrameRetriesThirtySecondsEarlierThenGivesUp)
{
    openDvd({.titleDuration = 608, .titleTimeOffset = 600});
    ASSERT_TRUE(seek(605.0));
    bool retried = false;
    p.position = 606;  // where the failed scan had got to
    ASSERT_TRUE(p.retryDiscSeek(videoSkip, audioSkip, retried, false));
    EXPECT_EQ(log->seeks(), (std::vector<double>{605.0, 575.0}));
    EXPECT_TRUE(retried);
    EXPECT_TRUE(videoSkip.active);
    EXPECT_DOUBLE_EQ(videoSkip.until, 605.0);
    EXPECT_DOUBLE_EQ(audioSkip.until, 605.0);
    EXPECT_DOUBLE_EQ(p.position, 605.0);
    EXPECT_DOUBLE_EQ(p.lastFrameTime, 605.0);
    EXPECT_DOUBLE_EQ(p.audioEnd, 605.0);

    EXPECT_FALSE(p.retryDiscSeek(videoSkip, audioSkip, retried, false));
    EXPECT_EQ(player.takeError(), "Disc seek found no frame at 605.000000 seconds.");
    EXPECT_EQ(log->seeks().size(), 2u);
}

TEST_F(DiscSeek, ARetryWhileANewerRequestWaitsLeavesTheClockToIt)
{
    openDvd({.titleDuration = 608, .titleTimeOffset = 600});
    ASSERT_TRUE(seek(605.0));
    p.audioEnd = 605.5;
    player.requestSeek(false, 100.0);
    bool retried = false;
    ASSERT_TRUE(p.retryDiscSeek(videoSkip, audioSkip, retried, false));
    expectNewerRequestKept(100.0, 605.5);
    ASSERT_TRUE(seek(takeRequest().target));
    EXPECT_DOUBLE_EQ(player.position(), 100.0);
    EXPECT_FALSE(p.audioSeekPending);
}

TEST_F(DiscSeek, BlurayRetryLandsEightSecondsEarlierWithAFreshBudget)
{
    openBluray({.titleDuration = 20});
    ASSERT_TRUE(seek(6.0));
    p.blurayScanBudget = 0;  // the scan used it up
    bool retried = false;
    ASSERT_TRUE(p.retryDiscSeek(videoSkip, audioSkip, retried, true));
    EXPECT_EQ(log->seeks(), (std::vector<double>{4.5, 0.0}));
    EXPECT_EQ(p.blurayScanBudget, blurayScanBudgetBytes);
    EXPECT_DOUBLE_EQ(videoSkip.until, 6.0);
    EXPECT_TRUE(videoSkip.active);
}

TEST_F(DiscSeek, SpentScanBudgetWithoutATargetEndsPlayback)
{
    openBluray({.titleDuration = 8});
    bool retried = false;
    videoSkip = {3.0, false};  // the frame at the target was already shown
    EXPECT_FALSE(p.retryDiscSeek(videoSkip, audioSkip, retried, true));
    EXPECT_EQ(player.takeError(), "Blu-ray seek could not find a decodable frame after scanning 64 MiB.");
    EXPECT_TRUE(log->seeks().empty());
}

TEST_F(DiscSeek, NoRetryForATargetAtTheStart)
{
    openBluray({.titleDuration = 8});
    bool retried = false;
    videoSkip = {0.0, true};
    EXPECT_FALSE(p.retryDiscSeek(videoSkip, audioSkip, retried, false));
    EXPECT_EQ(player.takeError(), "Disc seek found no frame at 0.000000 seconds.");
}

TEST_F(FileSeek, LandsOnTheKeyFrameBeforeTheTargetAndResetsEverything)
{
    ASSERT_NO_FATAL_FAILURE(openFile(h264Clip()));
    {
        std::lock_guard lock(p.mutex);
        p.frames.push_back({std::make_shared<VideoFrame>(), false});
    }
    p.subtitles.push_back(SubtitleEntry{});
    p.levelBins.push_back(LevelBin{1, 0.5, 10});
    p.audioState->pending.push_back(std::vector<float>(96, 0.1f));
    p.audioState->pendingBytes = 384;
    p.audioState->hold = false;
    p.ended = true;

    ASSERT_TRUE(seek(2.3));
    EXPECT_TRUE(p.frames.empty());
    EXPECT_TRUE(p.subtitles.empty());
    EXPECT_TRUE(p.levelBins.empty());
    EXPECT_TRUE(p.audioState->pending.empty());
    EXPECT_EQ(p.audioState->pendingBytes, 0);
    EXPECT_TRUE(p.audioState->hold);
    EXPECT_FALSE(p.ended);
    EXPECT_FALSE(p.audioSeekPending);
    EXPECT_EQ(p.videoCodec->skip_frame, AVDISCARD_DEFAULT);
    EXPECT_TRUE(videoSkip.active);
    EXPECT_DOUBLE_EQ(videoSkip.until, 2.3);
    EXPECT_EQ(p.blurayScanBudget, -1);
    const double first = hand.nextMainPacketTime();
    EXPECT_NEAR(first, 2.0, 0.01);  // key frames every second
}

TEST_F(FileSeek, OnlyTheNewestRequestsSeekIsPublished)
{
    ASSERT_NO_FATAL_FAILURE(openFile(h264Clip()));
    ASSERT_FALSE(p.audioStreams.empty());
    p.audioEnd = 2.5;  // the sound queued so far
    player.requestSeek(false, 1.0);
    const SeekRequest older = takeRequest();
    // The user asks again while the thread still carries out the first one.
    player.requestSeek(false, 4.0);
    ASSERT_TRUE(p.performSeek(older, videoSkip, audioSkip, -1.0));
    expectNewerRequestKept(4.0, 2.5);

    // The newer request's seek publishes its results.
    ASSERT_TRUE(p.performSeek(takeRequest(), videoSkip, audioSkip, -1.0));
    EXPECT_DOUBLE_EQ(player.position(), 4.0);
    EXPECT_DOUBLE_EQ(p.lastFrameTime, 4.0);
    EXPECT_DOUBLE_EQ(p.audioEnd, 4.0);
    EXPECT_FALSE(p.audioSeekPending);
    EXPECT_DOUBLE_EQ(videoSkip.until, 4.0);
    player.holdAudio(false);
    EXPECT_FALSE(p.audioState->hold);
    EXPECT_NEAR(hand.nextMainPacketTime(), 4.0, 0.01);
}

TEST_F(FileSeek, ScrubDecodesReferenceFramesOnlyUntilTheNextSeek)
{
    ASSERT_NO_FATAL_FAILURE(openFile(silentClip()));
    ASSERT_TRUE(seek(1.5, true));
    EXPECT_EQ(p.videoCodec->skip_frame, AVDISCARD_NONREF);
    EXPECT_FALSE(videoSkip.active);  // the first picture decoded is the preview
    ASSERT_TRUE(seek(1.5, true));
    EXPECT_EQ(p.videoCodec->skip_frame, AVDISCARD_NONREF);
    ASSERT_TRUE(seek(3.0));
    EXPECT_EQ(p.videoCodec->skip_frame, AVDISCARD_DEFAULT);
    EXPECT_TRUE(videoSkip.active);
    EXPECT_NEAR(hand.nextMainPacketTime(), 3.0, 0.01);
}

TEST_F(AudioCdSeek, SeeksTheWavViewAndTakesTrackStartsAsChapters)
{
    const auto clip = audioCdClip();
    ASSERT_FALSE(clip.empty());
    // A WAV file is no CD: the reader is put in place directly, as an open
    // of a CD device would.
    EXPECT_EQ(detectDiscSource(clip.string()), DiscKind::None);
    ASSERT_NO_FATAL_FAILURE(openAudioCd(clip, {0.0, 2.5, 4.0}));
    EXPECT_TRUE(p.audioOnly);
    EXPECT_TRUE(player.isAudioCd());
    EXPECT_TRUE(player.isDisc());
    EXPECT_NEAR(p.duration, 6.0, 1e-9);
    EXPECT_EQ(player.chapterCount(), 3);
    EXPECT_EQ(player.chapterAt(2.4), 0);  // no half-second lead on a CD
    EXPECT_EQ(player.chapterAt(2.5), 1);

    ASSERT_TRUE(seek(2.5));
    EXPECT_NEAR(hand.nextMainPacketTime(), 2.5, 0.001);
    EXPECT_EQ(p.blurayScanBudget, -1);
    EXPECT_EQ(player.currentChapter(), 1);
}

TEST_F(AudioCdSeek, AStreamThatCannotSeekEndsPlaybackWithFFmpegsReason)
{
    const auto clip = audioCdClip();
    ASSERT_FALSE(clip.empty());
    ASSERT_NO_FATAL_FAILURE(openAudioCd(clip, {0.0}));
    // Every way FFmpeg seeks goes through the I/O context, which now refuses
    // to go back further than its buffer.
    p.avio->seek = nullptr;
    p.avio->seekable = 0;
    double t = 0;
    while (t >= 0 && t < 4.0) t = hand.nextMainPacketTime();
    ASSERT_GE(t, 4.0);
    EXPECT_FALSE(seek(0.5));
    const std::string message = player.takeError();
    EXPECT_EQ(message.rfind("FFmpeg seek failed: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("FFmpeg seek failed: ").size()) << message;
    EXPECT_FALSE(p.open);
}
