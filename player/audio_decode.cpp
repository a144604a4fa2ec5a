// The audio decoder and resampler: decoded sound into 48 kHz stereo float,
// aligned to the media clock after every reset, and the end of audio-only
// media. Runs on the demultiplexing thread.
#include "player/audio_rules.h"
#include "player/level_meter_bins.h"
#include "player/player_state.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <SDL3/SDL_init.h>
#include <SDL3/SDL_log.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// A resampler from the given input into the player's PCM format; null with
// `code` set when FFmpeg refuses it.
SwrContext* makeResampler(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate, int& code)
{
    SwrContext* resampler = nullptr;
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, kOutputChannels);
    // FFmpeg 5.1 takes the input layout by a non-const pointer; it only reads it.
    code = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_FLT, kOutputRate, const_cast<AVChannelLayout*>(&inLayout),
                               inFormat, inRate, 0,
                               nullptr);
    av_channel_layout_uninit(&outLayout);
    if (code >= 0) code = swr_init(resampler);
    // swr_free also nulls the pointer, so a resampler that was allocated but could not be
    // initialised comes back as null and not half made.
    if (code < 0) swr_free(&resampler);
    return resampler;
}

// Reads the input rate, sample format and layout back from the resampler itself, so no second
// record of them has to be kept in step. An option that cannot be read counts as a mismatch, and
// the caller then builds a new resampler.
bool resamplerTakes(SwrContext* resampler, const AVFrame* frame)
{
    int64_t rate = 0;
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    AVChannelLayout layout{};
    if (av_opt_get_int(resampler, "in_sample_rate", 0, &rate) < 0) return false;
    if (av_opt_get_sample_fmt(resampler, "in_sample_fmt", 0, &format) < 0) return false;
    if (av_opt_get_chlayout(resampler, "in_chlayout", 0, &layout) < 0) return false;
    const bool same = rate == frame->sample_rate && format == frame->format &&
                      av_channel_layout_compare(&layout, &frame->ch_layout) == 0;
    av_channel_layout_uninit(&layout);
    return same;
}

// A stream may change its rate, sample format or channels part-way (joined
// recordings, broadcasts): the resampler is then made anew for the frame.
// What the old one still holds is flushed into `tail` so that the change
// costs nothing but the resampler's own short delay. False when the new one
// cannot be made; the old one then stays and the frame is dropped.
bool matchResamplerToFrame(SwrContext*& resampler, const AVFrame* frame, std::vector<float>& tail)
{
    if (resamplerTakes(resampler, frame)) return true;
    int code = 0;
    SwrContext* replacement =
        makeResampler(frame->ch_layout, static_cast<AVSampleFormat>(frame->format), frame->sample_rate, code);
    if (!replacement) {
        SDL_Log("Video audio is unavailable: %s", ffmpegErrorText(code).c_str());
        return false;
    }
    // Called with no new input, this gives an upper bound of the frames still held. The buffer is
    // sized to that bound and cut below to what really came out; a failed flush leaves the tail
    // empty and the change goes on.
    const int flushFrames = swr_get_out_samples(resampler, 0);
    if (flushFrames > 0) {
        tail.assign(static_cast<std::size_t>(flushFrames) * kOutputChannels, 0.0f);
        uint8_t* out = reinterpret_cast<uint8_t*>(tail.data());
        const int flushed = swr_convert(resampler, &out, flushFrames, nullptr, 0);
        tail.resize(flushed > 0 ? static_cast<std::size_t>(flushed) * kOutputChannels : 0);
    }
    swr_free(&resampler);
    resampler = replacement;
    return true;
}

// Drops the frame's buffers on every way out of a loop pass, be it `continue` or `return`. The
// AVFrame itself stays allocated for the next receive.
struct FrameRelease {
    AVFrame* frame;
    ~FrameRelease() { av_frame_unref(frame); }
};

}  // namespace

