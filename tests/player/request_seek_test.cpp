// Asking for a seek on the main thread: the player looks as if it were at the
// target at once, and the demultiplexing thread finds one pending request.
#include "audio_test_support.h"
#include "fake_discs.h"
#include "hand_opened.h"
#include "seek_clips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {
// Drives `requestSeek` on a player opened by hand and reads the outcome from its internal state
// `p`. No test waits for a thread to carry the request out: it stays pending until the test looks,
// and one test plays the thread's part itself through `performSeek`. The last test instead calls
// `setPlaying` from a second thread and stops it midway by locking the SDL stream.
class RequestSeek : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this helper, not the calling test. The reader is opened first
    // and then moved into `p.bluray`, so it is in place when `hand.openDisc` runs.
    void openBluray(double titleDuration)
    {
        const auto clip = blurayTitleClip();
        ASSERT_FALSE(clip.empty());
        auto reader = std::make_unique<fake_disc::Bluray>(fake_disc::BlurayConfig{.file = clip, .titleDuration = titleDuration});
        std::string error;
        ASSERT_TRUE(reader->open(fake_disc::makeDiscFolder(testMediaDir(), true), error, -1)) << error;
        p.bluray = std::move(reader);
        ASSERT_TRUE(hand.openDisc(error)) << error;
    }
    // Flag and target are read under one lock, so they belong to the same request. -100 means none
    // is pending; it can't be mistaken for a target, as those are clamped to 0 or more.
    double pendingTarget()
    {
        std::lock_guard lock(p.mutex);
        return p.seekRequested ? p.seekTarget : -100;
    }

    // The order matters: `hand` is built from `player`, and `p` is bound through `hand`.
    VideoPlayer player;
    HandOpened hand{player};
    VideoPlayer::Impl& p = hand.p;
};
}  // namespace

TEST_F(RequestSeek, TheTargetIsClampedToTheLength)
{
    hand.openClip(h264Clip());
    const double length = p.duration;
    ASSERT_GT(length, 5.5);
    // Nothing takes the requests, so each case replaces the one before: 100 becomes the length and
    // -4 becomes 0.
    const std::pair<double, double> cases[] = {{2.5, 2.5}, {100, length}, {-4, 0}};
    for (const auto& [asked, expected] : cases) {
        player.requestSeek(false, asked);
        EXPECT_DOUBLE_EQ(pendingTarget(), expected) << asked;
        EXPECT_DOUBLE_EQ(player.position(), expected) << asked;
    }
}

TEST_F(RequestSeek, ABlurayTitleStopsASecondBeforeItsEnd)
{
    openBluray(8);
    // With a title of 8 s, 50 is cut to 8 - 1 = 7.
    player.requestSeek(false, 50);
    EXPECT_DOUBLE_EQ(pendingTarget(), 7);
    player.requestSeek(false, -1);
    EXPECT_DOUBLE_EQ(pendingTarget(), 0);
}

TEST_F(RequestSeek, ScrubbingIsIgnoredOnDiscs)
{
    openBluray(8);
    const uint64_t generation = player.frameGeneration();
    player.requestSeek(true, 3);
    EXPECT_DOUBLE_EQ(pendingTarget(), -100);
    EXPECT_EQ(player.frameGeneration(), generation);
    EXPECT_DOUBLE_EQ(player.position(), 0);
    player.requestSeek(false, 3);
    EXPECT_DOUBLE_EQ(pendingTarget(), 3);
    // Exactly one more than at the start: the scrub added nothing.
    EXPECT_EQ(player.frameGeneration(), generation + 1);
}

TEST_F(RequestSeek, NothingHappensWhileClosed)
{
    const uint64_t generation = player.frameGeneration();
    player.requestSeek(false, 3);
    EXPECT_EQ(player.frameGeneration(), generation);
    EXPECT_DOUBLE_EQ(pendingTarget(), -100);
}

