// Decoded sound through the resampler into the queue and the device: pitch
// and length of what is played, the alignment after a seek, the end of
// audio-only media, media without a sound device and streams that change
// their format part-way.
#include "audio_clips.h"
#include "audio_test_support.h"

using namespace audio_test;

namespace {

// Opens the clip into the harness with its audio decoder.
void openClip(DecodeHarness& h, const std::filesystem::path& clip)
{
    ASSERT_FALSE(clip.empty()) << "see the logs in " << testMediaDir();
    std::string error;
    ASSERT_TRUE(h.open(clip, error)) << error;
    ASSERT_TRUE(h.p.openAudioDecoder());
}

class AudioDecode : public SdlAudio {
protected:
    void SetUp() override { startAudio("dummy"); }
};

class DiskOutput : public DiskAudio {
protected:
    // Plays what is queued to its end and returns what the device wrote.
    std::vector<float> playToEnd(DecodeHarness& h)
    {
        h.player.holdAudio(false);
        EXPECT_TRUE(waitFor([&] { return h.player.queuedAudioSeconds() == 0.0; }));
        // The device's own buffer and one more are written after the queue empties.
        std::error_code ec;
        const auto written = std::filesystem::file_size(output, ec);
        EXPECT_TRUE(waitFor([&] { return std::filesystem::file_size(output, ec) >= written + 4 * 8192; }));
        giveUpAudioState(h.p);
        return readRawSound(output);
    }
};

int64_t totalFrames(const std::vector<float>& stereo) { return static_cast<int64_t>(stereo.size()) / 2; }

}  // namespace

TEST_F(DiskOutput, AToneIsPlayedAtItsPitchAndLength)
{
    DecodeHarness h;
    openClip(h, toneClip());
    openAudioDevice(h.p.audioState);
    ASSERT_TRUE(h.player.hasAudioDevice());
    ASSERT_TRUE(h.feedAndFlush());
    EXPECT_TRUE(h.p.audioClockValid);
    EXPECT_NEAR(h.p.audioEnd, 2.0, 0.03);
    EXPECT_NEAR(h.player.queuedAudioSeconds(), 2.0, 0.03);
    const auto sound = playToEnd(h);
    const SoundSpan span = audibleSpan(sound);
    EXPECT_NEAR(span.frames() / 48000.0, 2.0, 0.03);
    EXPECT_NEAR(toneFrequency(sound, span.first + 4800, span.last - 4800), 440.0, 1.0);
    // Both channels carry the tone.
    EXPECT_FLOAT_EQ(sound[static_cast<size_t>(span.first + 1000) * 2], sound[static_cast<size_t>(span.first + 1000) * 2 + 1]);
}

TEST_F(DiskOutput, AfterASeekTheSoundContinuesFromTheTarget)
{
    DecodeHarness h;
    openClip(h, twoToneClip());
    openAudioDevice(h.p.audioState);
    ASSERT_TRUE(h.feed(0.5));
    EXPECT_GT(h.player.queuedAudioSeconds(), 0.4);

    // The seek: the clock is -1 while it is under way and until the first
    // frame after it, which is trimmed to start exactly at the target.
    h.player.requestSeek(false, 1.25);
    EXPECT_TRUE(h.p.audioSeekPending);
    h.player.holdAudio(false);  // refused during the seek
    EXPECT_EQ(h.player.audioClock(), -1.0);
    EXPECT_EQ(h.player.queuedAudioSeconds(), 0.0);
    ASSERT_TRUE(h.performRequestedSeek());
    EXPECT_FALSE(h.p.audioSeekPending);
    h.player.holdAudio(false);
    EXPECT_EQ(h.player.audioClock(), -1.0);
    h.player.holdAudio(true);
    ASSERT_TRUE(h.feedAndFlush());
    EXPECT_NEAR(h.player.queuedAudioSeconds(), 0.75, 0.001);
    EXPECT_NEAR(h.p.audioEnd, 2.0, 0.001);

    h.player.holdAudio(false);
    const double clock = h.player.audioClock();
    EXPECT_GE(clock, 1.25 - h.player.audioDeviceLatency() - 0.001);
    EXPECT_LE(clock, 2.0);
    const auto sound = playToEnd(h);
    const SoundSpan span = audibleSpan(sound);
    EXPECT_NEAR(span.frames() / 48000.0, 0.75, 0.005);
    EXPECT_NEAR(toneFrequency(sound, span.first, span.last), 660.0, 1.0);
}

