/*
 * Makes the timing decisions of video playback as functions over plain values: when playback may
 * start, which clock it follows, how many queued frames are due and how long to sleep until the
 * next look. No clock is read and no state is kept here; the caller passes the times in and owns
 * the DrySoundClock and PlaybackStats records that some functions update. A negative clock or log
 * time means there is none, and a negative delay means no timed wake.
 */
#include "app/pacing_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

PacingSource pacingSourceOf(bool bluray3d, bool disc)
{
    if (bluray3d) return PacingSource::Bluray3d;
    return disc ? PacingSource::Disc : PacingSource::File;
}

PacingConstants pacingConstants(PacingSource source)
{
    switch (source) {
    // A side-by-side 1080p frame takes 6 MB: 0.4 s of them ahead (with the
    // player's own queue of stereo frames behind it) keeps the title's memory
    // low, and the stereo decoder's slice workers refill it at several times
    // the playing speed.
    case PacingSource::Bluray3d: return {0.4, 0.3, 2.0};
    case PacingSource::Disc: return {2.0, 1.25, 2.0};
    case PacingSource::File: break;
    }
    return {1.0, 0.1, 1.0};
}

// The empty test comes first because the two times mean nothing without frames. With a window of
// 1.25, times 10.0 and 11.25 just fill it.
bool intakeWindowFilled(bool queueEmpty, double firstTime, double lastTime, double window)
{
    return !queueEmpty && lastTime - firstTime >= window;
}

// Tracks without a device are never ready, so in playbackMayStart() such a video gets going
// through the startWait limit.
bool audioReadyToStart(bool hasAudioTracks, bool hasAudioDevice, double queuedAudioSeconds)
{
    return !hasAudioTracks || (hasAudioDevice && queuedAudioSeconds >= audioReadySeconds);
}

bool playbackMayStart(bool audioReady, bool heldForDepth, double span, double elapsed,
                      const PacingConstants& constants)
{
    // While held for depth, neither ready sound nor a filled span starts playback; only the time
    // limit does.
    if (heldForDepth) return elapsed >= constants.startWait;
    return (audioReady && span >= constants.startSpan) || elapsed >= constants.startWait;
}

// With set-up needed, the start takes two rounds: ShowFirstFrame, then Wait while the frame is
// Shown, and StartClock once it is Drawn. Those later states are tested first, so mayStart no
// longer matters after the frame is out.
StartStep startStep(bool mayStart, bool setUpNeeded, StartFrame startFrame)
{
    if (startFrame == StartFrame::Shown) return StartStep::Wait;
    if (startFrame == StartFrame::Drawn) return StartStep::StartClock;
    if (!mayStart) return StartStep::Wait;
    return setUpNeeded ? StartStep::ShowFirstFrame : StartStep::StartClock;
}

double reachableStartSpan(double startSpan, double duration, double firstTime)
{
    // The negated comparison also catches a NaN duration, which a plain "<= 0" would let through.
    if (!(duration > 0)) return startSpan;
    // Near the end fewer seconds remain than startSpan asks for, and waiting for them would last
    // until the time limit. With duration 100 and firstTime 99.5, at most 0.5 less the margin is
    // required.
    return std::clamp(duration - firstTime - mediaEndMargin, 0.0, startSpan);
}

double pacingClock(double audioClock, double now, double anchorWallTime, double anchorMediaTime)
{
    // Without sound, wall time runs on from the anchor: anchored at wall 50 and media 12, a now of
    // 53 gives 15.
    return audioClock >= 0 ? audioClock : now - anchorWallTime + anchorMediaTime;
}

// Keeps the clock moving when the sound queue runs dry, by adding the wall time since then to the
// last audio time. A clock dry at 20 since wall 100 reads 20.5 at 100.5. Queued sound or a missing
// clock ends this and resets the record.
double followSoundClock(double audioClock, double queuedAudioSeconds, double now, DrySoundClock& dry)
{
    if (audioClock < 0 || queuedAudioSeconds > 0) {
        dry.audioTime = -1;
        return audioClock;
    }
    // A clock that moved since (a chunk came and went) anchors afresh.
    if (dry.audioTime < 0 || audioClock > dry.audioTime) {
        dry.audioTime = audioClock;
        dry.since = now;
    }
    return dry.audioTime + (now - dry.since);
}

DueFrames dueFrames(std::span<const QueuedFrameTime> queue, double clock, bool stereoOn,
                    uint64_t awaitedGeneration, uint64_t lastDepthGeneration)
{
    // Frames of the awaited generation stay queued until its depth has arrived; frames ahead of
    // them still go out. Generation 0 means nothing is awaited.
    const bool holding = stereoOn && awaitedGeneration != 0 && awaitedGeneration != lastDepthGeneration;
    DueFrames due;
    for (const QueuedFrameTime& frame : queue) {
        if (frame.time > clock + frameDueTolerance) break;
        if (holding && frame.generation == awaitedGeneration) break;
        ++due.popped;
    }
    // The last frame popped is the one to show, so three popped count as two skipped.
    due.skipped = due.popped > 0 ? due.popped - 1 : 0;
    return due;
}

double nextPresentLead(double lead, double latency)
{
    // Negative, NaN and stalled latencies are left out, so one hitch does not distort the average.
    if (!(latency >= 0) || latency > presentLeadStall) return lead;
    // Each measurement moves the lead a tenth of the way: 0.010 with a latency of 0.020 becomes
    // 0.011.
    return lead + 0.1 * (latency - lead);
}

