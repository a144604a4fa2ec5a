#include "app/video_pacing.h"

#include "app/app_state.h"
#include "app/disc_stall.h"
#include "app/load_item.h"
#include "app/pacing_rules.h"
#include "app/state_helpers.h"
#include "app/video_depth.h"
#include "common/session_log.h"
#include "common/video_frame.h"
#include "common/video_subtitle.h"
#include "depth/depth_services.h"
#include "layout/controls.h"
#include "player/video_player.h"
#include "render/background.h"
#include "render/content_layout.h"
#include "render/level_meter.h"
#include "render/renderer.h"
#include "render/stereo_format.h"
#include "render/subtitle_texture.h"
#include "render/text_texture.h"
#include "render/video_upload.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

std::deque<PendingVideoFrame> pendingVideoFrames;
bool playbackStarted = false;
bool clockAnchored = false;
double anchorMediaTime = 0;
double anchorWallTime = 0;
double firstQueueTime = -1;
double lastFrameSkipLog = -1;
double lastUnderrunLog = -1;

namespace {

// The subtitle last handed to the renderer, compared by pointer.
std::shared_ptr<VideoSubtitle> shownSubtitle;

// How far ahead of the clock frames fall due (nextPresentLead), and when the
// frame fallen due last was picked, until its draw is handed to the display.
double presentLead = 0;
uint64_t duePickedNs = 0;

// The lead for the front frame of the queue: bounded by the time from the
// frame on screen to it.
double frontPresentLead()
{
    if (pendingVideoFrames.empty() || !displayedVideoFrame) return 0;
    const double period = pendingVideoFrames.front().frame->timestamp - displayedVideoFrame->timestamp;
    return presentLeadFor(presentLead, period);
}

// The developer records of the media open now.
struct PlaybackRecords {
    bool enabled = false;
    PlaybackStats stats;
    bool any = false;               // something was presented since the media opened
    bool seekPending = false;
    uint64_t seekGeneration = 0;    // the frame generation the seek leaves behind
    uint64_t seekRequestTicksNs = 0;
    double undrawnTime = -1;  // the paced frame uploaded and not drawn yet
    int undrawnSkipped = 0;
    double seekFrameTime = -1;  // the first frame after a seek, uploaded and not drawn yet
    bool firstDrawn = false;
    double startLateMs = 0;  // how late the first paced frame reached the screen
    double stepWorstMs = 0;    // the longest frame-loop step while the media was open
    double pacingWorstMs = 0;  // the longest video pacing step (with the depth intake)
    // The main thread's CPU time: the most any step took, and that of the
    // longest step with the time it waited in the GPU calls.
    double stepCpuWorstMs = 0;
    double longestStepCpuMs = 0, longestStepGpuWaitMs = 0;
    double gpuWaitWorstMs = 0;
};
PlaybackRecords records;
bool recordsChecked = false;

PlaybackRecords& playbackRecords()
{
    if (!recordsChecked) {
        recordsChecked = true;
        const char* wanted = SDL_getenv("STELVANO_PLAYBACK_RECORDS");
        records.enabled = wanted && std::strcmp(wanted, "1") == 0;
    }
    return records;
}

bool soundDeviceMessageShown = false;
bool framePresented = false;

double wallSeconds()
{
    return SDL_GetTicks() / 1000.0;
}

bool haveCurrentItem()
{
    return currentIndex >= 0 && currentIndex < static_cast<int>(mediaList.size());
}

void setPlayIcon()
{
    if (UiControl* play = findControl(controlList, IdPlay); play && play->id == IdPlay) {
        play->icon = IdPlay + (videoPlayer.isPlaying() ? 1 : 0);
    }
}

// The player opens its sound device on a thread of its own; when that fails
// the media plays silently, and the user is told so once.
void serveSoundDeviceMessage()
{
    if (soundDeviceMessageShown || !videoPlayer.audioDeviceFailed()) return;
    soundDeviceMessageShown = true;
    showHelpMessage("No Sound Device");
}

// Told once per video: a 3D title that lost its second view plays flat.
bool flatPlaybackMessageShown = false;

void serveFlatPlaybackMessage()
{
    if (flatPlaybackMessageShown || !videoPlayer.secondViewLost()) return;
    flatPlaybackMessageShown = true;
    showHelpMessage("3D View Unavailable, Playing in 2D");
}

// Told once per video: a file that ends before its stated length plays what
// it holds, with the seek bar of that.
bool incompleteFileMessageShown = false;

void serveIncompleteFileMessage()
{
    if (incompleteFileMessageShown || !videoPlayer.endedBeforeItsLength()) return;
    incompleteFileMessageShown = true;
    showHelpMessage("Video File Is Incomplete");
}

// A disc title that could not be read further stays on its last picture,
// paused where the player stopped, with its seek bar and controls; the log
// keeps the reason, as for a failed load.
void stopOnUnreadableDisc(const std::string& error)
{
    logVideoFailure(error);
    videoPlayer.setPlaying(false);
    showHelpMessage("Problem Reading Disc");
}

int queuedAudioMs()
{
    return static_cast<int>(videoPlayer.queuedAudioSeconds() * 1000.0);
}

void updateSubtitle()
{
    std::shared_ptr<VideoSubtitle> subtitle = videoPlayer.currentSubtitle();
    if (subtitle == shownSubtitle) return;
    // A null subtitle clears the subtitle textures.
    setSubtitle(&renderer, subtitle);
    shownSubtitle = std::move(subtitle);
}

// A paced frame is measured once it is on screen: when the frame that
// draws it has been handed to the display (notePlaybackDraw). One replaced
// before any draw showed it counts as dropped.
void notePacedPresentation(const VideoFrame& frame, int skipped)
{
    PlaybackRecords& r = playbackRecords();
    if (!r.enabled) return;
    r.any = true;
    if (r.undrawnTime >= 0) r.stats.dropped += 1;
    r.undrawnTime = frame.timestamp;
    r.undrawnSkipped += skipped;
}

void timedUpload(const VideoFrame& frame, bool newMedia, int width, int height, bool updateBackground)
{
    PlaybackRecords& r = playbackRecords();
    const uint64_t start = r.enabled ? SDL_GetTicksNS() : 0;
    uploadVideoFrame(&renderer, frame, newMedia, width, height, updateBackground);
    if (r.enabled) noteUpload(r.stats, (SDL_GetTicksNS() - start) / 1e6);
}

// The first frame of the position a seek asked for is uploaded; it is on
// screen once the next draw is done (notePlaybackDraw).
void noteFramePresented(const VideoFrame& frame)
{
    PlaybackRecords& r = playbackRecords();
    if (!r.enabled || !r.seekPending || frame.generation <= r.seekGeneration) return;
    r.seekPending = false;
    r.seekFrameTime = frame.timestamp;
}

// Frames come in until the window is buffered; the intake ends at a frame
// shown at once.
bool pausedFrameAwaited()
{
    return pausedFrameWanted(displayedVideoFrame != nullptr,
                             displayedVideoFrame ? displayedVideoFrame->generation : 0,
                             videoPlayer.frameGeneration());
}

void takeFramesIn(double window)
{
    if (!videoPlayer.isPlaying() && !pausedFrameAwaited()) return;
    for (;;) {
        if (!pendingVideoFrames.empty() &&
            intakeWindowFilled(false, pendingVideoFrames.front().frame->timestamp,
                               pendingVideoFrames.back().frame->timestamp, window)) {
            return;
        }
        bool showNow = false;
        std::shared_ptr<VideoFrame> frame = videoPlayer.takeFrame(&showNow);
        if (!frame) return;
        if (showNow) {
            const bool keep = videoOpen && stereoEnabled && videoDepthProcessor.isActive() && depthMapsShown;
            resetVideoDepthQueues(false, !keep);
            videoGeneration = frame->generation;
            presentVideoFrame(frame, true);
            if (keep) videoDepthProcessor.submit(frame);
            return;
        }
        if (!videoPlayer.isPlaying()) {
            resetVideoDepthQueues(true, false);
            videoGeneration = frame->generation;
            presentVideoFrame(frame, true);
            return;
        }
        if (frame->generation != videoGeneration) {
            if (stereoEnabled && videoDepthProcessor.isActive() && displayedVideoFrame) {
                // The new position's frames wait for their first depth map,
                // and the sound waits with them until the clock starts.
                resetVideoDepthQueues(true, false);
                awaitedDepthGeneration = frame->generation;
            } else {
                resetVideoDepthQueues(false, true);
            }
            videoGeneration = frame->generation;
        }
        if (firstQueueTime < 0) firstQueueTime = wallSeconds();
        pendingVideoFrames.push_back({frame, false});
        if (stereoEnabled && videoDepthProcessor.isActive()) videoDepthProcessor.submit(frame);
    }
}

// The first frame of a newly opened video, shown before the clock starts
// (startStep).
StartFrame startFrame = StartFrame::None;

// The front frame would be the first of a newly opened video (a set-up
// rather than an upload) and may be shown now: not held back for its first
// depth map.
bool firstFrameSetUpNeeded()
{
    const PresentStep step = presentStep(viewKeptOnReopen, videoOpen, pendingVideoFrames.front().frame->generation,
                                         videoGeneration, firstFramePresented);
    const bool heldForDepth = stereoEnabled && awaitedDepthGeneration != 0 &&
                              awaitedDepthGeneration != lastDepthMapGeneration;
    return step != PresentStep::Plain && !heldForDepth;
}

void startWhenReady(double now, const PacingConstants& constants)
{
    if (playbackStarted) return;
    // The frame shown ahead counts as drawn once the frame loop has taken it.
    if (startFrame == StartFrame::Shown && !framePresented) startFrame = StartFrame::Drawn;
    StartStep step = StartStep::Wait;
    if (startFrame != StartFrame::None) {
        step = startStep(true, false, startFrame);
    } else if (!pendingVideoFrames.empty()) {
        const double span =
            pendingVideoFrames.back().frame->timestamp - pendingVideoFrames.front().frame->timestamp;
        const double elapsed = now - firstQueueTime;
        const bool audioReady = audioReadyToStart(videoPlayer.hasAudioTracks(), videoPlayer.hasAudioDevice(),
                                                  videoPlayer.queuedAudioSeconds());
        PacingConstants reachable = constants;
        reachable.startSpan = reachableStartSpan(constants.startSpan, videoPlayer.duration(),
                                                 pendingVideoFrames.front().frame->timestamp);
        const bool heldForDepth = stereoEnabled && awaitedDepthGeneration != 0 &&
                                  awaitedDepthGeneration != lastDepthMapGeneration;
        const bool mayStart = playbackMayStart(audioReady, heldForDepth, span, elapsed, reachable);
        step = startStep(mayStart, firstFrameSetUpNeeded(), startFrame);
    }
    if (step == StartStep::Wait) return;
    if (step == StartStep::ShowFirstFrame) {
        PendingVideoFrame first = std::move(pendingVideoFrames.front());
        pendingVideoFrames.pop_front();
        startFrame = StartFrame::Shown;
        notePacedPresentation(*first.frame, 0);
        presentVideoFrame(first.frame, false);
        return;
    }
    const bool fromShown = startFrame == StartFrame::Drawn && displayedVideoFrame;
    if (!fromShown && pendingVideoFrames.empty()) return;
    // The frame shown ahead is on screen once the GPU has done its draw (a
    // software GPU is frames behind the submission, and the first draw
    // compiles and blurs); the clock starts from there, so the frames after
    // it are not late behind that backlog.
    if (fromShown && renderer.device) SDL_WaitForGPUIdle(renderer.device);
    if (fromShown) now = wallSeconds();
    startFrame = StartFrame::None;
    playbackStarted = true;
    anchorMediaTime = fromShown ? displayedVideoFrame->timestamp : pendingVideoFrames.front().frame->timestamp;
    anchorWallTime = now + videoPlayer.audioDeviceLatency();
    clockAnchored = true;
    videoPlayer.holdAudio(false);
}

// The sound's clock (carried on by the wall clock once the sound has run
// dry, so that a picture longer than its sound plays to its end), else the
// wall clock from the anchor.
DrySoundClock drySound;

double mediaClock(double now)
{
    const double audio = followSoundClock(videoPlayer.audioClock(), videoPlayer.queuedAudioSeconds(), now, drySound);
    return pacingClock(audio, now, anchorWallTime, anchorMediaTime);
}

void checkUnderrun(double now, bool disc)
{
    if (!disc || !playbackStarted || !displayedVideoFrame || displayedVideoFrame->generation != videoGeneration) {
        return;
    }
    const double audio = videoPlayer.audioClock();
    const double clock = underrunCheckClock(audio, pendingVideoFrames.empty(), videoPlayer.hasAudioTracks(),
                                            now - anchorWallTime + anchorMediaTime);
    if (clock < 0) return;
    const double frameTime = displayedVideoFrame->timestamp;
    if (!underrunLogDue(frameTime, clock, now, lastUnderrunLog)) return;
    SessionLog::write("WARN", "disc_video_underrun",
                      fmt::format("behind_ms={} audio_buffer_ms={} media_time={:.3f}",
                                  static_cast<int>((clock - frameTime) * 1000.0), queuedAudioMs(), clock));
    lastUnderrunLog = now;
}

void presentDueFrame(double now, bool disc)
{
    if (!playbackStarted) return;
    if (pendingVideoFrames.empty() && playbackRecords().enabled) playbackRecords().stats.starvedLooks += 1;
    if (!clockAnchored) {
        if (pendingVideoFrames.empty()) return;
        anchorMediaTime = pendingVideoFrames.front().frame->timestamp;
        anchorWallTime = now + videoPlayer.audioDeviceLatency();
        clockAnchored = true;
    }
    if (anchorWallTime > now) return;
    const double clock = mediaClock(now) + frontPresentLead();

    std::vector<QueuedFrameTime> times;
    times.reserve(pendingVideoFrames.size());
    for (const PendingVideoFrame& entry : pendingVideoFrames) {
        times.push_back({entry.frame->timestamp, entry.frame->generation});
    }
    const DueFrames due = dueFrames(times, clock, stereoEnabled, awaitedDepthGeneration, lastDepthMapGeneration);
    if (due.popped == 0) return;
    PendingVideoFrame kept = std::move(pendingVideoFrames[due.popped - 1]);
    pendingVideoFrames.erase(pendingVideoFrames.begin(), pendingVideoFrames.begin() + due.popped);

    if (frameSkipLogDue(disc, due.skipped, now, lastFrameSkipLog)) {
        SessionLog::write("WARN", "disc_frame_skip",
                          fmt::format("media_time={:.3f} skipped={} queued_frames={} audio_buffer_ms={}",
                                      kept.frame->timestamp, due.skipped, pendingVideoFrames.size(),
                                      queuedAudioMs()));
        lastFrameSkipLog = now;
    }
    if (kept.frame->generation == awaitedDepthGeneration) awaitedDepthGeneration = 0;
    duePickedNs = SDL_GetTicksNS();
    notePacedPresentation(*kept.frame, due.skipped);
    presentVideoFrame(kept.frame, kept.showNow);
}

void finishPacing()
{
    if (videoOpen) layoutVideoControls();
    updateSubtitle();
    pollVideoDepth();
}

// The size the frame is laid out at: a live frame's own, a video's display
// width (non-square pixels) and its height.
std::pair<int, int> displaySizeOf(const VideoFrame& shown)
{
    if (liveSourceActive) return {shown.width, shown.height};
    return {videoPlayer.displayWidth(shown.width, shown.height), videoPlayer.videoHeight()};
}

void setUpPresentation(const VideoFrame& shown, bool fromReopen)
{
    int format = 0;
    bool depthView = false;
    if ((fromReopen && depthKeptOnReopen && depthMapsShown) ||
        (stereoEnabled && videoDepthProcessor.isActive() && depthMapsShown)) {
        renderer.stereoFormat = StereoFormat::ColorDepth;
        depthView = true;
    } else if (liveSourceActive) {
        // A file's format came with its item; the stream's is the request's.
        format = liveStereoFormat;
        renderer.stereoFormat = format;
    } else if (haveCurrentItem()) {
        const MediaItem& item = mediaList[currentIndex];
        format = item.stereoFormat;
        if (format == StereoFormat::Quilt) renderer.quilt = quiltLayoutFromName(item.title);
    }

    const MediaItem* item = liveSourceActive || !haveCurrentItem() ? nullptr : &mediaList[currentIndex];
    renderer.itemTitle = item ? item->title : "Browser Video";
    renderer.loading = false;
    persistentMessageVisible = false;
    // The start hint (a video given at start-up opens on the empty view)
    // stands in place of the content until a file is shown.
    helpMessageShown = false;
    SDL_SetWindowTitle(renderer.window, item ? item->fileName.c_str() : "Stelvano - Browser Video");
    renderer.itemPath = item ? item->path : "screen-capture";

    const auto [width, height] = displaySizeOf(shown);
    timedUpload(shown, true, width, height, true);
    if (playbackRecords().enabled) {
        SessionLog::write("INFO", "playback_first_frame",
                          fmt::format("media_time={:.3f} width={} height={}", shown.timestamp, width, height));
    }

    if (depthView) {
        applySourceFormat(StereoFormat::ColorDepth);
        viewKeptOnReopen = depthKeptOnReopen = false;
    } else if (format != 0) {
        // A stereo file or stream is shown in 3D at once.
        if (!stereoEnabled) set3DEnabled(true);
        applySourceFormat(format);
    }
    renderer.infoLine = item ? formatMediaTitle(*item, nullptr, renderer.contentSize.x, renderer.contentSize.y, 0)
                             : "Live browser video";
    firstFramePresented = true;
    if (liveSourceActive) {
        updateContentLayout(renderer);
        layoutRequested = false;
    } else {
        layoutRequested = true;
    }
    refreshControls();
    if (fromReopen) viewKeptOnReopen = depthKeptOnReopen = false;
}

}  // namespace

