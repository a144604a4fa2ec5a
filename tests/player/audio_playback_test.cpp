// Sound played by the whole player: opened with `open`, decoded on its
// demultiplexing thread and heard through SDL's disk driver, with the
// application's per-frame clock step.
#include "audio_clips.h"
#include "audio_test_support.h"
#include "player_test_support.h"

#include <map>

using namespace audio_test;

namespace {

// The seconds of sound, in windows of 50 ms, whose tone is within 5 Hz of
// `frequency`, and the first and last sample frame of those windows.
struct ToneTime {
    double seconds = 0;
    int64_t first = -1;
    int64_t last = -1;
};

ToneTime toneTime(const std::vector<float>& sound, double frequency)
{
    constexpr int64_t window = 2400;
    ToneTime time;
    const int64_t frames = static_cast<int64_t>(sound.size()) / 2;
    for (int64_t start = 0; start + window <= frames; start += window) {
        if (std::fabs(toneFrequency(sound, start, start + window) - frequency) > 5.0) continue;
        time.seconds += static_cast<double>(window) / kOutputRate;
        if (time.first < 0) time.first = start;
        time.last = start + window;
    }
    return time;
}

// The application's frame step for audio-only media until `done`; false
// when the position ever stepped back before it. The position is read
// before `done`, so a start over (which moves the generation on first)
// never counts as a step back.
bool stepClockUntil(VideoPlayer& player, const std::function<bool()>& done, double* last = nullptr)
{
    double previous = 0.0;
    bool monotonic = true;
    const bool reached = waitFor([&] {
        player.updateClock();
        const double position = player.position();
        if (done()) return true;
        // The queued end is a sum of chunk lengths: allow for its rounding.
        if (position < previous - 1e-9) monotonic = false;
        previous = position;
        return false;
    });
    if (last) *last = previous;
    return reached && monotonic;
}

// Lets the sound be heard as the frame step does (the hold is released once
// 0.12 s are queued, once) and follows the clock until `done`; false when
// the clock stepped back. The hold that a start over sets stays, so nothing
// after `done` reaches the device.
bool listenUntil(VideoPlayer& player, const std::function<bool()>& done, double* last = nullptr)
{
    double previous = 0.0;
    bool monotonic = true;
    bool released = false;
    const bool reached = waitFor([&] {
        if (!released && player.queuedAudioSeconds() >= 0.12) {
            player.holdAudio(false);
            released = true;
        }
        const double clock = player.audioClock();
        if (done()) return true;
        if (clock >= 0) {
            if (clock < previous - 1e-9) monotonic = false;
            previous = clock;
        }
        return false;
    });
    if (last) *last = previous;
    return reached && monotonic;
}

class PlayerSound : public DiskAudio {};

class PlayerWithoutSoundDevice : public SdlAudio {
protected:
    void SetUp() override { startAudio("disk", "/nonexistent-stelvano-folder/sound.raw"); }
};

}  // namespace

TEST_F(PlayerSound, AnAudioFileIsHeardToItsEndAndStartsOver)
{
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, toneClip()));
    ASSERT_TRUE(player.isAudioOnly());
    const uint64_t generation = player.frameGeneration();
    double last = 0.0;
    EXPECT_TRUE(listenUntil(player, [&] { return player.frameGeneration() > generation; }, &last));
    EXPECT_TRUE(player.hasAudioDevice());
    EXPECT_FALSE(player.audioDeviceFailed());
    EXPECT_GT(last, 1.9);
    EXPECT_LE(last, 2.05);
    player.close();

    const auto sound = readRawSound(output);
    const SoundSpan span = audibleSpan(sound);
    EXPECT_NEAR(span.frames() / 48000.0, 2.0, 0.03);
    EXPECT_NEAR(toneFrequency(sound, span.first + 4800, span.last - 4800), 440.0, 1.0);
    EXPECT_EQ(player.takeError(), "");
}

TEST_F(PlayerSound, ASeekIsHeardFromItsTarget)
{
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, twoToneClip()));
    ASSERT_TRUE(listenUntil(player, [&] { return player.audioClock() >= 0.3; }));
    player.requestSeek(false, 1.25);
    EXPECT_EQ(player.audioClock(), -1.0);
    for (float level : player.audioLevels()) EXPECT_EQ(level, 0.0f);
    const uint64_t seekGeneration = player.frameGeneration();
    double last = 0.0;
    EXPECT_TRUE(listenUntil(player, [&] { return player.frameGeneration() > seekGeneration; }, &last));
    EXPECT_GT(last, 1.9);
    player.close();

    // 440 Hz from the start until the seek, then the last 0.75 s at 660 Hz.
    const auto sound = readRawSound(output);
    const ToneTime low = toneTime(sound, 440.0);
    const ToneTime high = toneTime(sound, 660.0);
    EXPECT_GE(low.seconds, 0.25);
    EXPECT_LT(low.seconds, 1.0);
    EXPECT_NEAR(high.seconds, 0.75, 0.1);
    EXPECT_LT(low.last, high.first + 2400);
}

