// Video depth on the main thread: starting the video depth processor for the
// flat video or live source on screen, and once per frame taking its maps,
// choosing the one that belongs to the frame shown, fading or warping it, and
// uploading it as the depth texture the renderer draws the 3D view from.
#include "app/video_depth.h"

#include "app/app_state.h"
#include "app/state_helpers.h"
#include "app/video_pacing.h"
#include "depth/depth_services.h"
#include "player/video_frame.h"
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

#include <algorithm>
#include <array>
#include <string>

VideoDepthBuffer videoDepthBuffer;
VideoDepthHistory videoDepthHistory;
uint64_t videoDepthToken = 0;
LiveDepthDelay liveDepthDelay;
int videoDepthQuality = -1;

namespace {

struct VideoDepthModel {
    const char* file;
    int inputSize;
    double mapsPerSecond;
};
// By the "Depth Conversion" quality: Performance, Balanced, Quality.
constexpr std::array<VideoDepthModel, 3> videoDepthModels = {{
    {"DA2-SMALL-280.onnx", 280, 20.0},
    {"DA2-SMALL-336.onnx", 336, 15.0},
    {"DA2-SMALL-392.onnx", 392, 12.0},
}};

bool haveCurrentItem()
{
    return currentIndex >= 0 && currentIndex < static_cast<int>(mediaList.size());
}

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
    for (const PendingVideoFrame& entry : pendingVideoFrames) frames.push_back(entry.frame.get());
    return frames;
}

void uploadDepthBuffer(double now)
{
    if (uploadVideoDepth(&renderer, videoDepthBuffer.current, videoDepthBuffer.width, videoDepthBuffer.height) != 0) {
        SDL_Log("Could not upload inferred video depth: %s", SDL_GetError());
        return;
    }
    videoDepthBuffer.lastUpload = now;
    lastDepthMapGeneration = videoDepthToken;
    // A video opened over the last one's depth view waits for its first
    // frame, whose presentation switches the view over.
    const bool firstFrameAwaited = videoOpen && depthKeptOnReopen && awaitedDepthGeneration != 0;
    if (!depthMapsShown) {
        SDL_Log("Video depth stream ready: %dx%d at %.3f seconds.", videoDepthBuffer.width, videoDepthBuffer.height,
                videoDepthBuffer.time);
        depthMapsShown = true;
        if (firstFrameAwaited) return;
        refreshControls();
        renderer.stereoFormat = StereoFormat::ColorDepth;
        if (liveSourceActive && !stereoEnabled) set3DEnabled(true);
        if (stereoEnabled) applySourceFormat(StereoFormat::ColorDepth);
    } else if (!firstFrameAwaited) {
        renderer.stereoFormat = StereoFormat::ColorDepth;
    }
}

}  // namespace

void clearVideoDepthMaps()
{
    videoDepthHistory.clear();
    clearVideoDepthBuffer(videoDepthBuffer);
}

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
    stopVideoDepth(false, !keepDepthTexture);

    const int quality = std::clamp(depthQuality, 0, 2);
    const VideoDepthModel& model = videoDepthModels[static_cast<size_t>(quality)];
    VideoDepthOptions options;
    options.modelFolder = videoModelFolder();
    options.modelFile = model.file;
    options.inputSize = model.inputSize;
    options.targetMapsPerSecond = model.mapsPerSecond;
    options.progress = &videoDepthModelDownload;
    options.backend = 0;
    options.cpuThreads = 0;
    if (videoOpen) videoPlayer.setDepthFrameLimits(options.inputSize, options.targetMapsPerSecond);
    if (!videoDepthProcessor.start(options)) {
        videoPlayer.setDepthFrameLimits(0, 10);
        return false;
    }
    videoDepthQuality = quality;

    if (keepDepthTexture && depthMapsShown) {
        renderer.stereoFormat = StereoFormat::ColorDepth;
        set3DEnabled(true);
        applySourceFormat(StereoFormat::ColorDepth);
    } else {
        renderer.stereoFormat = liveSourceActive && !videoOpen ? liveStereoFormat : currentItemFormat();
        set3DEnabled(true);
        const int mode = selectedDisplayMode >= 4 && selectedDisplayMode <= 8 ? selectedDisplayMode : 0;
        renderMode = mode;
        renderer.outputMode = mode;
        updateContentLayout(renderer);
    }
    showHelpMessage("Loading Video Depth Model");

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
    takeVideoDepthResult(videoDepthHistory, videoDepthProcessor.takeResult(), live, videoPlayer.frameGeneration(),
                         liveDepthDelay);

    const double now = nowSeconds();
    const DepthReference reference =
        depthReferenceFrame(heldBackFrames(), awaitedDepthGeneration, displayedVideoFrame.get());
    DepthBufferStep step = applyChosenDepth(
        videoDepthBuffer, chooseVideoDepth(videoDepthHistory, reference, live, videoDepthBuffer.time), live, now,
        videoDepthToken);
    if (step == DepthBufferStep::None) {
        step = advanceVideoDepth(videoDepthBuffer, displayedVideoFrame.get(), depthMapsShown, videoDepthToken, now);
    }
    if (step == DepthBufferStep::Upload) uploadDepthBuffer(now);
}
