// Start-up, in the order the rest of the program relies on.
#include "app/app_callbacks.h"
#include "app/app_state.h"
#include "app/fullscreen.h"
#include "app/load_item.h"
#include "app/media_list.h"
#include "app/settings_file.h"
#include "app/shell_actions.h"
#include "app/window_state.h"
#include "common/session_log.h"
#include "depth/inference_runtime.h"
#include "layout/control_placement.h"
#include "layout/controls.h"
#include "layout/theme.h"
#include "live/browser_bridge.h"
#include "player/video_player.h"
#include "render/content_layout.h"
#include "render/frame_views.h"
#include "render/gpu_driver_preload.h"
#include "render/install_paths.h"
#include "render/renderer.h"
#include "render/stereo_format.h"
#include "ui/pointer.h"
#include "ui/render_mode_choice.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_log.h>
#include <SDL3_image/SDL_image.h>

namespace {

void setRendererStartValues(Renderer& r)
{
    r.displayScale = 1.0f;
    r.windowPixelSize = {1920, 1080};
    r.pan = {0, 0};
    r.mousePosition = {-128, -128};
    r.zoom = 1.0;
    r.pulsePhase = 0;
    r.stereoStrength = stereoStrength;
    r.depthRange = depthRange;
    r.parallaxOffset = parallaxOffset;
    r.parallaxPosition = parallaxPosition;
    r.optionsOpen = false;
    r.backgroundMode = 0;
    r.transitionVariant = 0;
    r.optionEntries = &optionEntries;
    r.optionSelection = &optionSelection;
    r.optionHover = &optionHover;
    r.menuCallback = &menuCallback;
    r.controlList = &controlList;
}

int backendForEngine(int engineIndex)
{
    return engineIndex == 1 ? BackendCuda : engineIndex == 2 ? BackendRocm : BackendCpu;
}

void applyInitialRenderMode()
{
    const bool hasItem = currentIndex >= 0 && currentIndex < static_cast<int>(mediaList.size());
    const bool fullscreenOnly = selectedDisplayMode == 6 || selectedDisplayMode == 7 || selectedDisplayMode == 8;
    if (selectedDisplayMode == 15) {
        setRenderMode(hasItem && mediaList[currentIndex].stereoFormat != 0 ? 1 : 0);
    } else if (hasItem) {
        applySourceFormat(mediaList[currentIndex].stereoFormat);
        if (fullscreenOnly) setRenderMode(mediaList[currentIndex].stereoFormat != 0 ? 1 : 0);
    } else if (fullscreenOnly) {
        setRenderMode(0);
    }
}

// For a video given at start-up whose file name gives it a stereo layout:
// the layout, and the output modes the selected "3D Mode" draws its frames
// in, windowed and fullscreen (a stereo video is shown in 3D at once). The
// renderer warms up what those draw with while the file opens.
void noteStartVideoOutputs(const std::string& path)
{
    const int format = stereoFormatFromPath(path);
    if (!isStereoPairFormat(format)) return;
    renderer.startVideoFormat = format;
    for (const bool fullscreen : {false, true}) {
        RenderModeInput in;
        in.displayMode = selectedDisplayMode;
        in.sourceFormat = format;
        in.stereoEnabled = true;
        in.fullscreen = fullscreen;
        in.playerShowsVideo = true;
        renderer.startVideoOutputs[fullscreen ? 1 : 0] = chooseRenderMode(in).renderMode;
    }
}

}  // namespace

