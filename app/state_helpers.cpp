#include "app/state_helpers.h"

#include "app/app_state.h"
#include "app/idle_pacing.h"
#include "app/load_item.h"
#include "app/video_depth.h"
#include "depth/depth_services.h"
#include "disc/disc_title_menu.h"
#include "layout/controls.h"
#include "player/video_player.h"
#include "render/background.h"
#include "render/image_loader.h"
#include "render/level_meter.h"
#include "render/renderer.h"
#include "render/stereo_format.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_pixels.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {
constexpr float offscreenMouse = -128.0f;

bool fullscreenWithMouseFocus()
{
    SDL_Window* window = renderer.window;
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) && SDL_GetMouseFocus() == window;
}
}  // namespace

void resetControlHover(bool resetMouse, bool hideCursor)
{
    controlHovered = false;
    for (UiControl& c : controlList) {
        c.hoverState = 0;
        if (c.id != IdLoading) c.highlight = 0;
    }
    if (resetMouse) {
        renderer.cursorHidden = 0;
        motionSkipCount = 1;
        renderer.mousePosition = {offscreenMouse, offscreenMouse};
    }
    if (hideCursor && fullscreenWithMouseFocus() && SDL_CursorVisible()) SDL_HideCursor();
}

void updatePlayControlIcon()
{
    UiControl* play = findControl(controlList, IdPlay);
    if (!play) return;
    const bool playing = videoOpen ? videoPlayer.isPlaying() : slideshowRunning;
    play->icon = IdPlay + (playing ? 1 : 0);
}

double snapToNearestChapter(double x, const std::vector<double>& chapterFractions, float barLengthPixels)
{
    if (!(barLengthPixels > 0)) return x;
    double best = 8.0 / barLengthPixels;
    double result = x;
    for (double c : chapterFractions) {
        c = std::clamp(c, 0.0, 1.0);
        const double d = std::fabs(x - c);
        if (d < best) {
            result = c;
            best = d;
        }
    }
    return result;
}

double snapSeekToChapter(double x)
{
    if (!videoOpen || !videoPlayer.hasChapters() || !(videoPlayer.duration() > 0)) return x;
    UiControl* bar = findControl(controlList, IdVideoSeek);
    if (!bar) return x;
    std::vector<double> chapters;
    for (int i = 0; i < videoPlayer.chapterCount(); ++i) {
        chapters.push_back(videoPlayer.chapterTime(i) / videoPlayer.duration());
    }
    return snapToNearestChapter(x, chapters, bar->sliderLength);
}

bool isMouseOverSlider(const UiControl& control, float sx, float sy)
{
    if (control.kind != ControlSlider || !(control.sliderLength > 0) || !control.placement) return false;
    const ControlLayout layout = control.placement();
    const float s = renderer.displayScale;
    const float W = renderer.windowPixelSize.x, H = renderer.windowPixelSize.y;
    const float cx = W * layout.anchorX + layout.offsetX * sx * s;
    const float cy = H * layout.anchorY + layout.offsetY * sy * s;
    const float halfWidth = control.sliderLength * sx * s / 2;
    const float halfHeight = control.sliderThickness * sy * s;
    const float mx = renderer.mousePosition.x, my = renderer.mousePosition.y;
    return mx > cx - halfWidth && mx < cx + halfWidth && my > cy - halfHeight && my < cy + halfHeight;
}

std::pair<int, int> upscaleTargetSize(int w, int h)
{
    return upscaleTargetSize(w, h, upscaleResolutionText);
}

void clearAudioView()
{
    if (audioCoverCopy) SDL_DestroySurface(audioCoverCopy);
    audioCoverCopy = nullptr;
    audioScreenShown = false;
    audioWithoutCover = false;
    std::fill(std::begin(levelTargets), std::end(levelTargets), 0.0f);
}

int showConvertedCoverArt()
{
    if (!videoOpen || !videoPlayer.isAudioOnly() || mediaList.empty() || currentIndex < 0 ||
        currentIndex >= static_cast<int>(mediaList.size())) {
        return 1;
    }
    MediaItem& item = mediaList[currentIndex];
    if (item.loadPath.empty() || item.loadPath == item.path) return 1;
    SDL_Surface* picture = loadImage(item.loadPath);
    if (!picture) return 1;
    const int result = Renderer::showImage(renderer, item, picture, StereoFormat::ColorDepth);
    if (result != 0) {
        SDL_DestroySurface(picture);
    } else {
        item.stereoFormat = StereoFormat::ColorDepth;
    }
    return result;
}

bool isCurrentItemOpen()
{
    if (liveSourceActive || renderer.optionsOpen || renderer.loading) return false;
    if (currentIndex < 0 || currentIndex >= static_cast<int>(mediaList.size())) return false;
    const std::filesystem::path p(mediaList[currentIndex].path);
    if (discTitleMenu.isOpen()) return movieResume.title >= 0 && movieResume.discPath == p;
    if (videoOpen) return chosenDiscTitle >= 0 && openDiscPath == p;
    return false;
}

void queueMediaSelection(const std::vector<std::string>& paths)
{
    if (paths.empty()) return;
    {
        std::lock_guard<std::mutex> lock(selectionMutex);
        pendingSelection = paths;
    }
    wakeFrameLoop();
}

void stopVideoDepth(bool leave3D, bool dropDepthTexture)
{
    liveDepthDelay = LiveDepthDelay{};
    videoPlayer.setDepthFrameLimits(0, 10);
    videoDepthProcessor.stop();
    videoDepthRestartPending = false;
    clearVideoDepthMaps();
    runningVideoDepthQuality = -1;
    if (dropDepthTexture) {
        releaseVideoDepthTexture(renderer);
        depthMapsShown = false;
        videoDepthToken = 0;
        lastDepthMapGeneration = 0;
        if (liveSourceActive) {
            renderer.stereoFormat = liveStereoFormat;
        } else if (videoOpen && currentIndex >= 0 && currentIndex < static_cast<int>(mediaList.size())) {
            renderer.stereoFormat = mediaList[currentIndex].stereoFormat;
        }
    }
    awaitedDepthGeneration = 0;
    viewKeptOnReopen = false;
    depthKeptOnReopen = false;
    if (leave3D) {
        set3DEnabled(false);
        if (videoOpen || liveSourceActive) applySourceFormat(renderer.stereoFormat);
    }
}
