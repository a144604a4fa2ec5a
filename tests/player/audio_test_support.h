#pragma once
// Drives the player's sound path without the demultiplexing thread: opens a
// clip with FFmpeg into the player's private state, feeds its audio packets to
// the decoder as the thread would, and reads back what was queued or played.
// Also brings SDL's audio up with a chosen driver for one test.

#include "player/audio_rules.h"
#include "player/player_state.h"
#include "wait_for.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace audio_test {

using AudioState = VideoPlayer::Impl::AudioState;

// SDL's audio with one driver ("dummy", or "disk" writing to `diskFile`),
// brought down again with the test; a timescale above 1 plays slower than
// real time. The device opener is put back too.
class SdlAudio : public ::testing::Test {
protected:
    void startAudio(const char* driver, const std::filesystem::path& diskFile = {}, const char* timescale = "1")
    {
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, driver, SDL_HINT_OVERRIDE);
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DUMMY_TIMESCALE, timescale, SDL_HINT_OVERRIDE);
        if (!diskFile.empty()) {
            SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, diskFile.c_str(), SDL_HINT_OVERRIDE);
            SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_TIMESCALE, timescale, SDL_HINT_OVERRIDE);
        }
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
        started_ = true;
    }
    void TearDown() override
    {
        // A device open a player of the test started may still run.
        EXPECT_TRUE(waitForAudioDeviceOpens(std::chrono::seconds(10)));
        openAudioDeviceStream = savedOpener_;
        if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

private:
    std::function<SDL_AudioStream*(const SDL_AudioSpec&)> savedOpener_ = openAudioDeviceStream;
    bool started_ = false;
};

// SDL's disk driver, writing what the device plays to a file of the test's own.
class DiskAudio : public SdlAudio {
protected:
    std::filesystem::path output;
    void SetUp() override
    {
        output = std::filesystem::temp_directory_path() /
                 ("stelvano_audio_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw");
        std::filesystem::remove(output);
        startAudio("disk", output);
    }
    void TearDown() override
    {
        SdlAudio::TearDown();
        std::filesystem::remove(output);
    }
};

// Gives an audio state up as closing the player does, and makes a fresh one.
inline void giveUpAudioState(VideoPlayer::Impl& p)
{
    std::shared_ptr<AudioState> old = p.audioState;
    SDL_AudioStream* stream = nullptr;
    {
        std::lock_guard lock(old->mutex);
        old->closed = true;
        old->playWanted = false;
        stream = old->stream;
        old->stream = nullptr;
        old->pending.clear();
        old->pendingBytes = 0;
        old->deviceRunning = false;
    }
    if (stream) {
        SDL_PauseAudioStreamDevice(stream);
        SDL_DestroyAudioStream(stream);
    }
    p.audioState = std::make_shared<AudioState>();
    p.audioState->gain = static_cast<float>(p.volume.load());
}

// A clip opened into the player's state as `open` would leave it, playing.
class DecodeHarness {
public:
    VideoPlayer player;
    VideoPlayer::Impl& p = player.state();
    AudioSkip audioSkip;
    VideoSkip videoSkip;
    bool discard = false;          // handed to decodeAudio as after a scrub
    bool stripTimestamps = false;  // packets reach the decoder without times