SDL_AppResult appInit(int argc, char** argv)
{
    // Loading the GPU drivers is the longest step on the way to the first
    // frame, and needs none of the steps before the window: it starts now.
    startGpuDriverPreload();
    if (!homePath.empty()) SessionLog::open(dataFolder);
    SessionLog::write("INFO", "app_start", "version=" STELVANO_VERSION);
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0", SDL_HINT_OVERRIDE);
    lenticularProbePending = true;
    lenticularProbeStartMs = 0;
    if (argc > 1 && argv[1]) startupMediaPath = argv[1];
    if (!startupMediaPath.empty()) iconPulseDone = true;
    renderer.windowTitle = "Stelvano";
    SDL_SetAppMetadata("Stelvano", STELVANO_VERSION, "stelvano");
    setRendererStartValues(renderer);

    // Option callbacks only record their values while applyingStoredSettings is set.
    loadSettings();
    aiEngineIndex = optionSelection["AI Engine"];
    const std::filesystem::path gpuRuntimeFolder =
        runtimeDirectorySetting.empty() ? dataFolder / "Runtimes" : std::filesystem::path(runtimeDirectorySetting);
    configureInferenceRuntime(installRoot, gpuRuntimeFolder, backendForEngine(aiEngineIndex));
    std::string runtimeError;
    aiEngineReady = initInferenceRuntime(BackendDefault, runtimeError);
    aiEngineStatus = aiEngineReady ? inferenceStatusText() : runtimeError;
    if (!aiEngineReady) SDL_Log("%s", aiEngineStatus.c_str());
    updateAiEngineOptions();
    set3DEnabled(false);
    applyingStoredSettings = false;

    if (!startupMediaPath.empty()) scanMediaFolder({startupMediaPath});

    if (!SDL_Init(SDL_INIT_VIDEO)) {
        SessionLog::write("ERROR", "app_init", "stage=sdl_video");
        SDL_Log("Failed To Initialize SDL: %s", SDL_GetError());
        return SDL_APP_FAILURE;
    }
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
        SDL_Log("Audio playback is unavailable: %s", SDL_GetError());
    }

    MediaItem emptyItem;
    const bool hasItem = currentIndex >= 0 && currentIndex < static_cast<int>(mediaList.size());
    const bool startsWithVideo = hasItem && isVideoOrAudioFile(mediaList[currentIndex].path);
    MediaItem& startItem = (hasItem && !startsWithVideo) ? mediaList[currentIndex] : emptyItem;
    renderer.startsWithVideo = startsWithVideo;
    if (startsWithVideo) noteStartVideoOutputs(mediaList[currentIndex].path);
    launchVideoAwaited = startsWithVideo;
    if (Renderer::init(renderer, startItem) < 0) {
        SessionLog::write("ERROR", "app_init", "stage=image");
        SDL_Log("Could Not Initialize Image.");
        return SDL_APP_FAILURE;
    }
    // The window chose the size class; the sliders' tracks follow it.
    applyControlMetrics(controlList, uiSizeClass());
    if (hasItem) {
        if (startsWithVideo) {
            layoutRequested = false;
            loadCurrentItem();
        } else {
            layoutRequested = true;
        }
    }

    const std::string iconPath = (installRoot / "Assets" / "Stelvano.png").string();
    windowIcon = IMG_Load(iconPath.c_str());
    if (windowIcon) {
        SDL_SetWindowIcon(renderer.window, windowIcon);
    } else {
        SDL_Log("Could Not Load Application Icon: %s", iconPath.c_str());
    }
    if (borderlessWindow) SDL_SetWindowHitTest(renderer.window, windowHitTest, &renderer);

    isFullscreen = false;
    renderer.fullscreen = false;
    renderer.maximized = windowMaximized;
    updateWindowMetrics();
    int w = 0, h = 0;
    SDL_GetWindowSize(renderer.window, &w, &h);
    renderer.windowSize = {static_cast<float>(w), static_cast<float>(h)};
    syncFullscreenState();
    applyInitialRenderMode();

    std::string bridgeError;
    if (!browserBridge.open(bridgeSocketDirectory(), bridgeError)) {
        SDL_Log("Could not enable browser bridge: %s", bridgeError.c_str());
    }
    attachControlActions();
    refreshControls();
    if (startupMediaPath.empty() && !hideGettingStarted) GuideOverlay::open(0);
    if (guideOverlayOpen) updateCursorVisibility(true);
    // The pipelines the first frame does not draw with are created behind
    // it; the first frame waits only for those it draws with. One of them
    // that fails ends the program at a frame soon after the first, with its
    // message (Renderer::followStartup and Renderer::finishStartup).
    SessionLog::write("INFO", "app_ready", "");
    return SDL_APP_CONTINUE;
}