TEST_F(AudioDecode, TheFirstFrameAfterAResetIsPaddedTrimmedOrRebased)
{
    const struct {
        const char* name;
        double target;      // where the source is repositioned
        double audioEnd;    // where the queued audio ends when the frame arrives
        bool padded;        // the first chunk queued is silence
        double queued;      // seconds queued in all; 0 = not checked
    } cases[] = {
        {"gap filled with silence", 1.0, 0.8, true, 1.2},
        {"gap over half a second re-based", 1.0, 0.3, false, 0.0},
        {"seek to 0 re-based", 0.0, 0.0, false, 2.0},
        {"overlap trimmed", 1.25, 1.25, false, 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeHarness h;
        openClip(h, twoToneClip());
        ASSERT_TRUE(h.seek(c.target));
        h.audioSkip.active = false;  // the frames before the target reach the alignment
        h.p.audioEnd = c.audioEnd;
        ASSERT_TRUE(h.feedAndFlush());
        // Wherever it began, the queued audio ends where the media end.
        EXPECT_NEAR(h.p.audioEnd, 2.0, 0.001);
        std::vector<float> front;
        {
            std::lock_guard lock(h.p.audioState->mutex);
            ASSERT_FALSE(h.p.audioState->pending.empty());
            front = h.p.audioState->pending.front();
        }
        const bool silent = std::all_of(front.begin(), front.end(), [](float v) { return v == 0.0f; });
        EXPECT_EQ(silent, c.padded);
        if (c.padded) {
            EXPECT_LE(front.size() / 2, static_cast<size_t>(0.2 * 48000));
        }
        if (c.queued > 0) {
            EXPECT_NEAR(h.player.queuedAudioSeconds(), c.queued, 0.001);
        }
    }
}

TEST_F(AudioDecode, AFrameWithoutTimestampTakesTheLastVideoFrameTime)
{
    DecodeHarness h;
    openClip(h, twoToneClip());
    h.stripTimestamps = true;
    h.p.lastFrameTime = 7.5;
    ASSERT_TRUE(h.feedAndFlush());
    EXPECT_NEAR(h.p.audioEnd, 9.5, 0.001);
}

TEST_F(AudioDecode, SoundDecodedWhilePausedOrDiscardedIsDropped)
{
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "paused" : "discarded after a scrub");
        DecodeHarness h;
        openClip(h, twoToneClip());
        h.p.playing = !paused;
        h.discard = !paused;
        ASSERT_TRUE(h.feedAndFlush());
        EXPECT_EQ(h.player.queuedAudioSeconds(), 0.0);
        EXPECT_EQ(h.p.audioEnd, 0.0);
        EXPECT_FALSE(h.p.audioClockValid);
        std::lock_guard lock(h.p.levelMutex);
        EXPECT_TRUE(h.p.levelBins.empty());
    }
}

TEST_F(AudioDecode, AudioOnlyMediaFillTheLevelMeterAndMediaWithVideoDoNot)
{
    for (const bool audioOnly : {true, false}) {
        DecodeHarness h;
        openClip(h, twoToneClip());
        h.p.audioOnly = audioOnly;
        ASSERT_TRUE(h.feedAndFlush());
        std::lock_guard lock(h.p.levelMutex);
        if (!audioOnly) {
            EXPECT_TRUE(h.p.levelBins.empty());
            continue;
        }
        ASSERT_EQ(h.p.levelBins.size(), 200u);  // 2 s in 10 ms bins
        EXPECT_EQ(h.p.levelBins.front().index, 0);
        EXPECT_EQ(h.p.levelBins.back().index, 199);
        // Each bin sums the squares of the sound queued for its 10 ms.
        const auto sound = h.pendingSound();
        for (const size_t index : {size_t{0}, size_t{50}, size_t{199}}) {
            const LevelBin& bin = h.p.levelBins[index];
            EXPECT_EQ(bin.samples, 960);
            double sum = 0;
            for (size_t i = index * 960; i < (index + 1) * 960; ++i) sum += double(sound[i]) * sound[i];
            EXPECT_NEAR(bin.sumSquares, sum, 1e-9 + sum * 1e-12);
            EXPECT_GT(bin.sumSquares, 0.0);
        }
    }
}