void paceVideoPlayback()
{
    if (!videoOpen) return;
    if (videoPlayer.isAudioOnly()) {
        videoPlayer.updateClock();
        const std::array<float, 40> levels = videoPlayer.audioLevels();
        std::copy(levels.begin(), levels.end(), levelTargets.begin());
        if (std::string error = videoPlayer.takeError(); !error.empty()) {
            reportVideoLoadError(error, "Could Not Load Video");
            return;
        }
        serveSoundDeviceMessage();
        setPlayIcon();
        if (videoOpen) layoutVideoControls();
        return;
    }

    const int w = videoPlayer.videoWidth(), h = videoPlayer.videoHeight();
    const DepthFrameLimits limits = depthFrameLimits(videoDepthProcessor.isActive());
    if (limits.change) videoPlayer.setDepthFrameLimits(limits.longestSide, limits.framesPerSecond);

    auto [outW, outH] = upscaleTargetSize(w, h);
    if (outW < 1 || outH < 1) {
        outW = static_cast<int>(renderer.windowPixelSize.x);
        outH = static_cast<int>(renderer.windowPixelSize.y);
    }
    videoPlayer.setOutputSize(outW, outH);

    videoPlayer.updateClock();
    const bool disc = videoPlayer.isDisc();
    bool stoppedInPlace = false;
    if (std::string error = videoPlayer.takeError(&stoppedInPlace); !error.empty()) {
        if (videoErrorStep(disc, firstFramePresented, stoppedInPlace) == VideoErrorStep::CloseVideo) {
            // A disc's title that fails (a seek past a cut, a stream that
            // stops decoding) is told as the disc's problem.
            reportVideoLoadError(error, disc ? "Problem Reading Disc" : "Could Not Load Video");
            return;
        }
        stopOnUnreadableDisc(error);
    }
    serveSoundDeviceMessage();
    serveFlatPlaybackMessage();
    serveIncompleteFileMessage();
    setPlayIcon();

    const double now = wallSeconds();
    const PacingConstants constants = pacingConstants(pacingSourceOf(videoPlayer.isBluray3d(), disc));
    takeFramesIn(constants.intakeWindow);
    // A frame shown at once may have met an error and closed the view.
    if (!videoOpen) return;
    startWhenReady(now, constants);
    if (!videoPlayer.isPlaying()) {
        clockAnchored = false;
    } else {
        checkUnderrun(now, disc);
        presentDueFrame(now, disc);
    }
    finishPacing();
}

