// The demultiplexing thread: reads packets, repairs disc timestamps, routes
// packets to the decoders, serves seeks and track changes and handles the
// end of the media.
#include "player/player_state.h"

#include "common/session_log.h"
#include "mvc/mvc_decoder.h"
#include "player/frame_rules.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_thread.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// Disc reads that take this long are logged.
constexpr auto kSlowDiscRead = std::chrono::nanoseconds(250999999);
// A seek past the end of what a file holds plays this much of its end.
constexpr double kLastPartSeconds = 2.0;
// Sound still queued below this lets the end of a video come.
constexpr double kRestartAudioSeconds = 0.02;

// The loop's own records; they live as long as the thread.
struct LoopState {
    VideoSkip videoSkip;
    AudioSkip audioSkip;
    bool frameWanted = false;   // deliver one frame even while paused
    bool previewFrame = false;  // the next frame is a scrub preview
    bool discardAudio = false;  // sound decoded after a scrub seek is dropped
    bool retried = false;       // the one disc-seek retry of this seek was made
    // The video packet in p.packet was read but not sent: a seek request
    // came first. A seek that moves the reading drops it with the decoder's
    // pictures; one that keeps its place sends it next.
    bool videoPacketHeld = false;
    // The end of the file came before a seek's target was reached, and the
    // reading went back to the last part before it; once per seek.
    bool landedOnLastPart = false;
};

using Impl = VideoPlayer::Impl;

bool decodeVideo(Impl& p, LoopState& s) { return p.decodeVideo(s.videoSkip, s.frameWanted, s.previewFrame); }

// A 3D title whose dependent view was lost goes on with its base view
// alone; the reason goes to the session log, and the application tells the
// viewer once.
void noteSecondViewLoss(Impl& p)
{
    const std::string reason = p.mvc->takeSecondViewLoss();
    if (reason.empty()) return;
    SDL_Log("3D view unavailable, playing in 2D: %s", reason.c_str());
    SessionLog::write("WARN", "mvc_view_lost", fmt::format("reason=\"{}\"", reason));
    p.secondViewLost = true;
}

// Sends the packet to the video decoder, draining frames while it is full
// and starting over with a replacement decoder. False when a stop or seek
// request came before the decoder took the packet, which is then still to
// be sent; failures were stored.
bool sendVideoPacket(Impl& p, LoopState& s)
{
    for (;;) {
        if (p.stopRequested || p.shouldInterrupt()) return false;
        const int r = avcodec_send_packet(p.videoCodec, p.packet);
        if (r == AVERROR(EAGAIN)) {
            if (!decodeVideo(p, s)) return false;
            continue;
        }
        if (r < 0) {
            if (p.fallbackToSoftwareDecoder()) continue;
            return true;  // the packet is lost
        }
        if (!decodeVideo(p, s)) return true;
        if (p.decoderReplaced) {
            p.decoderReplaced = false;
            continue;
        }
        return true;
    }
}