TEST_F(AudioDecode, TheDecoderOpensForTheChosenTrackOnlyWithSoundAndAnAudioStream)
{
    {
        DecodeHarness h;
        std::string error;
        ASSERT_TRUE(h.open(videoOnlyClip(), error)) << error;
        EXPECT_FALSE(h.p.openAudioDecoder());
        EXPECT_EQ(h.p.audioCodec, nullptr);
    }
    const struct {
        int requested, current, stream;
    } cases[] = {{-1, 0, 0}, {1, 0, 1}, {-1, 1, 1}, {7, 0, 1}, {-1, 5, 1}};
    for (const auto& c : cases) {
        DecodeHarness h;
        std::string error;
        ASSERT_TRUE(h.open(twoTrackClip(), error)) << error;
        h.p.requestedAudioTrack = c.requested;
        h.p.audioTrack = c.current;
        ASSERT_TRUE(h.p.openAudioDecoder()) << c.requested << " " << c.current;
        EXPECT_EQ(h.p.audioStreamIndex, h.p.audioStreams[static_cast<size_t>(c.stream)]);
        EXPECT_EQ(h.p.audioStream, h.p.formatContext->streams[h.p.audioStreamIndex]);
        EXPECT_NE(h.p.resampler, nullptr);
        EXPECT_NE(h.p.audioFrame, nullptr);
    }
    // Without the audio subsystem there is no sound at all.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    DecodeHarness h;
    std::string error;
    ASSERT_TRUE(h.open(twoTrackClip(), error)) << error;
    EXPECT_FALSE(h.p.openAudioDecoder());
    EXPECT_EQ(h.p.audioCodec, nullptr);
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO));
}

TEST_F(AudioDecode, TheResamplerFollowsARateAndLayoutChangePartWay)
{
    DecodeHarness h;
    openClip(h, formatChangeClip());
    ASSERT_EQ(h.p.audioCodec->sample_rate, 44100);
    ASSERT_TRUE(h.feedAndFlush());
    const auto sound = h.pendingSound();
    // 1 s at 44.1 kHz and 1 s at 48 kHz are 2 s at 48 kHz.
    EXPECT_NEAR(totalFrames(sound) / 48000.0, 2.0, 0.03);
    EXPECT_NEAR(h.p.audioEnd - h.p.formatContext->start_time / double(AV_TIME_BASE), 2.0, 0.06);
    const int64_t change = totalFrames(sound) / 2;
    EXPECT_NEAR(toneFrequency(sound, 4800, change - 4800), 440.0, 2.0);
    EXPECT_NEAR(toneFrequency(sound, change + 4800, totalFrames(sound) - 4800), 440.0, 2.0);
    // The mono half is on both channels, and so is the stereo half.
    for (const int64_t frame : {change / 2, change + change / 2}) {
        const size_t i = static_cast<size_t>(frame) * 2;
        EXPECT_NEAR(sound[i], sound[i + 1], 1e-4) << frame;
    }
    const SoundSpan span = audibleSpan(sound);
    EXPECT_NEAR(span.frames() / 48000.0, 2.0, 0.03);
}

TEST_F(AudioDecode, AVideoFileWithoutADeviceHearsUpToThreeSecondsPendingOnTheWallClock)
{
    openAudioDeviceStream = [](const SDL_AudioSpec&) -> SDL_AudioStream* {
        SDL_SetError("no sound card");
        return nullptr;
    };
    DecodeHarness h;
    openClip(h, videoWithSoundClip());
    ASSERT_FALSE(h.p.audioOnly);
    openAudioDevice(h.p.audioState);
    EXPECT_TRUE(h.player.audioDeviceFailed());
    h.player.holdAudio(false);
    ASSERT_TRUE(h.feedAndFlush());  // the rest is dropped, the decoder never waits
    const double queued = h.player.queuedAudioSeconds();
    EXPECT_GT(queued, 2.9);
    EXPECT_LE(queued, 3.0);
    EXPECT_NEAR(h.p.audioEnd, 5.0, 0.06);  // the encoder pads its last frame
    // What is pending is heard on the wall clock, as a device would play it,
    // so that the end of the video can come.
    EXPECT_TRUE(waitFor([&] { return h.player.queuedAudioSeconds() < queued - 0.25; }, std::chrono::seconds(3)));
    // The pictures keep their own clock.
    EXPECT_EQ(h.player.audioClock(), -1.0);
    for (float level : h.player.audioLevels()) EXPECT_EQ(level, 0.0f);
    // Held, as after a seek, it stands still.
    h.player.holdAudio(true);
    const double held = h.player.queuedAudioSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_DOUBLE_EQ(h.player.queuedAudioSeconds(), held);
}