void presentVideoFrame(const std::shared_ptr<VideoFrame>& frame, bool showNow)
{
    if (!frame) return;
    displayedVideoFrame = frame;
    // A video frame is drawn as decoded, at the size shown.
    const VideoFrame& shown = *frame;
    if (videoOpen) videoPlayer.setPosition(frame->timestamp);

    const PresentStep step = presentStep(viewKeptOnReopen, videoOpen, frame->generation, videoGeneration,
                                         firstFramePresented);
    if (step == PresentStep::SetupAfterReopen && !depthKeptOnReopen) {
        releaseVideoDepthTexture(renderer);
        depthMapsShown = false;
        lastDepthMapGeneration = 0;
    }
    if (step == PresentStep::Plain) {
        const auto [width, height] = displaySizeOf(shown);
        timedUpload(shown, false, width, height, !showNow);
    } else {
        setUpPresentation(shown, step == PresentStep::SetupAfterReopen);
    }
    framePresented = true;
    noteFramePresented(*frame);
}

DiscStallSnapshot discStallSnapshot()
{
    DiscStallSnapshot snapshot;
    snapshot.mediaTime = displayedVideoFrame ? displayedVideoFrame->timestamp : 0.0;
    snapshot.queuedFrames = pendingVideoFrames.size();
    snapshot.queuedAudioSeconds = videoPlayer.queuedAudioSeconds();
    snapshot.lenticular = lenticularWindow && renderer.fullscreen;
    return snapshot;
}

