// Video depth on the main thread: starting the video depth processor for the
// flat video or live source on screen, and once per frame taking its maps,
// choosing the one that belongs to the frame shown, fading or warping it, and
// uploading it as the depth texture the renderer draws the 3D view from.
#include "app/video_depth.h"

#include "app/app_state.h"
#include "app/state_helpers.h"
#include "app/video_pacing.h"
#include "common/session_log.h"
#include "common/video_frame.h"
#include "depth/depth_services.h"
#include "depth/video_depth_quality.h"
#include "player/video_player.h"
#include "render/content_layout.h"
#include "render/renderer.h"
#include "render/stereo_format.h"
#include "render/video_upload.h"
#include "ui/controls_state.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_timer.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

VideoDepthBuffer videoDepthBuffer;
VideoDepthHistory videoDepthHistory;
// The generation the depth maps belong to: compared with a frame's generation before the frame
// counts as shown with a map. Dropping the depth texture sets it to 0.
uint64_t videoDepthToken = 0;
// The quality level, 0 to 2, that the processor was started with, or -1 after a stop.
int runningVideoDepthQuality = -1;

namespace {

// Counts gathered since writeVideoDepthStats last took them.
struct DepthRecords {
    int64_t taken = 0;
    int64_t shown = 0;
    int64_t uploads = 0;  // every map, fade step and warp sent to the GPU (each refined there)
    bool mapPending = false;  // the buffer holds a new map not uploaded yet
    double mapTime = -1;  // the frame time of the map on screen; -1: none
    // Kept for comparison and never dereferenced, as the frame may be gone. The time is compared
    // too, since a new frame can reuse the address.
    const VideoFrame* lastFrame = nullptr;
    double lastFrameTime = -1;
    std::vector<double> agesMs;
};
DepthRecords depthRecords;

void noteMapShown()
{
    // During a fade the current buffer holds a mixture, so the record describes the map being
    // faded to.
    const std::vector<uint16_t>& map = videoDepthBuffer.fading ? videoDepthBuffer.fadeTo : videoDepthBuffer.current;
    depthRecords.shown += 1;
    depthRecords.mapTime = videoDepthBuffer.time;
    // The map is already counted, but an empty one has no lowest or highest value to dereference.
    if (map.empty()) return;
    const auto [low, high] = std::minmax_element(map.begin(), map.end());
    double sum = 0;
    for (uint16_t v : map) sum += v;
    SessionLog::write("INFO", "video_depth_map",
                      fmt::format("frame_time={:.3f} generation={} size={}x{} low={} high={} mean={}",
                                  videoDepthBuffer.time, videoDepthToken, videoDepthBuffer.width,
                                  videoDepthBuffer.height, *low, *high,
                                  static_cast<int64_t>(sum / static_cast<double>(map.size()) + 0.5)));
}

// Each frame shown with a map counts the map's age once.
void noteFrameWithMap()
{
    const VideoFrame* frame = displayedVideoFrame.get();
    // A map from another generation has no meaningful age against this frame, nor has a frame
    // shown before the first map.
    if (!frame || !depthMapsShown || depthRecords.mapTime < 0 || frame->generation != videoDepthToken) return;
    if (frame == depthRecords.lastFrame && frame->timestamp == depthRecords.lastFrameTime) return;
    depthRecords.lastFrame = frame;
    depthRecords.lastFrameTime = frame->timestamp;
    // A frame at 12.50 s shown with the map of 12.44 s adds 60 ms.
    depthRecords.agesMs.push_back((frame->timestamp - depthRecords.mapTime) * 1000.0);
}

// The frame on screen when the buffer was last uploaded.
struct UploadedWith {
    const VideoFrame* frame = nullptr;
    double time = -1;
    uint64_t generation = 0;
};
UploadedWith uploadedWith;

// False when no frame is displayed. After clearVideoDepthMaps has reset uploadedWith, a displayed
// frame counts as new.
bool newFrameSinceUpload()
{
    const VideoFrame* frame = displayedVideoFrame.get();
    return frame && (frame != uploadedWith.frame || frame->timestamp != uploadedWith.time ||
                     frame->generation != uploadedWith.generation);
}

bool haveCurrentItem()
{
    return currentIndex >= 0 && currentIndex < static_cast<int>(mediaList.size());
}

// Gives 0 when no item is selected, the value startVideoDepth accepts as a source to make depth
// for.
int currentItemFormat()
{
    return haveCurrentItem() ? mediaList[currentIndex].stereoFormat : 0;
}

double nowSeconds()
{
    return SDL_GetTicks() / 1000.0;
}

std::filesystem::path videoModelFolder()
{
    return modelDirectorySetting.empty() ? dataFolder / "Models" : std::filesystem::path(modelDirectorySetting);
}

// The frames video pacing holds back, oldest first.
std::deque<const VideoFrame*> heldBackFrames()
{
    std::deque<const VideoFrame*> frames;
    // The pointers are borrowed from pendingVideoFrames and hold while its entries stay, so the
    // list is built afresh for each poll.
    for (const PendingVideoFrame& entry : pendingVideoFrames) frames.push_back(entry.frame.get());
    return frames;
}

// True when the renderer took the buffer.
bool uploadDepthBuffer(double now)
{
    // The first successful upload also switches the view to the depth format; later ones just
    // renew that format. On failure nothing below is recorded, so the last upload's time and frame
    // stay in force.
    if (uploadVideoDepth(&renderer, videoDepthBuffer.current, videoDepthBuffer.width, videoDepthBuffer.height) != 0) {
        SDL_Log("Could not upload inferred video depth: %s", SDL_GetError());
        return false;
    }
    videoDepthBuffer.lastUpload = now;
    depthRecords.uploads += 1;
    if (const VideoFrame* frame = displayedVideoFrame.get()) {
        uploadedWith = {frame, frame->timestamp, frame->generation};
    }
    lastDepthMapGeneration = videoDepthToken;
    // A video opened over the last one's depth view waits for its first
    // frame, whose presentation switches the view over.
    const bool firstFrameAwaited = videoOpen && depthKeptOnReopen && awaitedDepthGeneration != 0;
    if (!depthMapsShown) {
        SDL_Log("Video depth stream ready: %dx%d at %.3f seconds.", videoDepthBuffer.width, videoDepthBuffer.height,
                videoDepthBuffer.time);
        depthMapsShown = true;
        // depthMapsShown is already true here, so later uploads take the other branch and the view
        // switch is left to the awaited frame's presentation.
        if (firstFrameAwaited) return true;
        refreshControls();
        renderer.stereoFormat = StereoFormat::ColorDepth;
        // A live source gets 3D switched on with its first map, while a video whose 3D was turned
        // off in the meantime stays flat. stereoEnabled is tested again below because this call
        // may have changed it.
        if (liveSourceActive && !stereoEnabled) set3DEnabled(true);
        if (stereoEnabled) applySourceFormat(StereoFormat::ColorDepth);
    } else if (!firstFrameAwaited) {
        renderer.stereoFormat = StereoFormat::ColorDepth;
    }
    return true;
}

}  // namespace

