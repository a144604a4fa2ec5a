// The sound device: its one-at-a-time open, play, pause, hold, volume, the
// queue's back-pressure and the media clock, on SDL's dummy driver.
#include "audio_test_support.h"

#include <condition_variable>
#include <mutex>

using namespace audio_test;

namespace {

bool hasStream(const std::shared_ptr<AudioState>& state)
{
    std::lock_guard lock(state->mutex);
    return state->stream != nullptr;
}

void closeState(const std::shared_ptr<AudioState>& state)
{
    SDL_AudioStream* stream = nullptr;
    {
        std::lock_guard lock(state->mutex);
        state->closed = true;
        state->playWanted = false;
        stream = std::exchange(state->stream, nullptr);
        state->deviceRunning = false;
    }
    if (stream) SDL_DestroyAudioStream(stream);
}

// A device open that stalls until released, to hold one open in progress.
struct StalledOpen {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    int calls = 0;

    void install()
    {
        openAudioDeviceStream = [this](const SDL_AudioSpec& spec) {
            {
                std::unique_lock lock(mutex);
                ++calls;
                entered = true;
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
            }
            return SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
        };
    }
    void waitEntered()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

class AudioDevice : public SdlAudio {
protected:
    void SetUp() override { startAudio("dummy"); }
};

// An open player state with a device stream, as the opener leaves it.
struct OpenPlayer {
    VideoPlayer player;
    VideoPlayer::Impl& p = player.state();
    explicit OpenPlayer(bool audioOnly)
    {
        p.audioOnly = audioOnly;
        p.open = true;
        p.playing = true;
        p.stopRequested = false;
        p.audioState->playWanted = true;
        openAudioDevice(p.audioState);
    }
    ~OpenPlayer()
    {
        p.stopRequested = true;
        giveUpAudioState(p);
        p.open = false;
    }
    bool running()
    {
        std::lock_guard lock(p.audioState->mutex);
        return p.audioState->deviceRunning;
    }
};

}  // namespace

TEST_F(AudioDevice, AnOpenArrivingWhileAnotherRunsIsServedWhenThatOneEnds)
{
    StalledOpen stall;
    stall.install();
    auto first = std::make_shared<AudioState>();
    auto given = std::make_shared<AudioState>();  // closed while it waits
    auto newest = std::make_shared<AudioState>();
    std::thread running(openAudioDevice, first);
    stall.waitEntered();
    EXPECT_TRUE(deviceOpenInProgress);
    // Quick switching: two more media open while the first device open runs.
    openAudioDevice(given);
    openAudioDevice(newest);
    EXPECT_FALSE(hasStream(given));
    EXPECT_FALSE(hasStream(newest));
    closeState(given);
    stall.release();
    running.join();
    EXPECT_FALSE(deviceOpenInProgress);
    EXPECT_TRUE(hasStream(first));
    EXPECT_TRUE(hasStream(newest));
    EXPECT_FALSE(hasStream(given));
    EXPECT_EQ(stall.calls, 2);  // the closed state was never opened
    closeState(first);
    closeState(newest);
}

TEST_F(AudioDevice, AStateClosedDuringItsOpenGivesTheStreamUp)
{
    StalledOpen stall;
    stall.install();
    auto state = std::make_shared<AudioState>();
    std::thread running(openAudioDevice, state);
    stall.waitEntered();
    closeState(state);
    stall.release();
    running.join();
    EXPECT_FALSE(hasStream(state));
    EXPECT_FALSE(deviceOpenInProgress);
    // The next open runs at once.
    auto next = std::make_shared<AudioState>();
    openAudioDevice(next);
    EXPECT_TRUE(hasStream(next));
    closeState(next);
}

// The wait before SDL's audio is quit lasts until every opener thread has
// ended: one that keeps its stream, and one whose state closed meanwhile and
// gives the stream up.
TEST_F(AudioDevice, TheWaitForDeviceOpensEndsOnlyOnceTheOpenerThreadsHaveEnded)
{
    for (const bool closedMeanwhile : {false, true}) {
        SCOPED_TRACE(closedMeanwhile ? "closed during the open" : "kept open");
        StalledOpen stall;
        stall.install();
        auto state = std::make_shared<AudioState>();
        startAudioDeviceOpen(state);
        stall.waitEntered();
        EXPECT_FALSE(waitForAudioDeviceOpens(std::chrono::milliseconds(50)));
        if (closedMeanwhile) closeState(state);
        stall.release();
        ASSERT_TRUE(waitForAudioDeviceOpens(std::chrono::seconds(10)));
        EXPECT_FALSE(deviceOpenInProgress);
        EXPECT_EQ(hasStream(state), !closedMeanwhile);
        closeState(state);
    }
    EXPECT_TRUE(waitForAudioDeviceOpens(std::chrono::milliseconds(0))) << "nothing runs: no wait";
}

TEST_F(AudioDevice, PendingSoundMovesIntoTheStreamInOrderWithTheGain)
{
    auto state = std::make_shared<AudioState>();
    state->gain = 0.25f;
    state->pending.push_back(std::vector<float>(2000, 0.5f));
    state->pending.push_back(std::vector<float>(400, -0.5f));
    state->pendingBytes = 2400 * 4;
    openAudioDevice(state);
    {
        std::lock_guard lock(state->mutex);
        ASSERT_NE(state->stream, nullptr);
        EXPECT_TRUE(state->pending.empty());
        EXPECT_EQ(state->pendingBytes, 0);
        EXPECT_FLOAT_EQ(SDL_GetAudioStreamGain(state->stream), 0.25f);
        EXPECT_FALSE(state->deviceRunning);  // held, and play not wanted
        std::vector<float> out(2400);
        ASSERT_EQ(SDL_GetAudioStreamData(state->stream, out.data(), 2400 * 4), 2400 * 4);
        // Read back through the stream, the gain is applied.
        EXPECT_FLOAT_EQ(out[0], 0.125f);
        EXPECT_FLOAT_EQ(out[1999], 0.125f);
        EXPECT_FLOAT_EQ(out[2000], -0.125f);
    }
    closeState(state);
}

TEST_F(AudioDevice, AFailedOpenIsRecordedAndLeavesTheStateWithoutStream)
{
    openAudioDeviceStream = [](const SDL_AudioSpec&) -> SDL_AudioStream* {
        SDL_SetError("no device here");
        return nullptr;
    };
    VideoPlayer player;
    EXPECT_FALSE(player.audioDeviceFailed());
    openAudioDevice(player.state().audioState);
    EXPECT_TRUE(player.audioDeviceFailed());
    EXPECT_FALSE(player.hasAudioDevice());
    EXPECT_FALSE(deviceOpenInProgress);
    // A fresh state for the next media starts without the failure.
    giveUpAudioState(player.state());
    EXPECT_FALSE(player.audioDeviceFailed());
}

class SlowAudioDevice : public SdlAudio {
protected:
    // The device plays a hundred times slower than real time, so what is
    // queued stays put while the test looks at the clock.
    void SetUp() override { startAudio("dummy", {}, "100"); }
};

TEST_F(SlowAudioDevice, TheClockRunsOnlyWithARunningUnheldDeviceAndAnAnchoredEnd)
{
    OpenPlayer o(false);
    VideoPlayer& player = o.player;
    ASSERT_TRUE(player.hasAudioDevice());
    o.p.audioEnd = 4.0;
    std::vector<float> second(96000, 0.0f);
    ASSERT_TRUE(o.p.queueAudio(second.data(), 48000));
    EXPECT_DOUBLE_EQ(player.queuedAudioSeconds(), 1.0);
    EXPECT_DOUBLE_EQ(o.p.audioEnd, 5.0);  // queued sound moves the end on
    EXPECT_EQ(player.audioClock(), -1.0);  // held: the device does not run
    player.holdAudio(false);
    EXPECT_TRUE(o.running());
    EXPECT_EQ(player.audioClock(), -1.0);  // no frame since the reset
    o.p.audioClockValid = true;
    const double latency = player.audioDeviceLatency();
    EXPECT_GT(latency, 0.0);
    EXPECT_LT(latency, 0.5);
    const double queued = player.queuedAudioSeconds();
    const double clock = player.audioClock();
    EXPECT_NEAR(clock, 5.0 - queued - latency, 0.03);
    EXPECT_GT(clock, 3.9);
    EXPECT_LT(clock, 4.1);
    o.p.audioSeekPending = true;
    EXPECT_EQ(player.audioClock(), -1.0);
    player.holdAudio(false);  // refused during a seek
    player.holdAudio(true);
    o.p.audioSeekPending = false;
    EXPECT_FALSE(o.running());
    EXPECT_EQ(player.audioClock(), -1.0);
    player.holdAudio(false);
    EXPECT_TRUE(o.running());
    EXPECT_GE(player.audioClock(), 0.0);
    // Never below 0.
    o.p.audioEnd = 0.1;
    EXPECT_EQ(player.audioClock(), 0.0);
}

TEST_F(AudioDevice, PauseStopsTheDeviceAndPlayAfterTheEndStartsOver)
{
    OpenPlayer o(true);
    VideoPlayer& player = o.player;
    player.holdAudio(false);
    o.p.audioClockValid = true;
    EXPECT_TRUE(o.running());
    player.setPlaying(false);
    EXPECT_FALSE(o.running());
    EXPECT_FALSE(o.p.audioState->playWanted);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.audioClock(), -1.0);
    player.holdAudio(false);  // a released hold does not play while paused
    EXPECT_FALSE(o.running());
    // Play after the end starts over by a seek like any other: a new frame
    // generation, and the sound held until the seek is done and released.
    o.p.ended = true;
    const uint64_t generation = player.frameGeneration();
    player.setPlaying(true);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(o.p.seekRequested);
    EXPECT_EQ(o.p.seekTarget, 0.0);
    EXPECT_FALSE(o.p.seekScrub);
    EXPECT_EQ(player.frameGeneration(), generation + 1);
    EXPECT_FALSE(o.p.ended);
    EXPECT_TRUE(o.p.audioSeekPending);
    EXPECT_FALSE(o.running());
    player.holdAudio(false);  // refused while the seek is pending
    EXPECT_FALSE(o.running());
    o.p.audioSeekPending = false;  // as the seek leaves it once made
    player.holdAudio(false);
    EXPECT_TRUE(o.running());
    // Closed media ignore play and pause.
    o.p.open = false;
    player.setPlaying(false);
    EXPECT_TRUE(o.running());
}

