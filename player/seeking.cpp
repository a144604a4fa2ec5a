// Seek requests on the main thread and their execution on the
// demultiplexing thread.
#include "player/player_state.h"

#include "disc/bluray_reader.h"
#include "disc/disc_read_ahead.h"
#include "disc/dvd_reader.h"
#include "mvc/mvc_decoder.h"
#include "player/disc_time_rebase.h"
#include "player/seek_rules.h"

#include <SDL3/SDL_log.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace {
// Stops the sound at once: the queued and pending audio belong to the old
// position.
void silenceAudio(VideoPlayer::Impl::AudioState& state, bool hold)
{
    std::lock_guard lock(state.mutex);
    if (hold) state.hold = true;
    state.pending.clear();
    state.pendingBytes = 0;
    if (state.stream) {
        SDL_PauseAudioStreamDevice(state.stream);
        SDL_ClearAudioStream(state.stream);
        state.deviceRunning = false;
    }
}
}  // namespace

void VideoPlayer::requestSeek(bool scrub, double seconds) { impl_->queueSeek(scrub, seconds, false); }

void VideoPlayer::Impl::queueSeek(bool scrub, double seconds, bool keepPlace, bool play)
{
    if (!open) return;
    // Disc reads are too slow for previews while the seek bar is dragged.
    if (scrub && isDiscSource()) return;
    const double target = clampSeekTarget(seconds, duration, bluray != nullptr || dvd != nullptr);
    const bool hasAudio = audioOnly || !audioStreams.empty();
    {
        std::lock_guard lock(mutex);
        if (hasAudio) audioSeekPending = true;
        frameGeneration += 1;
        seekRequested = true;
        seekScrub = scrub;
        seekKeepsPlace = keepPlace;
        seekTarget = target;
        frames.clear();
        lastFrameTime = target;
        position = target;
        ended = false;
        if (play) playing = true;
        // Silenced before the mutex lets the demultiplexing thread take the
        // request: silenced after, it could wipe the sound that thread has
        // already queued for this very seek, and the sound would then begin
        // later than the picture by what was wiped.
        if (hasAudio) silenceAudio(*audioState, true);
    }
    wake.notify_all();
}

bool VideoPlayer::Impl::performSeek(const SeekRequest& request, VideoSkip& videoSkip, AudioSkip& audioSkip,
                                    double backoff)
{
    const double target = request.target;
    if (audioOnly || !audioStreams.empty()) audioSeekPending = true;
    {
        std::lock_guard lock(levelMutex);
        levelBins.clear();
    }

    if (bluray || dvd) {
        SDL_Log("Video: disc seek to %.2f seconds started.", target);
        // Where the reading is: the byte FFmpeg's buffer asks for next.
        const int64_t readingAt = avio ? avio->pos : -1;
        if (readAhead) readAhead->reset();
        // The stereo decoder's clip thread stops before the reader moves; a
        // seek that keeps its place on failure then reopens the clip at the
        // next packet's time.
        if (mvc) mvc->flush();
        const double back = discSeekBackoff(backoff, mvc != nullptr);
        double start = target;
        bool moved = false;
        int64_t pos = -1;
        int64_t size = -1;
        double reached = 0;
        {
            // The reader is shared with the stereo decoder's clip reads.
            std::unique_lock<std::mutex> discGuard;
            if (discLock) discGuard = std::unique_lock(*discLock);
            if (bluray) {
                start = std::max(0.0, target - back);
                moved = bluray->seekTime(start);
            } else {
                moved = dvd->seekTime(target);
            }
            if (moved) {
                pos = bluray ? bluray->tell() : dvd->tell();
                size = bluray ? bluray->seek(0, AVSEEK_SIZE) : (avio ? avio_size(avio) : -1);
                if (bluray && size > 0 && pos >= size && target > 0) {
                    // The time map sent the seek past the data: a little
                    // earlier usually lands on the last clip's entry points.
                    start = std::max(0.0, start - blurayEndRetryStep);
                    if (bluray->seekTime(start)) pos = bluray->tell();
                }
                if (bluray && !mvc) reached = bluray->tellTime();
            }
        }
        if (!moved) {
            if (request.keepPlaceOnFailure && resumeAfterFailedDiscSeek(readingAt, target)) return true;
            setError("FFmpeg seek failed: " + ffmpegErrorText(AVERROR(EIO)));
            return false;
        }
        SDL_Log("Video: disc source repositioned to %.2f seconds (byte %lld of %lld, title %.2f seconds).", start,
                static_cast<long long>(pos), static_cast<long long>(size), duration.load());
        if (pos < 0 || (size > 0 && pos >= size)) {
            if (request.keepPlaceOnFailure && resumeAfterFailedDiscSeek(readingAt, target)) return true;
            setError("Disc seek did not reach playable data.");
            return false;
        }
        if (bluray && !mvc) {
            blurayTimeAdjust = 0;
            bluraySeekTime = reached > 0 || start == 0 ? reached : start;
            blurayRebasePending = true;
        } else if (dvd) {
            DiscRebase rebase;
            armDiscSeekRebase(rebase, dvd->seekTimeReached());
            dvdSeekTime = rebase.seekTime;
            dvdRebasePending = rebase.pending;
            dvdTimeAdjust = rebase.adjust;
            dvdRebaseThreshold = rebase.threshold;
            dvdRebaseAnyStream = rebase.anyStream;
            dvdCells = DiscCells{};
        }
        if (avio) {
            avio_flush(avio);
            avio->pos = pos;
            avio->eof_reached = 0;
            avio->error = 0;
        }
        if (readAhead) readAhead->position = pos;
        const int flushed = formatContext ? avformat_flush(formatContext) : 0;
        if (flushed < 0) {
            setError("FFmpeg seek failed: " + ffmpegErrorText(flushed));
            return false;
        }
    } else {
        // Files and audio CDs: FFmpeg seeks, for a CD through the WAV view's
        // own I/O callbacks.
        if (!formatContext || !primaryStream) {
            setError("FFmpeg seek failed: " + ffmpegErrorText(AVERROR(EINVAL)));
            return false;
        }
        const double mediaTime = target + startOffset;
        const int64_t ts = static_cast<int64_t>(mediaTime / av_q2d(primaryStream->time_base));
        int result = av_seek_frame(formatContext, primaryStreamIndex, ts, AVSEEK_FLAG_BACKWARD);
        if (result < 0)
            result = av_seek_frame(formatContext, -1, static_cast<int64_t>(mediaTime * 1000000.0),
                                   AVSEEK_FLAG_BACKWARD);
        if (result < 0) result = avformat_seek_file(formatContext, primaryStreamIndex, INT64_MIN, ts, INT64_MAX, 0);
        if (result < 0) {
            setError("FFmpeg seek failed: " + ffmpegErrorText(result));
            return false;
        }
    }

    if (videoCodec) avcodec_flush_buffers(videoCodec);
    if (audioCodec) avcodec_flush_buffers(audioCodec);
    if (subtitleCodec) avcodec_flush_buffers(subtitleCodec);
    if (resampler) {
        swr_close(resampler);
        if (swr_init(resampler) < 0) {
            setError("FFmpeg could not reset the video audio converter.");
            return false;
        }
    }
    // A scrub only needs a rough picture: skipping the frames nothing refers
    // to makes the preview arrive sooner.
    if (videoCodec) videoCodec->skip_frame = request.scrub ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    // A video packet the loop held back for this seek's outcome belongs to
    // the old place: it goes with the decoders' pictures.
    if (packet) av_packet_unref(packet);
    if (videoFrame) av_frame_unref(videoFrame);
    if (audioFrame) av_frame_unref(audioFrame);

    const auto state = audioState;
    silenceAudio(*state, false);
    {
        std::lock_guard lock(subtitleMutex);
        subtitles.clear();
    }
    heldCaptions.clear();
    {
        std::lock_guard lock(mutex);
        frames.clear();
    }
    wake.notify_all();

    audioClockValid = false;
    state->hold = true;

    videoSkip.until = target;
    videoSkip.active = !request.scrub;
    audioSkip.until = target;
    audioSkip.active = audioCodec != nullptr;
    blurayScanBudget = bluray && !mvc ? blurayScanBudgetBytes : -1;
    publishSeekTime(target);
    return true;
}