// Routes the packet in p.packet; false ends the thread.
bool routePacket(Impl& p, LoopState& s)
{
    const int index = p.packet->stream_index;
    if (!p.audioOnly && index == p.primaryStreamIndex) {
        if (p.videoPacketRead) p.videoPacketRead();
        if (p.mvc) {
            std::string message;
            const bool decoded = p.mvc->decodePacket(*p.packet, message);
            av_packet_unref(p.packet);
            noteSecondViewLoss(p);
            if (!decoded) {
                if (p.shouldInterrupt()) return true;
                p.setError(message);
                return false;
            }
            return decodeVideo(p, s) || p.shouldInterrupt();
        }
        // A seek that cannot reposition a disc keeps the decoder and goes on
        // with the next packet read: a packet dropped here would be a picture
        // missing there, and the pictures after it would decode from the
        // wrong reference. It waits in p.packet for the seek's outcome.
        if (!sendVideoPacket(p, s) && !p.stopRequested) {
            s.videoPacketHeld = true;
            return true;
        }
        av_packet_unref(p.packet);
        return true;
    }
    if (index == p.audioStreamIndex && p.audioCodec && !s.previewFrame) {
        int r = avcodec_send_packet(p.audioCodec, p.packet);
        while (r == AVERROR(EAGAIN) && !p.stopRequested && !p.shouldInterrupt() &&
               p.decodeAudio(s.audioSkip, s.discardAudio))
            r = avcodec_send_packet(p.audioCodec, p.packet);
        av_packet_unref(p.packet);
        return p.decodeAudio(s.audioSkip, s.discardAudio) || p.shouldInterrupt();
    }
    if (!s.previewFrame && std::find(p.captionStreams.begin(), p.captionStreams.end(), index) != p.captionStreams.end())
        p.heldCaptions.hold(*p.packet);
    if (index == p.subtitleStreamIndex && !s.previewFrame) p.decodeSubtitle(p.packet);
    av_packet_unref(p.packet);
    return true;
}

// Waits until the last frame has been shown for its duration and the queued
// sound has nearly run out; returns early on a stop or seek request. The
// last frame's duration is the rest of the media's length when that is
// known, else one frame.
void lingerOnLastFrame(Impl& p, double duration)
{
    const double last = p.lastFrameTime;
    const double remaining =
        duration > 0 ? std::min(p.frameDuration, std::max(0.0, duration - last)) : p.frameDuration;
    bool lingering = false;  // the last frame is shown; its time runs
    Clock::time_point lingerStart{};
    for (;;) {
        std::unique_lock lock(p.mutex);
        if (p.stopRequested || p.seekRequested) return;
        p.wake.wait_until(lock, Clock::now() + std::chrono::milliseconds(10),
                          [&] { return p.stopRequested || p.seekRequested || !p.playing; });
        if (p.stopRequested || p.seekRequested) return;
        if (!p.playing) {
            p.wake.wait(lock, [&] { return p.stopRequested || p.seekRequested || p.playing; });
            lingering = false;
            continue;
        }
        if (p.position + 0.001 < last) continue;
        double elapsed = 0;
        const Clock::time_point now = Clock::now();
        if (!lingering) {
            lingering = true;
            lingerStart = now;
        } else {
            elapsed = std::chrono::duration<double>(now - lingerStart).count();
        }
        lock.unlock();
        if (elapsed >= remaining && p.queuedSeconds() <= kRestartAudioSeconds) return;
    }
}

// The decoder gives up the pictures it holds. False (with the error set)
// ends the thread.
bool drainVideo(Impl& p, LoopState& s)
{
    if (p.mvc) {
        std::string message;
        if (!p.mvc->drain(message)) {
            p.setError(message);
            return false;
        }
        return decodeVideo(p, s) || p.shouldInterrupt();
    }
    const int r = avcodec_send_packet(p.videoCodec, nullptr);
    if (r >= 0) return decodeVideo(p, s) || p.shouldInterrupt();
    if (r == AVERROR_EOF) return true;
    p.setError("FFmpeg could not finish decoding the video: " + ffmpegErrorText(r));
    return false;
}