    bool open(const std::filesystem::path& clip, std::string& error)
    {
        int code = avformat_open_input(&p.formatContext, clip.c_str(), nullptr, nullptr);
        if (code >= 0) code = avformat_find_stream_info(p.formatContext, nullptr);
        if (code < 0) {
            error = ffmpegErrorText(code);
            return false;
        }
        p.primaryStreamIndex = -1;
        for (unsigned i = 0; i < p.formatContext->nb_streams; ++i) {
            const AVStream* stream = p.formatContext->streams[i];
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) p.audioStreams.push_back(static_cast<int>(i));
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && p.primaryStreamIndex < 0) {
                p.primaryStreamIndex = static_cast<int>(i);
            }
        }
        p.audioOnly = p.primaryStreamIndex < 0;
        if (p.audioOnly && !p.audioStreams.empty()) p.primaryStreamIndex = p.audioStreams.front();
        if (p.primaryStreamIndex >= 0) p.primaryStream = p.formatContext->streams[p.primaryStreamIndex];
        if (p.formatContext->duration > 0) p.duration = static_cast<double>(p.formatContext->duration) / AV_TIME_BASE;
        p.packet = av_packet_alloc();
        p.stopRequested = false;
        p.playing = true;
        p.audioState->playWanted = true;
        p.open = true;
        p.ended = false;
        return true;
    }

    // Feeds audio packets as the demultiplexing thread routes them until the
    // file ends (true) or decoding gives up (false). `untilSeconds` stops
    // after the first packet at or past that media time.
    bool feed(double untilSeconds = 1e9)
    {
        for (;;) {
            const int read = av_read_frame(p.formatContext, p.packet);
            if (read < 0) return true;
            const bool audio = p.packet->stream_index == p.audioStreamIndex && p.audioCodec;
            double time = 0;
            if (audio) {
                const AVStream* stream = p.formatContext->streams[p.packet->stream_index];
                time = p.packet->pts == AV_NOPTS_VALUE ? 0 : p.packet->pts * av_q2d(stream->time_base);
                if (stripTimestamps) p.packet->pts = p.packet->dts = AV_NOPTS_VALUE;
                int sent = avcodec_send_packet(p.audioCodec, p.packet);
                while (sent == AVERROR(EAGAIN) && !p.stopRequested && !p.shouldInterrupt() &&
                       p.decodeAudio(audioSkip, discard)) {
                    sent = avcodec_send_packet(p.audioCodec, p.packet);
                }
            }
            av_packet_unref(p.packet);
            if (audio && !p.decodeAudio(audioSkip, discard)) return false;
            if (audio && time >= untilSeconds) return true;
        }
    }

    // Feeds to the end and drains the decoder (the end of audio-only media
    // without its wait for the queue to empty).
    bool feedAndFlush()
    {
        if (!feed()) return false;
        if (avcodec_send_packet(p.audioCodec, nullptr) < 0) return true;
        return p.decodeAudio(audioSkip, discard);
    }

    // The demultiplexing thread's part of the seek asked for.
    bool performRequestedSeek()
    {
        SeekRequest request;
        {
            std::lock_guard lock(p.mutex);
            request = {p.seekTarget, p.seekScrub};
            p.seekRequested = false;
        }
        return p.performSeek(request, videoSkip, audioSkip, -1.0);
    }

    bool seek(double target)
    {
        player.requestSeek(false, target);
        return performRequestedSeek();
    }

    // The interleaved PCM waiting for a device, in order.
    std::vector<float> pendingSound()
    {
        std::vector<float> sound;
        std::lock_guard lock(p.audioState->mutex);
        for (const auto& chunk : p.audioState->pending) sound.insert(sound.end(), chunk.begin(), chunk.end());
        return sound;
    }

    ~DecodeHarness()
    {
        p.stopRequested = true;
        p.wake.notify_all();
        giveUpAudioState(p);
        swr_free(&p.resampler);
        av_frame_free(&p.audioFrame);
        avcodec_free_context(&p.audioCodec);
        av_packet_free(&p.packet);
        avformat_close_input(&p.formatContext);
        p.audioStream = nullptr;
        p.primaryStream = nullptr;
        p.audioStreamIndex = -1;
        p.audioStreams.clear();
        p.open = false;
        p.playing = false;
    }
};

// Reads a file of raw interleaved stereo float samples (SDL's disk driver).
inline std::vector<float> readRawSound(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> sound(bytes.size() / sizeof(float));
    std::memcpy(sound.data(), bytes.data(), sound.size() * sizeof(float));
    return sound;
}

// The sample frames [first, last) of the left channel that are not silent.
struct SoundSpan {
    int64_t first = 0;
    int64_t last = 0;
    int64_t frames() const { return last - first; }
};

inline SoundSpan audibleSpan(const std::vector<float>& stereo, float threshold = 0.01f)
{
    SoundSpan span;
    const int64_t frames = static_cast<int64_t>(stereo.size()) / 2;
    span.first = frames;
    for (int64_t i = 0; i < frames; ++i) {
        if (std::fabs(stereo[static_cast<size_t>(i * 2)]) > threshold) {
            span.first = std::min(span.first, i);
            span.last = i + 1;
        }
    }
    if (span.last == 0) span.first = 0;
    return span;
}

// The tone's frequency in the left channel between two sample frames, from
// its rising zero crossings.
inline double toneFrequency(const std::vector<float>& stereo, int64_t first, int64_t last)
{
    int64_t crossings = 0, firstCrossing = -1, lastCrossing = -1;
    for (int64_t i = first + 1; i < last; ++i) {
        const float before = stereo[static_cast<size_t>((i - 1) * 2)];
        const float now = stereo[static_cast<size_t>(i * 2)];
        if (before < 0.0f && now >= 0.0f) {
            if (firstCrossing < 0) firstCrossing = i;
            lastCrossing = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return static_cast<double>(crossings - 1) * kOutputRate / static_cast<double>(lastCrossing - firstCrossing);
}

}  // namespace audio_test
