/*
 * Groups changes to the global state that have to happen together, among them resetting hover and
 * pointer, clearing the audio view and tearing down video depth. startVideoDepth and
 * pollVideoDepth use stopVideoDepth to bring the processor, the maps and the renderer's format
 * back to a known state. queueMediaSelection takes a lock because dialog callbacks call it from
 * their thread; the other functions use the globals without one.
 */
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
#include <cstring>
#include <mutex>

namespace {
constexpr float offscreenMouse = -128.0f;

bool fullscreenWithMouseFocus()
{
    SDL_Window* window = renderer.window;
    // Without the focus test the cursor could vanish while it is over another window.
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

std::pair<int, int> upscaleTargetSize(int w, int h)
{
    return upscaleTargetSize(w, h, upscaleResolutionText);
}

void clearAudioView()
{
    if (audioCoverCopy) SDL_DestroySurface(audioCoverCopy);
    // Cleared after the destroy, so a repeated call does not free the surface twice.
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
    // A load path equal to the item's own path means there is no separate converted picture to
    // show.
    if (item.loadPath.empty() || item.loadPath == item.path) return 1;
    SDL_Surface* picture = loadImage(item.loadPath);
    if (!picture) return 1;
    const int result = Renderer::showImage(renderer, item, picture, StereoFormat::ColorDepth);
    if (result != 0) {
        // The surface is freed here when showing it failed; on success it is left with the
        // renderer and must not be freed here.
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
    // While the title list is up, the movie it covers is described by movieResume, not by
    // openDiscPath and chosenDiscTitle.
    if (discTitleMenu.isOpen()) return movieResume.title >= 0 && movieResume.discPath == p;
    if (videoOpen) return chosenDiscTitle >= 0 && openDiscPath == p;
    return false;
}

void queueMediaSelection(const std::vector<std::string>& paths)
{
    if (paths.empty()) return;
    {
        std::lock_guard<std::mutex> lock(selectionMutex);
        // Replaces a selection not yet taken; the two are not joined.
        pendingSelection = paths;
    }
    wakeFrameLoop();
}

void stopVideoDepth(bool leave3D, bool dropDepthTexture)
{
    liveFrameDelay.clear();
    videoPlayer.setDepthFrameLimits(0, 10);
    videoDepthProcessor.stop();
    videoDepthRestartPending = false;
    clearVideoDepthMaps();
    runningVideoDepthQuality = -1;
    if (dropDepthTexture) {
        // With the texture gone the renderer cannot stay on the depth format, so it goes back to
        // that of the live source or, failing that, of the open item.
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
    // Comes last so that applySourceFormat sees the format restored above.
    if (leave3D) {
        set3DEnabled(false);
        if (videoOpen || liveSourceActive) applySourceFormat(renderer.stereoFormat);
    }
}