void resetVideoPacing()
{
    drySound = DrySoundClock{};
    pendingVideoFrames.clear();
    playbackStarted = false;
    clockAnchored = false;
    duePickedNs = 0;
    firstQueueTime = -1;
    startFrame = StartFrame::None;
}

void noteSeekRequested()
{
    PlaybackRecords& r = playbackRecords();
    if (!r.enabled) return;
    r.seekPending = true;
    r.seekGeneration = videoPlayer.frameGeneration();
    r.seekRequestTicksNs = SDL_GetTicksNS();
}

void endVideoPresentation()
{
    soundDeviceMessageShown = false;
    flatPlaybackMessageShown = false;
    incompleteFileMessageShown = false;
    if (shownSubtitle) {
        shownSubtitle.reset();
        setSubtitle(&renderer, nullptr);
    }
    PlaybackRecords& r = playbackRecords();
    if (r.enabled && r.any) {
        SessionLog::write("INFO", "playback_stats",
                          playbackStatsText(r.stats) +
                              fmt::format(" start_late_ms={:.1f} step_worst_ms={:.1f} pacing_worst_ms={:.1f}"
                                          " step_cpu_worst_ms={:.1f} step_worst_cpu_ms={:.1f}"
                                          " step_worst_gpu_wait_ms={:.1f} gpu_wait_worst_ms={:.1f}",
                                          r.startLateMs, r.stepWorstMs, r.pacingWorstMs, r.stepCpuWorstMs,
                                          r.longestStepCpuMs, r.longestStepGpuWaitMs, r.gpuWaitWorstMs));
    }
    writeVideoDepthStats();
    const bool enabled = r.enabled;
    r = PlaybackRecords{};
    r.enabled = enabled;
}