// Tears down the old decoder, frame and resampler first, so it also serves to change tracks. True
// means that all three are ready; after a false they are null, and decodeAudio then does nothing.
bool VideoPlayer::Impl::openAudioDecoder()
{
    swr_free(&resampler);
    av_frame_free(&audioFrame);
    avcodec_free_context(&audioCodec);
    audioStream = nullptr;
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 || audioStreams.empty() || !formatContext) return false;

    const int requested = requestedAudioTrack;
    const int count = static_cast<int>(audioStreams.size());
    // A negative request keeps the current track. The list is not empty here, so the clamp's range
    // is valid: request 5 of 3 tracks gives track 2.
    const int track = std::clamp(requested >= 0 ? requested : audioTrack.load(), 0, count - 1);
    audioStreamIndex = audioStreams[static_cast<std::size_t>(track)];
    if (audioStreamIndex < 0 || audioStreamIndex >= static_cast<int>(formatContext->nb_streams)) {
        audioStreamIndex = -1;
        return false;
    }
    AVStream* stream = formatContext->streams[audioStreamIndex];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) {
        audioStreamIndex = -1;
        return false;
    }

    audioStream = stream;
    int code = 0;
    audioCodec = avcodec_alloc_context3(decoder);
    if (!audioCodec) code = AVERROR(ENOMEM);
    if (code >= 0) code = avcodec_parameters_to_context(audioCodec, stream->codecpar);
    if (code >= 0 && stream->codecpar->sample_rate > 0 && stream->codecpar->ch_layout.nb_channels > 0) {
        code = avcodec_open2(audioCodec, decoder, nullptr);
    }
    // The input side comes from the codec context, since the decoder settles its sample format
    // when it is opened.
    if (code >= 0) resampler = makeResampler(audioCodec->ch_layout, audioCodec->sample_fmt, audioCodec->sample_rate, code);
    std::string failure;
    if (code < 0) {
        failure = ffmpegErrorText(code);
    } else {
        audioFrame = av_frame_alloc();
        if (!audioFrame) failure = "could not allocate decoder buffers";
    }
    if (!failure.empty()) {
        SDL_Log("Video audio is unavailable: %s", failure.c_str());
        // One clean-up for every failure above: the free functions accept null, so it does not
        // matter how far the set-up came.
        av_frame_free(&audioFrame);
        avcodec_free_context(&audioCodec);
        swr_free(&resampler);
        audioStream = nullptr;
        audioStreamIndex = -1;
        return false;
    }
    return true;
}