TEST_F(AudioDevice, VolumeIsClampedAppliedAndStartsADeviceThatShouldPlay)
{
    OpenPlayer o(false);
    VideoPlayer& player = o.player;
    const struct {
        double in, out;
    } cases[] = {{0.005, 0.0}, {7.0, 1.0}, {-1.0, 0.0}, {0.4, 0.4}};
    for (const auto& c : cases) {
        player.setVolume(c.in);
        EXPECT_DOUBLE_EQ(player.volume(), c.out) << c.in;
        EXPECT_FLOAT_EQ(o.p.audioState->gain, static_cast<float>(c.out)) << c.in;
        std::lock_guard lock(o.p.audioState->mutex);
        EXPECT_FLOAT_EQ(SDL_GetAudioStreamGain(o.p.audioState->stream), static_cast<float>(c.out)) << c.in;
    }
    // Play is wanted and the hold was lifted, but the device was paused
    // behind the player's back: a volume change starts it.
    o.p.audioState->hold = false;
    EXPECT_FALSE(o.running());
    player.setVolume(0.8);
    EXPECT_TRUE(o.running());
}

TEST_F(AudioDevice, AFullQueueDropsVideoSoundAfterAWhileAndAudioOnlyWaits)
{
    OpenPlayer o(false);  // held: nothing drains
    std::vector<float> chunk(48000 * 2, 0.1f);
    for (int second = 0; second < 3; ++second) ASSERT_TRUE(o.p.queueAudio(chunk.data(), 48000));
    EXPECT_NEAR(o.player.queuedAudioSeconds(), 3.0, 0.01);
    // At the limit one more chunk still goes in; the one after is dropped.
    ASSERT_TRUE(o.p.queueAudio(chunk.data(), 1000));
    ASSERT_TRUE(o.p.queueAudio(chunk.data(), 1000));
    EXPECT_NEAR(o.player.queuedAudioSeconds(), 3.0 + 1000.0 / 48000, 1e-6);
    // The dropped chunk still counts: the sound after it keeps its time.
    EXPECT_NEAR(o.p.audioEnd, 3.0 + 2000.0 / 48000, 1e-9);

    // Audio-only media wait for room instead, until a stop or a seek.
    o.p.audioOnly = true;
    std::atomic<int> result{-1};
    std::thread waiting([&] { result = o.p.queueAudio(chunk.data(), 1000) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(result, -1);
    {
        std::lock_guard lock(o.p.mutex);
        o.p.seekRequested = true;
    }
    o.p.wake.notify_all();
    waiting.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(o.p.queueAudio(chunk.data(), 10));  // abandoned while a seek is asked for
    {
        std::lock_guard lock(o.p.mutex);
        o.p.seekRequested = false;
    }
    o.p.audioSeekPending = true;
    EXPECT_FALSE(o.p.queueAudio(chunk.data(), 10));
    o.p.audioSeekPending = false;
    EXPECT_TRUE(o.p.queueAudio(chunk.data(), 0));  // nothing to queue
}

TEST_F(AudioDevice, QueueingWaitsWhilePausedAndGivesUpOnStop)
{
    OpenPlayer o(false);
    o.p.playing = false;
    std::vector<float> chunk(200, 0.1f);
    std::atomic<int> result{-1};
    std::thread waiting([&] { result = o.p.queueAudio(chunk.data(), 100) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(result, -1);
    o.p.playing = true;
    o.p.wake.notify_all();
    waiting.join();
    EXPECT_EQ(result, 1);
    o.p.playing = false;
    std::thread stopped([&] { result = o.p.queueAudio(chunk.data(), 100) ? 1 : 0; });
    {
        std::lock_guard lock(o.p.mutex);
        o.p.stopRequested = true;
    }
    o.p.wake.notify_all();
    stopped.join();
    EXPECT_EQ(result, 0);
}

TEST_F(AudioDevice, UpdateClockReleasesTheHoldOnceEnoughIsQueuedAndFollowsTheClock)
{
    OpenPlayer o(true);
    VideoPlayer& player = o.player;
    o.p.audioEnd = 1.87;  // 2.0 once 0.13 s are queued
    o.p.audioClockValid = true;
    std::vector<float> chunk(48000 * 2, 0.0f);
    ASSERT_TRUE(o.p.queueAudio(chunk.data(), 4800));  // 0.1 s
    player.updateClock();
    EXPECT_TRUE(o.p.audioState->hold);
    EXPECT_EQ(player.position(), 0.0);
    ASSERT_TRUE(o.p.queueAudio(chunk.data(), 1440));  // 0.13 s in all
    player.updateClock();
    EXPECT_FALSE(o.p.audioState->hold);
    EXPECT_TRUE(o.running());
    EXPECT_GT(player.position(), 1.8);
    EXPECT_LE(player.position(), 2.0);
    ASSERT_TRUE(waitFor([&] {
        player.updateClock();
        return player.position() > 1.99 - player.audioDeviceLatency();
    }));
    // Media with video leave the position to the application.
    o.p.audioOnly = false;
    player.setPosition(0.5);
    player.updateClock();
    EXPECT_EQ(player.position(), 0.5);
    player.setPosition(-2);
    EXPECT_EQ(player.position(), 0.0);
}

TEST_F(AudioDevice, LevelsAreZeroForVideoWhilePausedAndDuringASeek)
{
    OpenPlayer o(true);
    VideoPlayer& player = o.player;
    player.holdAudio(false);
    o.p.audioEnd = 1.0;
    o.p.audioClockValid = true;
    {
        std::lock_guard lock(o.p.levelMutex);
        const std::vector<float> loud(48000 * 2, 0.3f);
        addToLevelBins(o.p.levelBins, 0, loud.data(), 48000);
    }
    auto anyLevel = [&] {
        const auto levels = player.audioLevels();
        return std::any_of(levels.begin(), levels.end(), [](float v) { return v > 0.0f; });
    };
    ASSERT_TRUE(anyLevel());
    EXPECT_NEAR(player.audioLevels()[39], 0.75f, 1e-4);
    o.p.audioSeekPending = true;
    EXPECT_FALSE(anyLevel());
    o.p.audioSeekPending = false;
    player.setPlaying(false);
    EXPECT_FALSE(anyLevel());
    player.setPlaying(true);
    EXPECT_TRUE(anyLevel());
    o.p.audioOnly = false;
    EXPECT_FALSE(anyLevel());
}