bool levelMeterSettled()
{
    return levelBarsSettled(levelValues, levelTargets);
}

double videoPacingWakeDelay()
{
    if (!videoOpen) return -1;
    if (videoPlayer.isAudioOnly()) return levelMeterLookDelay(videoPlayer.isPlaying(), levelMeterSettled());
    const double now = wallSeconds();
    VideoWakeInput in;
    in.playing = videoPlayer.isPlaying();
    in.started = playbackStarted;
    in.anchored = clockAnchored;
    in.queueEmpty = pendingVideoFrames.empty();
    if (!in.queueEmpty) in.frontTime = pendingVideoFrames.front().frame->timestamp;
    if (clockAnchored) {
        in.clock = mediaClock(now) + frontPresentLead();
        in.untilAnchor = anchorWallTime - now;
    }
    in.frameAwaited = pausedFrameAwaited();
    // How long the paused picture has been awaited: a seek past the end
    // while paused brings none.
    static double awaitedSince = -1;
    if (!in.playing && in.frameAwaited) {
        if (awaitedSince < 0) awaitedSince = now;
        in.awaitedFor = now - awaitedSince;
    } else {
        awaitedSince = -1;
    }
    return videoWakeDelay(in);
}

bool takeVideoFramePresented()
{
    return std::exchange(framePresented, false);
}