// Takes frames until the decoder wants another packet or has ended, and passes each through skip,
// resampling, alignment and queueing. False means a reported error or a queueAudio that gave up,
// which a stop or seek also causes.
bool VideoPlayer::Impl::decodeAudio(AudioSkip& audioSkip, bool discard)
{
    if (!audioCodec || !audioFrame) return true;
    for (;;) {
        const int received = avcodec_receive_frame(audioCodec, audioFrame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
        if (received == AVERROR(ENOMEM)) {
            setError("FFmpeg audio decode failed: " + ffmpegErrorText(received));
            return false;
        }
        // Other decode errors, such as a damaged packet, cost their own sound and do not stop
        // playback.
        if (received < 0) return true;
        const FrameRelease release{audioFrame};
        const AVFrame* frame = audioFrame;

        double time = lastFrameTime;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE && audioStream) {
            time = static_cast<double>(frame->best_effort_timestamp) * av_q2d(audioStream->time_base) - startOffset;
        }
        const double length = frame->sample_rate > 0 ? static_cast<double>(frame->nb_samples) / frame->sample_rate : 0.0;
        if (audioSkip.active) {
            // Drops frames that end before the target. With `until` at 10.00, a 0.02 s frame at
            // 9.95 ends at 9.97 and goes; one at 9.99 ends at 10.01, is kept whole and ends the
            // skip.
            if (audioSkip.until > time + length) continue;
            audioSkip.active = false;
        }
        // Placed after the skip, so the skip moves on even when the sound is thrown away.
        if (!playing || discard || !resampler) continue;
        if (frame->sample_rate <= 0 || frame->nb_samples <= 0) continue;

        std::vector<float> tail;
        if (!matchResamplerToFrame(resampler, frame, tail)) continue;
        // Asked after the resampler may have been replaced. The delay is in input samples, so it
        // adds to the frame's own: 16 + 1024 at 44100 Hz become 1131.97 output frames, rounded up
        // to 1132.
        const int64_t delay = swr_get_delay(resampler, frame->sample_rate);
        const int64_t estimate = std::min(
            av_rescale_rnd(delay + frame->nb_samples, kOutputRate, frame->sample_rate, AV_ROUND_UP), kMaxConvertedFrames);
        if (estimate <= 0) continue;
        const int64_t tailFrames = static_cast<int64_t>(tail.size()) / kOutputChannels;
        std::vector<float> buffer(static_cast<std::size_t>(tailFrames + estimate) * kOutputChannels, 0.0f);
        // The old resampler's tail goes in front of the new output, so both are aligned and queued
        // as one run of sound.
        std::copy(tail.begin(), tail.end(), buffer.begin());
        uint8_t* out = reinterpret_cast<uint8_t*>(buffer.data() + tail.size());
        const int produced = swr_convert(resampler, &out, static_cast<int>(estimate),
                                         const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (produced < 0) {
            setError("FFmpeg could not convert the video audio.");
            return false;
        }
        const int64_t frames = tailFrames + produced;

        int64_t first = 0;
        // Runs for the first converted sound after a reset, setting it against `audioEnd`. If
        // queueing the silence is interrupted, the flag stays false and the alignment is done
        // again.
        if (!audioClockValid) {
            const AlignmentStep step = alignAfterReset(time, audioEnd, frames);
            switch (step.action) {
            case AudioAlignment::Rebase:
                audioEnd = time;
                break;
            case AudioAlignment::PadSilence: {
                const std::vector<float> silence(static_cast<std::size_t>(step.frames) * kOutputChannels, 0.0f);
                if (!queueAudio(silence.data(), static_cast<int>(step.frames))) return false;  // moves audioEnd on
                break;
            }
            case AudioAlignment::Trim:
                first = step.frames;
                break;
            case AudioAlignment::None:
                break;
            }
            audioClockValid = true;
        }

        const int64_t remaining = frames - first;
        if (remaining > 0) {
            // `first` counts frames and the buffer holds interleaved floats: trimming 200 of 1132
            // stereo frames starts at float 400 and queues 932.
            const float* start = buffer.data() + first * kOutputChannels;
            // Must be read before queueAudio moves `audioEnd` past this chunk, or the levels would
            // land one chunk late. An end of 2.5 s gives frame 120000.
            const int64_t firstFrame = std::llround(audioEnd * kOutputRate);
            if (!queueAudio(start, static_cast<int>(remaining))) return false;  // moves audioEnd on
            if (audioOnly) {
                std::lock_guard lock(levelMutex);
                addToLevelBins(levelBins, firstFrame, start, remaining);
            }
        }
    }
}

// Drains the decoder with a null packet, then either stops (unknown length) or waits for the queue
// to run out and queues a seek to 0.
bool VideoPlayer::Impl::finishAudioOnly(AudioSkip& audioSkip)
{
    if (!audioCodec) {
        setError("Audio playback is unavailable.");
        return false;
    }
    if (avcodec_send_packet(audioCodec, nullptr) >= 0) {
        // A stop or seek also makes decodeAudio return false; that is no failure here, so the
        // result is true when one is pending.
        if (!decodeAudio(audioSkip, false)) return shouldInterrupt();
    }
    if (!(duration > 0)) {
        // Unknown length: the media end here and wait for play or a seek.
        ended = true;
        // With `ended` set, the next setPlaying(true) starts over by a seek; clearing `playWanted`
        // keeps resumeAudioDevice from starting the device meanwhile.
        playing = false;
        audioState->playWanted = false;
        return true;
    }
    // Let the queued sound be heard, then start over from the beginning.
    using Clock = std::chrono::steady_clock;
    // Bounds the wait in case the queue does not run out, as when the sound is held: 181 s for a
    // 180 s title, 2 s for one of 0.5 s.
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(duration + 1.0, 2.0)));
    // queuedSeconds also advances the wall clock, so the queue runs out even when the device
    // failed to open. A pause ends the loop.
    while (playing && queuedSeconds() > 0.02 && Clock::now() < deadline) {
        std::unique_lock lock(mutex);
        if (stopRequested || seekRequested) break;
        wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return stopRequested || seekRequested || !playing; });
    }
    if (playing && !shouldInterrupt()) {
        std::lock_guard lock(mutex);
        // Checked again under the mutex: a seek requested since the test above keeps its own
        // target and is not overwritten with 0.
        if (!seekRequested) {
            frameGeneration += 1;
            seekRequested = true;
            seekScrub = false;
            seekKeepsPlace = false;
            seekTarget = 0;
        }
    }
    wake.notify_all();
    return true;
}