TEST_F(PlayerWithoutSoundDevice, AudioOnlyMediaPlaySilentlyToTheirEndAndStartOver)
{
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, longToneClip()));
    const uint64_t generation = player.frameGeneration();
    double last = 0.0;
    EXPECT_TRUE(stepClockUntil(player, [&] { return player.frameGeneration() > generation; }, &last))
        << "stuck at " << last << " s";
    EXPECT_TRUE(player.audioDeviceFailed());
    EXPECT_FALSE(player.hasAudioDevice());
    EXPECT_GT(last, 3.9);
    // It plays on from the start.
    EXPECT_TRUE(waitFor([&] {
        player.updateClock();
        return player.position() > 0.2 && player.position() < 1.0;
    }));
    EXPECT_TRUE(player.isPlaying());
    player.close();
    EXPECT_EQ(player.takeError(), "");
}

namespace {

// Shows every frame as the application would (the presentation clock moves
// to each one taken) until `done`; the frames taken are counted in `shown`
// per generation.
bool showFramesUntil(VideoPlayer& player, std::map<uint64_t, std::vector<double>>& shown,
                     const std::function<bool()>& done)
{
    return waitFor([&] {
        while (std::shared_ptr<VideoFrame> frame = player.takeFrame()) {
            shown[frame->generation].push_back(frame->timestamp);
            player.setPosition(frame->timestamp);
        }
        return done();
    });
}

}  // namespace

TEST_F(PlayerWithoutSoundDevice, AVideoWithSoundStartsOverAtItsEnd)
{
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, shortVideoWithSoundClip()));
    ASSERT_FALSE(player.isAudioOnly());
    ASSERT_TRUE(player.hasAudioTracks());
    ASSERT_TRUE(waitFor([&] { return player.audioDeviceFailed(); }));
    // The application starts the sound once frames are there.
    player.holdAudio(false);
    const uint64_t first = player.frameGeneration();
    std::map<uint64_t, std::vector<double>> shown;
    ASSERT_TRUE(showFramesUntil(player, shown, [&] { return !shown[first + 1].empty(); }))
        << "stuck with " << player.queuedAudioSeconds() << " s of sound pending; " << player.takeError();
    ASSERT_EQ(shown[first].size(), 50u);
    EXPECT_NEAR(shown[first].back(), 1.96, 1e-3);
    EXPECT_NEAR(shown[first + 1].front(), 0.0, 1e-3);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.takeError(), "");
}

TEST_F(PlayerSound, AStreamOfUnknownLengthPlaysAgainWithItsSound)
{
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, liveRecordingClip()));
    ASSERT_EQ(player.duration(), 0.0);
    ASSERT_TRUE(player.hasAudioTracks());
    player.holdAudio(false);
    const uint64_t first = player.frameGeneration();
    std::map<uint64_t, std::vector<double>> shown;
    ASSERT_TRUE(showFramesUntil(player, shown, [&] { return player.state().ended.load(); })) << player.takeError();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(shown[first].size(), 25u);

    // Play again: a seek to the start like any other, with a new generation
    // and the sound held until the application sees that generation.
    player.setPlaying(true);
    EXPECT_EQ(player.frameGeneration(), first + 1);
    EXPECT_DOUBLE_EQ(player.position(), 0.0);
    EXPECT_EQ(player.audioClock(), -1.0);
    bool released = false;
    double clock = -1.0;
    ASSERT_TRUE(showFramesUntil(player, shown, [&] {
        if (!released && !shown[first + 1].empty()) {
            player.holdAudio(false);
            released = true;
        }
        clock = std::max(clock, player.audioClock());
        return released && player.state().ended.load();
    })) << player.takeError();
    EXPECT_EQ(shown[first + 1].size(), 25u);
    EXPECT_NEAR(shown[first + 1].front(), 0.0, 1e-3);
    EXPECT_GT(clock, 0.5);  // the replay ran on the sound's clock
    player.close();

    // Both passes were heard.
    EXPECT_NEAR(toneTime(readRawSound(output), 440.0).seconds, 2.0, 0.2);
    EXPECT_EQ(player.takeError(), "");
}