void writeVideoDepthStats()
{
    // The counts are taken and reset even when nothing gets written, so the next stretch starts
    // from zero.
    DepthRecords r = std::exchange(depthRecords, DepthRecords{});
    if (!playbackRecordsEnabled() || (r.taken == 0 && r.shown == 0)) return;
    double median = 0, worst = 0;
    if (!r.agesMs.empty()) {
        std::sort(r.agesMs.begin(), r.agesMs.end());
        // With an even number of ages this is the upper of the middle two: 10, 20, 30 and 40 give
        // 30.
        median = r.agesMs[r.agesMs.size() / 2];
        worst = r.agesMs.back();
    }
    SessionLog::write("INFO", "video_depth_stats",
                      fmt::format("taken={} shown={} uploads={} frames={} age_median_ms={:.1f} age_worst_ms={:.1f}",
                                  r.taken, r.shown, r.uploads, r.agesMs.size(), median, worst));
}

// Forgets the maps and the pending upload but keeps the counts, which writeVideoDepthStats still
// has to report.
void clearVideoDepthMaps()
{
    videoDepthHistory.clear();
    clearVideoDepthBuffer(videoDepthBuffer);
    depthRecords.mapPending = false;
    uploadedWith = {};
}

// Restarts depth for the open video, or for the live source when no video is open. A source with a
// stereo format of its own gets any running depth stopped instead. With keepDepthTexture the old
// depth view stays up until new maps arrive. False means that the processor was not started.
bool startVideoDepth(bool keepDepthTexture)
{
    if (videoOpen) {
        if (!videoPlayer.isOpen() || !haveCurrentItem() || videoPlayer.isAudioOnly()) return false;
        if (videoPlayer.isBluray3d() || (liveSourceActive && liveStereoFormat != 0) || currentItemFormat() != 0) {
            stopVideoDepth(false, true);
            return false;
        }
    } else {
        if (!liveSourceActive) return false;
        if (liveStereoFormat != 0) {
            stopVideoDepth(false, true);
            return false;
        }
    }
    // The old run must end before the new one begins; this also resets the quality and frame
    // limits that are set below.
    stopVideoDepth(false, !keepDepthTexture);

    // The setting may be out of range: 5 becomes 2 and -3 becomes 0.
    const int quality = std::clamp(depthQuality, 0, 2);
    const VideoDepthQuality& model = videoDepthQuality(quality);
    VideoDepthOptions options;
    options.modelFolder = videoModelFolder();
    options.modelFile = model.modelFile;
    options.inputSize = model.inputSize;
    options.targetMapsPerSecond = model.targetMapsPerSecond;
    options.progress = &videoDepthModelDownload;
    options.backend = 0;
    options.cpuThreads = 0;
    if (videoOpen) videoPlayer.setDepthFrameLimits(options.inputSize, options.targetMapsPerSecond);
    if (!videoDepthProcessor.start(options)) {
        // Back to the same limits stopVideoDepth sets, since no processor will use the frames.
        videoPlayer.setDepthFrameLimits(0, 10);
        return false;
    }
    runningVideoDepthQuality = quality;

    if (keepDepthTexture && depthMapsShown) {
        renderer.stereoFormat = StereoFormat::ColorDepth;
        set3DEnabled(true);
        applySourceFormat(StereoFormat::ColorDepth);
    } else {
        // No map exists yet, so the picture keeps its source format until uploadDepthBuffer
        // switches it.
        renderer.stereoFormat = liveSourceActive && !videoOpen ? liveStereoFormat : currentItemFormat();
        set3DEnabled(true);
        // Modes 4 to 8 are kept; a selected 9 or 2 falls back to 0.
        const int mode = selectedDisplayMode >= 4 && selectedDisplayMode <= 8 ? selectedDisplayMode : 0;
        renderMode = mode;
        renderer.outputMode = mode;
        updateContentLayout(renderer);
    }
    showHelpMessage("Loading Video Depth Model");

    // The frame on screen is submitted right away, so its map need not wait for the next one. For
    // a video the generation must match, or a frame left from before the last change would be
    // used.
    if (displayedVideoFrame && (!videoOpen || displayedVideoFrame->generation == videoPlayer.frameGeneration())) {
        videoDepthProcessor.submit(displayedVideoFrame);
    }
    // A paused video shows its picture again, now with depth on the way.
    if (videoOpen && !videoPlayer.isPlaying()) {
        noteSeekRequested();
        videoPlayer.requestSeek(false, videoPlayer.position());
    }
    return true;
}