// The end of the file of media with video: the last subtitle gets its end,
// the decoder gives up its held pictures, and once the application has shown
// them all and the sound is heard, the media either ends (unknown length)
// or starts over. False ends the thread.
bool finishVideo(Impl& p, LoopState& s)
{
    const double duration = p.duration;
    const double end = duration > 0 ? duration : p.lastFrameTime.load();
    {
        std::lock_guard lock(p.subtitleMutex);
        for (auto it = p.subtitles.rbegin(); it != p.subtitles.rend(); ++it) {
            if (it->start <= end && std::isinf(it->end)) {
                it->end = end;
                break;
            }
        }
    }

    if (!drainVideo(p, s)) return false;
    // A file that ends short of its stated length plays what it holds: its
    // length becomes what was read, once, and the application says so.
    double shownLength = duration;
    if (!p.dvd && !p.bluray && !p.cutShort && endsBeforeItsLength(duration, p.readEnd)) {
        p.cutShort = true;
        p.duration = p.readEnd;
        shownLength = p.readEnd;
        SDL_Log("Video: the file ends at %.2f seconds, before its stated length of %.2f seconds.", p.readEnd,
                duration);
        SessionLog::write("WARN", "video_cut_short", fmt::format("stated={:.2f} readable={:.2f}", duration, p.readEnd));
    }
    // A seek past the end of what could be read found no picture: the
    // reading goes back to the last part before it, which plays (or shows
    // its first picture when paused), instead of the video starting over.
    if (s.videoSkip.active && !s.landedOnLastPart && !p.dvd && !p.bluray) {
        s.landedOnLastPart = true;
        const SeekRequest lastPart{std::max(0.0, p.lastDecodedTime - kLastPartSeconds), false};
        if (!p.performSeek(lastPart, s.videoSkip, s.audioSkip, -1.0)) return false;
        p.frameGeneration += 1;
        s.frameWanted = true;
        s.previewFrame = false;
        return true;
    }
    s.landedOnLastPart = false;

    lingerOnLastFrame(p, shownLength);
    if (p.shouldInterrupt()) return true;
    if (!(duration > 0)) {
        // Ended and paused, unless a seek asked for meanwhile goes on.
        std::lock_guard lock(p.mutex);
        if (!p.stopRequested && !p.seekRequested) {
            p.ended = true;
            p.playing = false;
            s.frameWanted = s.previewFrame = false;
        }
        return true;
    }
    if (!p.performSeek(SeekRequest{0.0, false}, s.videoSkip, s.audioSkip, -1.0)) return false;
    p.frameGeneration += 1;
    s.frameWanted = s.previewFrame = false;
    return true;
}

// Where the packet just read ends on the media's clock (its start when its
// length is unknown).
void noteReadEnd(Impl& p)
{
    if (p.packet->pts == AV_NOPTS_VALUE || p.packet->stream_index < 0 ||
        p.packet->stream_index >= static_cast<int>(p.formatContext->nb_streams))
        return;
    const AVRational base = p.formatContext->streams[p.packet->stream_index]->time_base;
    const int64_t length = std::max<int64_t>(0, p.packet->duration);
    const double end = static_cast<double>(p.packet->pts + length) * av_q2d(base) - p.startOffset;
    if (std::isfinite(end)) p.readEnd = std::max(p.readEnd, end);
}

// A disc title that cannot be read further stops where it is: the error is
// stored for the application, and the player stays open, paused on the
// last picture delivered, so that a seek to a place that reads takes the
// title on (Play reads again where it failed). A seek or a stop asked for
// meanwhile goes on instead.
void stopInPlace(Impl& p, LoopState& s, const std::string& message)
{
    {
        std::lock_guard lock(p.mutex);
        if (p.stopRequested || p.seekRequested) return;
        if (p.error.empty()) {
            p.error = message;
            p.errorStoppedInPlace = true;
        }
        p.playing = false;
    }
    s.frameWanted = s.previewFrame = false;
    p.wake.notify_all();
}