double presentLeadFor(double lead, double framePeriod)
{
    if (!(framePeriod > 0)) return 0;
    // Capped at half a frame as well: a period of 0.04 allows 0.02 at most.
    return std::clamp(lead, 0.0, std::min(maxPresentLead, 0.5 * framePeriod));
}

bool oncePerSecondDue(double now, double lastLog)
{
    return lastLog < 0 || now - lastLog >= 1.0;
}

double underrunCheckClock(double audioClock, bool queueEmpty, bool hasAudioTracks, double wallClock)
{
    if (!queueEmpty) return -1;
    if (audioClock >= 0) return audioClock;
    // Sound tracks without a clock give no usable time, so the check is left out; wall time serves
    // only videos without sound.
    return hasAudioTracks ? -1 : wallClock;
}

bool underrunLogDue(double shownFrameTime, double clock, double now, double lastLog)
{
    return shownFrameTime + underrunSeconds < clock && oncePerSecondDue(now, lastLog);
}

bool frameSkipLogDue(bool disc, int skipped, double now, double lastLog)
{
    return disc && skipped > 1 && oncePerSecondDue(now, lastLog);
}

DepthFrameLimits depthFrameLimits(bool depthProcessorActive)
{
    if (!depthProcessorActive) return {true, 0, 10.0};
    return {};
}

PresentStep presentStep(bool viewKeptOnReopen, bool videoOpen, uint64_t frameGeneration, uint64_t videoGeneration,
                        bool firstFramePresented)
{
    // A frame of an earlier generation does not count as the reopened video's picture and falls
    // through to the ordinary choice.
    if (viewKeptOnReopen && videoOpen && frameGeneration == videoGeneration) return PresentStep::SetupAfterReopen;
    return firstFramePresented ? PresentStep::Plain : PresentStep::Setup;
}

VideoErrorStep videoErrorStep(bool disc, bool firstFramePresented, bool stoppedInPlace)
{
    return disc && firstFramePresented && stoppedInPlace ? VideoErrorStep::KeepPicture : VideoErrorStep::CloseVideo;
}

void notePresentation(PlaybackStats& stats, double frameTime, double audioClock, int skipped)
{
    stats.presented += 1;
    stats.dropped += std::max(0, skipped);
    // Without an audio clock there is no offset to measure, which is why offsets is counted apart
    // from presented and serves as the divisor of the mean.
    if (audioClock < 0) return;
    // The absolute value keeps early and late frames from cancelling out: 10.00 against 9.96
    // counts as 40 ms.
    const double offsetMs = std::fabs(audioClock - frameTime) * 1000.0;
    stats.offsets += 1;
    stats.offsetSumMs += offsetMs;
    stats.worstOffsetMs = std::max(stats.worstOffsetMs, offsetMs);
}

void noteUpload(PlaybackStats& stats, double ms)
{
    stats.uploads += 1;
    stats.uploadSumMs += ms;
    stats.uploadWorstMs = std::max(stats.uploadWorstMs, ms);
}

void noteDraw(PlaybackStats& stats, double ms, bool fromPlanes)
{
    stats.draws += 1;
    if (fromPlanes) stats.planeDraws += 1;
    stats.drawSumMs += ms;
    stats.drawWorstMs = std::max(stats.drawWorstMs, ms);
}

namespace {
double meanOf(double sum, int64_t count)
{
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}
}  // namespace

std::string playbackStatsText(const PlaybackStats& stats)
{
    return fmt::format(
        "presented={} dropped={} av_mean_ms={:.1f} av_worst_ms={:.1f} measured={} upload_mean_ms={:.1f} "
        "upload_worst_ms={:.1f} draws={} draw_mean_ms={:.1f} draw_worst_ms={:.1f} from_planes={} "
        "starved={}",
        stats.presented, stats.dropped, meanOf(stats.offsetSumMs, stats.offsets), stats.worstOffsetMs, stats.offsets,
        meanOf(stats.uploadSumMs, stats.uploads), stats.uploadWorstMs, stats.draws,
        meanOf(stats.drawSumMs, stats.draws), stats.drawWorstMs, stats.planeDraws, stats.starvedLooks);
}

double videoWakeDelay(const VideoWakeInput& in)
{
    if (!in.playing) {
        if (!in.frameAwaited) return -1;
        // A paused frame is polled for closely at first, then at the look interval once the wait
        // reaches pausedPollSpan.
        return in.awaitedFor < pausedPollSpan ? videoPollInterval : videoLookInterval;
    }
    if (!in.started || in.queueEmpty) return videoPollInterval;
    if (!in.anchored) return 0;
    if (in.untilAnchor > 0) return std::min(in.untilAnchor, videoLookInterval);
    // A frame already due gives 0. The upper limit makes the caller look again even when the next
    // frame is far off.
    return std::clamp(in.frontTime - frameDueTolerance - in.clock, 0.0, videoLookInterval);
}

bool pausedFrameWanted(bool frameShown, uint64_t shownGeneration, uint64_t playerGeneration)
{
    return !frameShown || shownGeneration != playerGeneration;
}

bool levelBarsSettled(std::span<const float> drawn, std::span<const float> levels)
{
    // A changed number of bars counts as unsettled, and the check keeps the loop inside both
    // spans.
    if (drawn.size() != levels.size()) return false;
    for (size_t i = 0; i < drawn.size(); ++i) {
        if (!(std::fabs(drawn[i] - levels[i]) < levelBarStep)) return false;
    }
    return true;
}

double levelMeterLookDelay(bool playing, bool barsSettled)
{
    // After a pause the meter keeps its interval until the bars have come to rest.
    return playing || !barsSettled ? levelMeterInterval : -1;
}