// Runs one step per frame: errors first, then the new result into the history, the choice of a map
// for the reference frame, a fade or warp step, and last the upload if it is due.
void pollVideoDepth()
{
    if (videoOpen) {
        if (!haveCurrentItem() || currentItemFormat() != 0) {
            if (videoDepthProcessor.isActive() || depthMapsShown) stopVideoDepth(false, true);
            return;
        }
    } else if (!liveSourceActive) {
        return;
    }

    if (const std::string error = videoDepthProcessor.takeError(); !error.empty()) {
        SDL_Log("Video depth inference failed: %s", error.c_str());
        stopVideoDepth(true, true);
        showHelpMessage("Could Not Generate Video Depth");
        return;
    }

    const bool live = !videoOpen;
    std::unique_ptr<VideoDepthResult> result = videoDepthProcessor.takeResult();
    if (result) depthRecords.taken += 1;
    // Has to read the result before the next call, which moves it away.
    if (live && result && result->isValid()) liveFrameDelay.noteDepthMap(result->frameTime);
    takeVideoDepthResult(videoDepthHistory, std::move(result), live, videoPlayer.frameGeneration());

    const double now = nowSeconds();
    const DepthReference reference =
        depthReferenceFrame(heldBackFrames(), awaitedDepthGeneration, displayedVideoFrame.get());
    DepthBufferStep step = applyChosenDepth(
        videoDepthBuffer, chooseVideoDepth(videoDepthHistory, reference, live, videoDepthBuffer.time), live, now,
        videoDepthToken);
    const bool newMap = step == DepthBufferStep::Upload;
    // A fade or warp step is taken when no new map came in, so one poll never does both.
    if (!newMap) {
        step = advanceVideoDepth(videoDepthBuffer, displayedVideoFrame.get(), depthMapsShown, videoDepthToken, now);
    }
    // Stays set across frames until depthUploadDue agrees, so a change made at a bad moment is
    // delayed, not lost.
    if (step == DepthBufferStep::Upload) videoDepthBuffer.uploadPending = true;
    if (newMap) depthRecords.mapPending = true;

    DepthUploadMoment moment;
    moment.live = live;
    moment.playing = videoPlayer.isPlaying();
    moment.firstMap = !depthMapsShown;
    moment.awaited = awaitedDepthGeneration != 0;
    moment.newFrameShown = newFrameSinceUpload();
    // -1 stands for no upload yet.
    moment.sinceLastUpload = videoDepthBuffer.lastUpload < 0 ? -1 : now - videoDepthBuffer.lastUpload;
    if (videoDepthBuffer.uploadPending && depthUploadDue(moment)) {
        // A failed upload is not retried until the buffer changes again.
        videoDepthBuffer.uploadPending = false;
        // mapPending tells a new map from a fade or warp step, so that a map shown in several
        // uploads is recorded once.
        const bool mapInIt = std::exchange(depthRecords.mapPending, false);
        if (uploadDepthBuffer(now) && mapInIt && playbackRecordsEnabled()) noteMapShown();
    }
    // Comes after the upload, so the frame's age is measured against the map now on screen.
    if (playbackRecordsEnabled()) noteFrameWithMap();
}