// A failed read with FFmpeg code `code`; false ends the thread.
bool handleReadFailure(Impl& p, LoopState& s, int code)
{
    if (p.bluray && p.blurayScanBudget == 0 && !p.shouldInterrupt()) {
        if (p.audioOnly || !s.videoSkip.active) {
            p.setError("Blu-ray seek could not find a decodable frame after scanning 64 MiB.");
            return false;
        }
        return p.retryDiscSeek(s.videoSkip, s.audioSkip, s.retried, true);
    }
    if (code == AVERROR_EOF) {
        if ((p.dvd || p.bluray) && !p.audioOnly && s.videoSkip.active)
            return p.retryDiscSeek(s.videoSkip, s.audioSkip, s.retried, false);
        if (p.audioOnly) return p.finishAudioOnly(s.audioSkip);
        return finishVideo(p, s);
    }
    if (p.shouldInterrupt()) return true;
    const std::string message = "FFmpeg could not read the video: " + ffmpegErrorText(code);
    // A disc title that fails part way (a cut clip or VOB) is read well
    // ahead of what is shown: the pictures read before the failure are shown
    // first, and playback stops on the last of them. A seek asked for
    // meanwhile goes on from where it aims.
    if ((p.dvd || p.bluray) && !p.audioOnly && !s.videoSkip.active) {
        SDL_Log("Video: disc read failed; showing the pictures read before it.");
        if (!drainVideo(p, s)) return false;
        lingerOnLastFrame(p, 0);
        if (p.shouldInterrupt()) return true;
        stopInPlace(p, s, message);
        return true;
    }
    p.setError(message);
    return false;
}

void runDemuxLoop(Impl& p)
{
    LoopState s;
    // The first picture is wanted even when the player is paused before it
    // comes: a title opened paused shows it, as after a paused seek. A 3D
    // title pairs its first stereo picture only after several base pictures
    // and a clip open, long after a pause asked for at once.
    s.frameWanted = !p.audioOnly;

    if (p.openAudioDecoder()) startAudioDeviceOpen(p.audioState);
    if (!p.audioOnly && p.captionTrack >= 0) p.openCaptionDecoder();

    for (;;) {
        if (p.stopRequested) return;
        p.serveTrackRequests();

        std::optional<SeekRequest> request;
        {
            std::unique_lock lock(p.mutex);
            p.wake.wait(lock, [&] { return p.stopRequested || p.seekRequested || p.playing || s.frameWanted; });
            if (p.stopRequested) return;
            if (p.seekRequested) {
                request = SeekRequest{p.seekTarget, p.seekScrub, p.seekKeepsPlace};
                p.seekRequested = false;
            }
        }
        if (request) {
            if (!p.performSeek(*request, s.videoSkip, s.audioSkip, -1.0)) return;
            if (!p.audioOnly) {
                s.previewFrame = s.discardAudio = request->scrub;
                s.frameWanted = p.playing ? request->scrub : true;
            } else {
                s.previewFrame = s.discardAudio = s.frameWanted = false;
            }
            s.retried = false;
            s.landedOnLastPart = false;
        }
        if (!p.playing && !s.frameWanted) continue;

        if (s.videoPacketHeld) {
            s.videoPacketHeld = false;
            // A seek that moved the reading emptied p.packet with the decoder.
            if (p.packet->data || p.packet->side_data_elems > 0) {
                if (!routePacket(p, s)) return;
                continue;
            }
        }

        const Clock::time_point readStart = Clock::now();
        const int code = av_read_frame(p.formatContext, p.packet);
        if (p.bluray || p.dvd) {
            const auto took = Clock::now() - readStart;
            if (took > kSlowDiscRead)
                SDL_Log("Video: disc demux read took %lld ms",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        }

        if (code >= 0) {
            if (!p.bluray && !p.dvd) noteReadEnd(p);
            if ((p.bluray || p.dvd) && !p.repairPacketTimes(p.packet)) {
                av_packet_unref(p.packet);
                continue;
            }
            if (!routePacket(p, s)) return;
            continue;
        }
        if (!handleReadFailure(p, s, code)) return;
    }
}

}  // namespace

void VideoPlayer::Impl::demuxLoop()
{
    // Nothing may leave the thread: whatever is thrown becomes the stored
    // error, which stops playback.
    try {
        runDemuxLoop(*this);
    } catch (const std::exception& e) {
        setError(std::string("Video playback failed: ") + e.what());
    } catch (...) {
        setError("Video playback failed.");
    }
    // SDL keeps per-thread data (its error text) for threads that call it.
    SDL_CleanupTLS();
}