TEST_F(RequestSeek, ThePlayerLooksAtTheTargetAtOnce)
{
    hand.openClip(h264Clip());
    ASSERT_FALSE(p.audioStreams.empty());
    {
        std::lock_guard lock(p.mutex);
        for (int i = 0; i < 3; ++i) p.frames.push_back({std::make_shared<VideoFrame>(), false});
    }
    // 960 floats of 4 bytes make the 3840 bytes set below; the two must agree.
    p.audioState->pending.push_back(std::vector<float>(960, 0.25f));
    p.audioState->pendingBytes = 3840;
    // These start at values the seek must change, so the checks below can't pass on leftovers.
    p.audioState->hold = false;
    p.ended = true;
    p.lastFrameTime = 1.0;
    const uint64_t generation = player.frameGeneration();

    player.requestSeek(true, 4.0);
    EXPECT_EQ(player.frameGeneration(), generation + 1);
    EXPECT_TRUE(p.frames.empty());
    EXPECT_EQ(player.takeFrame(), nullptr);
    EXPECT_DOUBLE_EQ(player.position(), 4.0);
    EXPECT_DOUBLE_EQ(p.lastFrameTime, 4.0);
    EXPECT_FALSE(p.ended);
    EXPECT_TRUE(p.seekScrub);
    EXPECT_TRUE(p.audioSeekPending);
    EXPECT_TRUE(p.audioState->hold);
    EXPECT_TRUE(p.audioState->pending.empty());
    EXPECT_EQ(p.audioState->pendingBytes, 0);
    // -1 stands for no usable clock while the seek is pending.
    EXPECT_DOUBLE_EQ(player.audioClock(), -1);
    const auto levels = player.audioLevels();
    EXPECT_TRUE(std::all_of(levels.begin(), levels.end(), [](float v) { return v == 0; }));

    // A second request before the thread takes the first replaces it.
    player.requestSeek(false, 1.5);
    EXPECT_EQ(player.frameGeneration(), generation + 2);
    EXPECT_DOUBLE_EQ(pendingTarget(), 1.5);
    EXPECT_FALSE(p.seekScrub);

    // The thread's side: one seek, to the second target, which ends the
    // seek-in-progress state.
    SeekRequest request;
    {
        // Target and kind are copied and the flag cleared under one lock, so the request is taken
        // whole and only once.
        std::lock_guard lock(p.mutex);
        request = {p.seekTarget, p.seekScrub};
        p.seekRequested = false;
    }
    VideoSkip videoSkip;
    AudioSkip audioSkip;
    ASSERT_TRUE(p.performSeek(request, videoSkip, audioSkip, -1));
    EXPECT_DOUBLE_EQ(videoSkip.until, 1.5);
    EXPECT_FALSE(p.audioSeekPending);
    EXPECT_DOUBLE_EQ(pendingTarget(), -100);
}

TEST_F(RequestSeek, SilentVideoHasNoAudioSeekPending)
{
    hand.openClip(silentClip());
    ASSERT_TRUE(p.audioStreams.empty());
    player.requestSeek(false, 1.0);
    EXPECT_FALSE(p.audioSeekPending);
    EXPECT_DOUBLE_EQ(pendingTarget(), 1.0);
}

TEST_F(RequestSeek, AudioOnlyMediaHoldsItsClock)
{
    hand.openClip(audioCdClip());
    ASSERT_TRUE(p.audioOnly);
    player.requestSeek(false, 2.0);
    EXPECT_TRUE(p.audioSeekPending);
    EXPECT_DOUBLE_EQ(player.audioClock(), -1);
}

namespace {
// The dummy driver lets a playback stream open on a machine without a sound device.
class PlayAfterTheEnd : public audio_test::SdlAudio {
protected:
    void SetUp() override { startAudio("dummy"); }
};
}  // namespace

// The thread carries a seek out paused, and drops the sound it decodes
// meanwhile, when it takes the request before playback is on: play after
// the end must be on by the time the replay's request can be seen. The
// request is stopped half-way, where it silences the stream (locked here),
// with the request recorded and the player's mutex held.
TEST_F(PlayAfterTheEnd, PlaybackIsOnOnceTheReplaysSeekIsRequested)
{
    VideoPlayer player;
    HandOpened hand{player};
    VideoPlayer::Impl& p = hand.p;
    hand.openClip(h264Clip());
    ASSERT_FALSE(p.audioStreams.empty());
    const SDL_AudioSpec spec{SDL_AUDIO_F32LE, kOutputChannels, kOutputRate};
    SDL_AudioStream* stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    p.audioState->stream = stream;
    // Ended and paused is the state in which `setPlaying(true)` asks for a seek back to 0.
    p.ended = true;
    p.playing = false;
    const uint64_t generation = player.frameGeneration();

    ASSERT_TRUE(SDL_LockAudioStream(stream));
    std::thread play([&] { player.setPlaying(true); });
    // The generation is polled because the other thread holds `p.mutex` at this point: locking it
    // here would deadlock, as that thread waits for the stream.
    const bool requested = waitFor([&] { return player.frameGeneration() == generation + 1; });
    // Sampled before the stream is unlocked; later it could be true whichever came first.
    const bool playingAtRequest = p.playing;
    SDL_UnlockAudioStream(stream);
    // Joined before the next ASSERT, which may return: destroying a joinable thread ends the
    // program.
    play.join();
    ASSERT_TRUE(requested);
    EXPECT_TRUE(playingAtRequest);
    EXPECT_TRUE(p.playing);
    EXPECT_FALSE(p.ended);
    {
        std::lock_guard lock(p.mutex);
        EXPECT_TRUE(p.seekRequested);
        EXPECT_DOUBLE_EQ(p.seekTarget, 0.0);
    }
    {
        // The test destroys the stream itself, so the player must let go of the pointer first.
        std::lock_guard lock(p.audioState->mutex);
        p.audioState->stream = nullptr;
    }
    SDL_DestroyAudioStream(stream);
}