void notePlaybackStep(uint64_t durationNs, uint64_t pacingNs, uint64_t cpuNs, uint64_t gpuWaitNs)
{
    PlaybackRecords& r = playbackRecords();
    if (!r.enabled || !videoOpen) return;
    if (durationNs / 1e6 > r.stepWorstMs) {
        r.stepWorstMs = durationNs / 1e6;
        r.longestStepCpuMs = cpuNs / 1e6;
        r.longestStepGpuWaitMs = gpuWaitNs / 1e6;
    }
    r.stepCpuWorstMs = std::max(r.stepCpuWorstMs, cpuNs / 1e6);
    r.gpuWaitWorstMs = std::max(r.gpuWaitWorstMs, gpuWaitNs / 1e6);
    r.pacingWorstMs = std::max(r.pacingWorstMs, pacingNs / 1e6);
}

bool playbackRecordsEnabled()
{
    return playbackRecords().enabled;
}

void notePlaybackDraw(uint64_t durationNs)
{
    if (duePickedNs != 0) {
        presentLead = nextPresentLead(presentLead, (SDL_GetTicksNS() - duePickedNs) / 1e9);
        duePickedNs = 0;
    }
    PlaybackRecords& r = playbackRecords();
    if (!r.enabled || !videoOpen) return;
    noteDraw(r.stats, durationNs / 1e6, videoUploadState.drewFromPlanes);
    if (r.seekFrameTime >= 0) {
        const uint64_t elapsedNs = SDL_GetTicksNS() - r.seekRequestTicksNs;
        SessionLog::write("INFO", "seek_shown",
                          fmt::format("latency_ms={:.1f} media_time={:.3f}", elapsedNs / 1e6, r.seekFrameTime));
        r.seekFrameTime = -1;
    }
    if (r.undrawnTime < 0) return;
    const double clock = videoPlayer.audioClock();
    if (!r.firstDrawn) {
        // The first frame also waits for the textures and the background
        // set up for the new media: its lateness is the start's, apart.
        r.firstDrawn = true;
        if (clock >= 0) r.startLateMs = (clock - r.undrawnTime) * 1000.0;
        r.stats.presented += 1;
    } else {
        notePresentation(r.stats, r.undrawnTime, clock, r.undrawnSkipped);
    }
    r.undrawnTime = -1;
    r.undrawnSkipped = 0;
}