TEST_F(AudioDecode, AudioOnlyMediaWaitWhileTheDeviceIsStillOpening)
{
    DecodeHarness h;
    openClip(h, longToneClip());
    ASSERT_TRUE(h.p.audioOnly);
    std::atomic<int> result{-1};
    std::thread demux([&] { result = h.feed() ? 1 : 0; });
    ASSERT_TRUE(waitFor([&] { return h.player.queuedAudioSeconds() > 2.95; }));
    h.player.updateClock();
    EXPECT_EQ(h.player.position(), 0.0);
    EXPECT_EQ(result, -1);
    EXPECT_LE(h.player.queuedAudioSeconds(), 3.0);
    {
        std::lock_guard lock(h.p.mutex);
        h.p.stopRequested = true;
    }
    h.p.wake.notify_all();
    demux.join();
    EXPECT_EQ(result, 0);
}

class NoSoundDevice : public AudioDecode {
protected:
    // SDL's disk driver cannot open a file in a folder that does not exist:
    // a real device open that fails.
    void SetUp() override { startAudio("disk", "/nonexistent-stelvano-folder/sound.raw"); }
};

TEST_F(NoSoundDevice, AudioOnlyMediaPlayOnTheWallClockAndStartOverAtTheEnd)
{
    DecodeHarness h;
    openClip(h, longToneClip());
    ASSERT_GT(h.p.duration, 3.9);
    openAudioDevice(h.p.audioState);
    ASSERT_FALSE(h.player.hasAudioDevice());
    ASSERT_TRUE(h.player.audioDeviceFailed());
    const uint64_t generation = h.p.frameGeneration;

    std::atomic<int> result{-1};
    std::thread demux([&] { result = h.feed() && h.p.finishAudioOnly(h.audioSkip) ? 1 : 0; });
    const auto start = std::chrono::steady_clock::now();
    double last = 0.0;
    bool monotonic = true;
    auto restarted = [&] {
        std::lock_guard lock(h.p.mutex);
        return h.p.seekRequested;
    };
    const bool ended = waitFor([&] {
        h.player.updateClock();  // the application's frame step
        const double position = h.player.position();
        if (position < last - 1e-9) monotonic = false;  // allowing for the rounding of summed chunk lengths
        last = position;
        return restarted();
    });
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(ended) << "stuck at " << last << " s with " << h.player.queuedAudioSeconds() << " s queued";
    demux.join();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(monotonic);
    EXPECT_GT(last, 3.9);
    EXPECT_LE(last, 4.0 + 1e-9);
    EXPECT_GT(elapsed, 3.5);  // heard on the wall clock, not thrown away at once
    EXPECT_EQ(h.p.frameGeneration, generation + 1);
    EXPECT_EQ(h.p.seekTarget, 0.0);
    EXPECT_FALSE(h.p.seekScrub);
    EXPECT_FALSE(h.p.ended);
    // A pause stops the wall clock as it stops a device.
    h.player.setPlaying(false);
    const double paused = h.player.audioClock();
    EXPECT_EQ(paused, -1.0);
}

TEST_F(AudioDecode, TheEndOfAudioOnlyMediaOfUnknownLengthStopsPlayback)
{
    DecodeHarness h;
    openClip(h, twoToneClip());
    h.p.duration = 0;
    ASSERT_TRUE(h.feed());
    const uint64_t generation = h.p.frameGeneration;
    ASSERT_TRUE(h.p.finishAudioOnly(h.audioSkip));
    EXPECT_NEAR(h.p.audioEnd, 2.0, 0.001);  // the decoder's last frames were drained
    EXPECT_TRUE(h.p.ended);
    EXPECT_FALSE(h.p.playing);
    EXPECT_FALSE(h.p.audioState->playWanted);
    EXPECT_FALSE(h.p.seekRequested);
    EXPECT_EQ(h.p.frameGeneration, generation);
    // Play again starts over from the beginning.
    h.player.setPlaying(true);
    EXPECT_TRUE(h.p.seekRequested);
    EXPECT_EQ(h.p.seekTarget, 0.0);
}

TEST_F(AudioDecode, TheEndOfAudioOnlyMediaWithoutDecoderIsAnError)
{
    DecodeHarness h;
    std::string error;
    ASSERT_TRUE(h.open(twoToneClip(), error)) << error;
    EXPECT_FALSE(h.p.finishAudioOnly(h.audioSkip));
    EXPECT_EQ(h.player.takeError(), "Audio playback is unavailable.");
    EXPECT_FALSE(h.player.isPlaying());
}