bool VideoPlayer::Impl::resumeAfterFailedDiscSeek(int64_t resumeAt, double target)
{
    // The read-ahead was emptied and the reader may have moved: the source
    // goes back, through FFmpeg's own seek callback (the read-ahead's, or
    // the reader's), to the byte FFmpeg's buffer reads next; that buffer and
    // the decoders, left alone, carry on as if nothing had happened.
    if (!avio || !avio->seek || resumeAt < 0) return false;
    if (avio->seek(avio->opaque, resumeAt, SEEK_SET) != resumeAt) return false;
    SDL_Log("Video: disc seek to %.2f seconds failed; playback goes on from byte %lld.", target,
            static_cast<long long>(resumeAt));
    // The sound queued ahead was dropped by the request: the next sound is
    // aligned to the picture's clock again, and the seek in progress ends.
    const auto state = audioState;
    silenceAudio(*state, false);
    audioClockValid = false;
    state->hold = true;
    wake.notify_all();
    publishSeekTime(target);
    return true;
}

void VideoPlayer::Impl::publishSeekTime(double time)
{
    // A newer request that waits has set the clock to its own target and is
    // carried out next: this seek's time would make the seek bar jump back,
    // and the end of the seek in progress would let the sound be released in
    // between. Checked and written under the mutex requestSeek writes under.
    std::lock_guard lock(mutex);
    if (seekRequested) return;
    lastFrameTime = time;
    position = time;
    audioEnd = time;
    ended = false;
    audioSeekPending = false;
}

bool VideoPlayer::Impl::retryDiscSeek(VideoSkip& videoSkip, AudioSkip& audioSkip, bool& retried, bool scanBudgetSpent)
{
    if (scanBudgetSpent && (audioOnly || !videoSkip.active)) {
        setError("Blu-ray seek could not find a decodable frame after scanning 64 MiB.");
        return false;
    }
    const double until = videoSkip.until;
    if (retried || until <= 0) {
        setError("Disc seek found no frame at " + std::to_string(until) + " seconds.");
        return false;
    }
    SDL_Log("Video: disc seek found no frame at %.2f seconds; retrying earlier.", until);
    const DiscRetry retry = discRetryFor(until, dvd != nullptr);
    if (!performSeek(SeekRequest{retry.target, false}, videoSkip, audioSkip, retry.backoff)) return false;
    retried = true;
    videoSkip = VideoSkip{until, true};
    audioSkip = AudioSkip{until, audioCodec != nullptr};
    publishSeekTime(until);
    return true;
}
