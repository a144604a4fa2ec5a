// One frame: collect what the workers produced, advance the time-based state
// of the view, draw, and run the requests the event handlers left behind.
#include "app/app_callbacks.h"
#include "app/app_state.h"
#include "app/browser_import.h"
#include "app/disc_stall.h"
#include "app/title_browser_records.h"
#include "app/dialog_answer.h"
#include "app/dispatch_rules.h"
#include "app/export_image.h"
#include "app/export_in_flight.h"
#include "app/export_save.h"
#include "app/frame_records.h"
#include "app/frame_rules.h"
#include "app/frame_steps.h"
#include "app/fullscreen.h"
#include "app/idle_pacing.h"
#include "app/load_item.h"
#include "app/media_list.h"
#include "app/navigation.h"
#include "app/pack_install_step.h"
#include "app/photo_depth_results.h"
#include "app/settings_file.h"
#include "app/shell_actions.h"
#include "app/shown_overlay.h"
#include "app/state_helpers.h"
#include "app/video_depth.h"
#include "app/video_pacing.h"
#include "app/window_state.h"
#include "common/session_log.h"
#include "common/video_frame.h"
#include "depth/depth_services.h"
#include "depth/image_prefetch.h"
#include "depth/inference_runtime.h"
#include "disc/disc_title_menu.h"
#include "layout/controls.h"
#include "layout/option_entries.h"
#include "layout/theme.h"
#include "live/browser_bridge.h"
#include "live/screen_capture.h"
#include "player/video_player.h"
#include "render/background.h"
#include "render/background_fade.h"
#include "render/content_layout.h"
#include "render/frame_draw.h"
#include "render/native_display.h"
#include "render/renderer.h"
#include "render/stereo_format.h"
#include "render/text_texture.h"
#include "ui/gpu_pack_install.h"
#include "ui/menu_actions.h"
#include "ui/options_menu.h"
#include "ui/pointer.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_messagebox.h>
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_timer.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <numbers>

namespace {

// The CPU time the calling thread has used, in nanoseconds.
uint64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

double nowSeconds()
{
    return SDL_GetTicks() / 1000.0;
}

bool hasCurrentItem()
{
    return currentIndex >= 0 && currentIndex < static_cast<int>(mediaList.size());
}

bool validIndex(int i)
{
    return i >= 0 && i < static_cast<int>(mediaList.size());
}

// The mean frame interval of the frame being made (the step of its animations).
double currentFrameAverage = 0;

void clearMovieResume()
{
    movieResume = MovieResume{};
}

// The source format the content is laid out for: colour plus depth while an
// open video gets depth maps, else the current item's.
int layoutSourceFormat()
{
    if (videoOpen && videoDepthProcessor.isActive()) return StereoFormat::ColorDepth;
    return hasCurrentItem() ? mediaList[currentIndex].stereoFormat : renderer.stereoFormat;
}

void takeMediaSelection()
{
    // A pre-load still decoding is waited for; one preparing its picture (it
    // may wait for the super-resolution model) is let go by the new scan.
    if (depthConversionBusy || (prefetchRunning && !prefetchJob.preparing)) return;
    if (renderer.loading && !videoOpen && !liveSourceActive) return;
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> lock(selectionMutex);
        paths.swap(pendingSelection);
    }
    if (paths.empty()) return;
    SessionLog::write("INFO", "media_load_start", fmt::format("count={}", paths.size()));
    if (slideshowRunning) {
        if (selectedDisplayMode == 14) selectedDisplayMode = modeBefore2DView;
        toggleSlideshow(false);
    }
    stepRequested = false;
    renderer.stepBackPending = renderer.stepForwardPending = renderer.jumpPending = false;
    itemChangePending = false;
    discTitleMenu.hide();
    discPageTexture = discPageDepthTexture = nullptr;
    titleListRequested = false;
    clearMovieResume();
    if (discPreviewTexture) setDiscPreviewBackground(renderer, nullptr);
    chosenDiscTitle = -1;
    if (liveSourceActive) resetMediaSession();
    scanMediaFolder(paths);
    SessionLog::write("INFO", "media_list_ready", fmt::format("count={}", mediaList.size()));
    update3DToggleControl();
    loadCurrentItem();
    refreshControls();
}

void serveDiscMenu(std::shared_ptr<SDL_Surface>& keptPreview, bool& menuWasReady)
{
    // A title choice is never taken in the frame that opened the menu.
    const bool openedNow = titleMenuOpenedThisFrame;
    titleMenuOpenedThisFrame = false;
    if (!openedNow) {
        if (const std::optional<int> title = discTitleMenu.takeChosenTitle()) {
            setDiscPreviewBackground(renderer, nullptr);
            const bool returning = movieResume.valid && movieResume.title == *title &&
                                   movieResume.discPath == openDiscPath;
            const MovieResume kept = movieResume;
            clearMovieResume();
            chosenDiscTitle = *title;
            if (returning) {
                if (kept.stereo) set3DEnabled(true);
                if (loadCurrentItem() == 0 && videoOpen) {
                    videoPlayer.setPlaying(kept.playing);
                    seekVideo(false, kept.position);
                    updatePlayControlIcon();
                }
            } else {
                loadCurrentItem();
            }
            refreshControls();
        }
    }
    const std::string error = discTitleMenu.takeError();
    if (!error.empty()) {
        clearMovieResume();
        discPageTexture = discPageDepthTexture = nullptr;
        setDiscPreviewBackground(renderer, nullptr);
        reportVideoLoadError(error, "Problem Reading Disc");
    }
    const bool wasReady = discTitleMenu.isReady();
    discTitleMenu.renderPage(renderer, menuFont);
    if (!wasReady && discTitleMenu.isReady()) {
        showVideoControls(false);
        close3DSettingsPanel();
        renderer.optionsOpen = false;
        if (UiControl* options = findControl(controlList, IdOptions)) options->icon = IdOptions;
        statusMessageVisible = persistentMessageVisible = false;
        set3DEnabled(false);
        applySourceFormat(0);
        layoutRequested = true;
        float mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        renderer.mousePosition = {mx * windowPixelRatio, my * windowPixelRatio};
        motionSkipCount = -1;
        updateCursorVisibility(true);
        refreshControls();
    }
    noteTitleBrowserFrame(discTitleMenu);
    discPageTexture = discTitleMenu.pageTexture();
    discPageDepthTexture = discTitleMenu.depthTexture();
    if (discTitleMenu.isReady()) {
        std::shared_ptr<SDL_Surface> preview = discTitleMenu.mainFeaturePreview();
        if (!(menuWasReady && preview == keptPreview)) setDiscPreviewBackground(renderer, preview.get());
        keptPreview = std::move(preview);
    } else {
        keptPreview.reset();
    }
    menuWasReady = discTitleMenu.isReady();
}

// A disc's pacing is watched for stalls that would show as stutter.
void serveVideoPacing()
{
    if (!videoOpen) return;
    if (!videoPlayer.isDisc()) {
        paceVideoPlayback();
        return;
    }
    const uint64_t start = SDL_GetTicksNS();
    paceVideoPlayback();
    noteDiscStep(DiscStallStep::VideoTick, SDL_GetTicksNS() - start, discStallSnapshot);
}

// With STELVANO_BROWSER_STATS set, how far the depth map shown is from the
// live frame it is drawn with, reported every 2 s.
struct AlignmentStats {
    double lastFrameTime = -1;
    int64_t count = 0;
    double sum = 0;
    double worst = 0;
    double lastReport = 0;
};
AlignmentStats alignmentStats;

void noteLiveAlignment(double now)
{
    static const bool wanted = SDL_getenv("STELVANO_BROWSER_STATS") != nullptr;
    if (!wanted || !liveSourceActive || !depthMapsShown || !displayedVideoFrame) return;
    AlignmentStats& s = alignmentStats;
    const VideoFrame& frame = *displayedVideoFrame;
    if (frame.timestamp != s.lastFrameTime) {
        s.lastFrameTime = frame.timestamp;
        const double error = std::abs(frame.timestamp - videoDepthBuffer.time);
        s.count += 1;
        s.sum += error;
        s.worst = std::max(s.worst, error);
    }
    if (now - s.lastReport < 2) return;
    s.lastReport = now;
    const double mean = s.count > 0 ? s.sum / static_cast<double>(s.count) : 0.0;
    SDL_Log("Capture depth alignment: mean=%.1f ms, max=%.1f ms, buffer=%.1f ms, map=%dx%d, vectors=%zu",
            mean * 1000.0, s.worst * 1000.0, liveFrameDelay.delay * 1000.0, videoDepthBuffer.width,
            videoDepthBuffer.height, frame.motionVectors.size());
    s.sum = s.worst = 0;
    s.count = 0;
}

void serveLiveSource()
{
    if (!liveSourceActive) return;
    // The browser stream is the only live source; once it stopped by itself
    // (its sender went away or the session folder is gone) the view empties.
    if (liveIsBrowser && !screenCapture.isRunning()) {
        resetMediaSession();
        return;
    }
    const double now = SDL_GetTicks() / 1000.0;
    if (std::shared_ptr<VideoFrame> frame = screenCapture.takeFrame()) {
        if (videoDepthProcessor.isActive()) {
            videoDepthProcessor.submit(frame);
        } else {
            // Without depth nothing is waited for: the newest frame goes out.
            liveFrameDelay.clear();
        }
        liveFrameDelay.push(std::move(frame), now);
    }
    if (std::shared_ptr<VideoFrame> due = liveFrameDelay.takeDue(now)) {
        // A new picture size sets the presentation up again.
        if (firstFramePresented && displayedVideoFrame &&
            (displayedVideoFrame->width != due->width || displayedVideoFrame->height != due->height)) {
            firstFramePresented = false;
        }
        presentVideoFrame(due, false);
    }
    pollVideoDepth();
    noteLiveAlignment(now);
}

}  // namespace

void serveLayout(double now)
{
    if (!layoutRequested.exchange(false)) {
        if (prefetchRunning && prefetchFinished()) {
            const bool shownItem = prefetchJob.index == currentIndex;
            finishImagePrefetch(true);
            // The enlarged copy of the picture on screen came first, and the
            // neighbour's pre-load follows it; a picture shown while another
            // pre-load ran gets its copy now.
            const bool next = shownItem ? showEnlargedPicture() : enlargementAwaited();
            if (next && !videoOpen && !step2DPreview) startNeighbourPreload(slideshowRunning ? nextRandomPick : -1);
        }
        return;
    }
    const bool kept = keepRenderSettings;
    keepRenderSettings = false;
    if (!(kept && stereoEnabled)) applySourceFormat(layoutSourceFormat());
    updateContentLayout(renderer);
    renderer.pan = {0, 0};
    zoomLevel = zoomTarget = 1.0;

    const bool launchVideo = launchVideoAwaited && videoOpen && firstFramePresented;
    launchVideoAwaited = false;
    contentFadeTarget = 1.0;
    contentFade = (kept || step2DPreview || launchVideo) ? 1.0 : fadeInFirstStep(currentFrameAverage);
    transitionProgress = (kept && !step2DPreview) ? 1.0 : 0.0;
    renderer.transitionProgress = transitionProgress;
    renderer.transitionVariant = coinFlip(randomEngine);
    // The layout serves whatever step was waiting; a direction flag left
    // behind would later win over a jump or a step the other way.
    stepRequested = false;
    renderer.stepBackPending = renderer.stepForwardPending = renderer.jumpPending = false;
    lastSlideshowStep = now;

    for (OptionEntry& entry : optionEntries) {
        if (entry.title != "Force 3D Format") continue;
        entry.laidOut = true;
        optionSelection[entry.title] = forcedFormatMenuItem(forcedStereoFormat);
    }
    if (!videoOpen && !step2DPreview) startNeighbourPreload(slideshowRunning ? nextRandomPick : -1);
    if (step2DPreview && stereoEnabled) set3DEnabled(false);
}

namespace {

void serveFlatPreviewEnd(double now)
{
    if (!step2DPreview || !(stepPreviewTime > 0) || now - stepPreviewTime < 1.5) return;
    const bool restore = restore3DAfterStep;
    clearConversionSkipState();
    if (!restore || !hasCurrentItem()) return;
    if (mediaList[currentIndex].stereoFormat == 0) {
        requestDepthConversion(currentIndex, false, nullptr);
    } else {
        set3DEnabled(true);
        applySourceFormat(mediaList[currentIndex].stereoFormat);
    }
}

double servePulse(double now)
{
    if (pulseIconAnimation && tooltipsShown && !iconPulseDone && !guideOverlayOpen && !discTitleMenu.isReady() &&
        !renderer.loading &&
        (firstFramePresented || (videoOpen && videoPlayer.isAudioOnly()) ||
         (!videoOpen && !mediaList.empty() && !renderer.itemPath.empty()))) {
        iconPulseDone = true;
        iconPulseStart = now;
        refreshControls();
    }
    if (iconPulseStart >= 0 && now - iconPulseStart >= 2) {
        iconPulseStart = -1;
        refreshControls();
    }
    if (!tooltipsShown || iconPulseStart < 0) return -1;
    return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * 0.5 * (now - iconPulseStart));
}

// Where the seek bar's knob is drawn now (0 while the bar is not shown).
float seekKnobOffsetNow()
{
    for (const UiControl& c : controlList) {
        if (c.id == IdVideoSeek) return c.opacity > 0 ? c.knobOffset : 0;
    }
    return 0;
}

// Returns true while a highlight is still on its way to its target.
bool serveHighlights(double frameAverage, double pulse)
{
    bool easing = false;
    const double r = 16 * frameAverage;
    const bool emptyScreen = mediaList.empty() && !liveSourceActive && !renderer.optionsOpen;
    for (UiControl& c : controlList) {
        const bool standsOut =
            emptyScreen && (c.id == IdMinimize || c.id == IdClose || c.id == IdOpen || c.id == IdDisc);
        const ControlHighlight h =
            controlHighlight(c.id == IdLoading, loadingIndicatorDue(), c.hoverState, standsOut);
        if (h.at) c.highlight = h.target;
        c.highlight = easeToward(c.highlight, h.target, r);
        if (c.highlight != h.target) easing = true;
        if (pulse >= 0 && c.kind == ControlButton && c.pulseMark && c.id != IdLoading && c.hoverState != 2 &&
            !standsOut) {
            c.highlight = pulse;
        }
        if (easeControlOpacity(c, r)) easing = true;
    }
    return easing;
}

void servePan()
{
    const float W = renderer.windowPixelSize.x, H = renderer.windowPixelSize.y;
    const float zoom = static_cast<float>(renderer.zoom);
    renderer.panLimit = {std::fabs(0.5f * W - 0.5f * renderer.viewSize.x * zoom),
                         std::fabs(0.5f * H - 0.5f * renderer.viewSize.y * zoom)};
    if (panDragActive && !renderer.optionsOpen) {
        const float factor = stereoEnabled && selectedDisplayMode == 9 ? 0.0f : 1.0f;
        renderer.pan.x += panDragDelta[0] * factor;
        renderer.pan.y += panDragDelta[1] * factor;
    }
    renderer.pan.x = std::fmax(-renderer.panLimit.x, std::fmin(renderer.panLimit.x, renderer.pan.x));
    renderer.pan.y = std::fmax(-renderer.panLimit.y, std::fmin(renderer.panLimit.y, renderer.pan.y));
}

void serveFullscreenState()
{
    if (renderer.window) {
        const bool fullscreen = (SDL_GetWindowFlags(renderer.window) & SDL_WINDOW_FULLSCREEN) != 0;
        if (fullscreen != isFullscreen) {
            isFullscreen = fullscreen;
            updateFullscreenControl();
        }
    }
    renderer.fullscreen = isFullscreen;
    if (selectedDisplayMode == 6 || selectedDisplayMode == 7 || selectedDisplayMode == 8) {
        const int wanted = fullscreenModeRenderMode(selectedDisplayMode, isFullscreen, renderer.stereoFormat);
        if (wanted != renderMode) setRenderMode(wanted);
    }
}

void copyFrameValues()
{
    renderer.contentOpacity = static_cast<float>(contentFade);
    renderer.maximized = windowMaximized;
    renderer.swapEyes = optionSelection["Swap Eyes"];
    renderer.stereoStrength = stereoStrength;
    renderer.depthRange = depthRange;
    renderer.parallaxOffset = parallaxOffset;
    renderer.parallaxPosition = parallaxPosition;
    updateWindowMetrics();
    renderer.viewSize = computeViewAspect(renderer, renderer.windowPixelSize.x, renderer.windowPixelSize.y);
    // A status or persistent message is drawn over the content.
    helpMessageOverlay = !helpMessageShown && (statusMessageVisible || persistentMessageVisible);
    // The info line's bar fades with it; its text shows while the line does.
    infoBarOpacity = infoFade;
    infoTextShown = infoMessageVisible;
}

void runLenticularProbe()
{
    if (!lenticularProbePending) return;
    if (lenticularProbeStartMs == 0) {
        lenticularProbeStartMs = SDL_GetTicks();
        return;
    }
    if (SDL_GetTicks() - lenticularProbeStartMs <= 99) return;
    lenticularProbePending = false;
    openNativeOutput(renderer);
    // Light Field is chosen for the user when the environment asks for it
    // and a display was found, or when the window itself is on one.
    const auto switchToLightField = [] {
        selectedDisplayMode = lastThreeDMode = OutputLightField;
        // Set directly: setRenderMode would reopen the output just found.
        renderMode = OutputLightField;
        renderer.outputMode = OutputLightField;
    };
    const char* forced = SDL_getenv("STELVANO_NATIVE_OUTPUT");
    if (forced && std::strcmp(forced, "1") == 0) {
        if (hasNativeDisplay()) {
            switchToLightField();
            const int format = validIndex(currentIndex) ? mediaList[currentIndex].stereoFormat : -1;
            if (format == StereoFormat::ColorDepth || format == StereoFormat::Quilt) set3DEnabled(true);
        }
    } else if (isNativeOutputOnMainWindow() && selectedDisplayMode != OutputDisabled) {
        switchToLightField();
    }
    if (selectedDisplayMode == OutputLightField) {
        if (hasNativeDisplay() && validIndex(currentIndex)) applySourceFormat(renderer.stereoFormat);
    } else {
        closeNativeOutput(renderer, false);
    }
}

// Finished saves become messages; a batch's files stay silent unless one failed.
void serveExportResults()
{
    for (const ExportResult& result : takeExportResults()) {
        if (result.batch && result.ok) ++batchExportedCount;
        const ExportResultReport report = exportResultReport(result);
        if (!report.logLine.empty()) SDL_Log("%s", report.logLine.c_str());
        if (!report.message.empty()) showHelpMessage(report.message);
    }
}

// True when it hid the controls: this frame was drawn with them, so the
// loop must draw again to take them off the screen.
bool serveIdleAndSlideshow(double now, double frameAverage)
{
    panDragDelta[0] = panDragDelta[1] = 0;
    if (guideOverlayOpen) {
        lastSlideshowStep = now;
        return false;
    }
    bool hid = false;
    if (lastMouseMotionTime > 0 && (now - lastMouseMotionTime > controlsHideDelay || mouseOutsideWindow) &&
        !controlHovered) {
        resetControlHover(true, true);
        lastMouseMotionTime = 0;
        // The auto-hidden controls follow at once.
        refreshControls();
        hid = true;
        if (guideOverlayOpen) {
            lastSlideshowStep = now;
            return hid;
        }
    }
    if (!slideshowRunning) return hid;
    transitionProgress = std::clamp(transitionProgress + frameAverage / slideshowDelay, 0.0, 1.0);
    renderer.transitionProgress = transitionProgress;
    if (now - lastSlideshowStep > slideshowDelay) {
        slideshowStep();
        lastSlideshowStep = now;
    }
    return hid;
}

void serveStatusTimeout(double now)
{
    if (!statusMessageVisible) return;
    if (!statusMessageExpired(now, statusMessageTime, longMessageTime, messageTimeout)) return;
    const bool wasLong = statusMessageTime == longMessageTime;
    statusMessageVisible = false;
    uiBusy = false;
    if (wasLong && coveredMessageReturns(persistentMessageVisible || helpMessageShown, persistentMessage, lastHelpText,
                                         engineHintText(aiEngineReady, activeInferenceBackend()))) {
        renderTextTexture(renderer, persistentMessage, helpFont, &helpTexture, helpTextSize, "Help Texture");
    }
}

}  // namespace

void serveDownloadProgress(double now, ShownDownload& shown)
{
    struct Candidate {
        const ModelDownloadProgress* record;
        const char* text;
    };
    const Candidate candidates[] = {{&depthModelDownload, "Downloading Depth Model..."},
                                    {&videoDepthModelDownload, "Downloading Video Depth Model..."},
                                    {&superResolutionModelDownload, "Downloading Super Resolution Model..."}};
    const Candidate* active = nullptr;
    for (const Candidate& c : candidates) {
        if (c.record->downloading) {
            active = &c;
            break;
        }
    }
    if (!active) {
        shown = ShownDownload{};
        return;
    }
    bool showNow = false;
    if (shown.record != active->record || shown.counter != active->record->downloadCount) {
        shown = ShownDownload{};
        shown.record = active->record;
        shown.counter = active->record->downloadCount;
        // A new download closes the menu once, so that its progress shows;
        // the menu may be opened again while the download runs.
        if (renderer.optionsOpen) toggleOptionsPanel();
        shown.waiting = statusMessageVisible;
        showNow = !shown.waiting;
    }
    // Under an open menu the line waits, and shows at once when it closes.
    if (renderer.optionsOpen) {
        shown.underMenu = true;
        return;
    }
    if (shown.underMenu) {
        shown.underMenu = false;
        shown.plainShown = false;
        showNow = true;
    }
    if (shown.waiting) {
        if (statusMessageVisible &&
            !statusMessageExpired(now, statusMessageTime, longMessageTime, messageTimeout)) {
            return;
        }
        shown.waiting = false;
        showNow = true;
    }
    const uint64_t total = active->record->totalBytes;
    const bool due = total != 0 ? (showNow || shown.lastShown < 0 || now - shown.lastShown >= 0.25)
                                : !shown.plainShown;
    if (!due) return;
    showHelpMessage(downloadProgressText(active->text, active->record->downloadedBytes, total));
    shown.lastShown = now;
    shown.plainShown = total == 0;
}

namespace {

void serveConversionRequests()
{
    if (renderer.optionsOpen) return;
    applyDeferredOptions();
    if (!conversionRequested || renderer.loading || prefetchRunning) return;
    conversionRequested = false;
    bool asked = false;
    if (videoDepthRestartPending) {
        videoDepthRestartPending = false;
        if ((videoOpen || liveSourceActive) && stereoEnabled) startVideoDepth(true);
    }
    if (coverConversionRequested) {
        coverConversionRequested = false;
        if (videoOpen && videoPlayer.isAudioOnly() && stereoEnabled && audioCoverCopy) {
            if (SDL_Surface* copy = SDL_DuplicateSurface(audioCoverCopy)) {
                keepRenderSettings = true;
                requestDepthConversion(currentIndex, false, copy);
                asked = true;
            }
        } else if (!liveSourceActive && !videoOpen && hasCurrentItem()) {
            const MediaItem& item = mediaList[currentIndex];
            const bool taggedByName = stereoFormatFromName(item.path) != 0 && item.loadPath == item.path &&
                                      item.stereoFormat != 0;
            if (!taggedByName && stereoEnabled) {
                keepRenderSettings = true;
                requestDepthConversion(currentIndex, false, nullptr);
                asked = true;
            }
        }
    }
    if (!asked) depthConversionBusy = false;
}

// No file dialog could be shown: say so, with the ways that still open
// media, for the longer time of a long message.
void serveDialogFailure()
{
    if (!takeDialogFailure()) return;
    showHelpMessage(noFileDialogMessage);
    longMessageTime = statusMessageTime;
}

void serveFolderDialog()
{
    // Taken whenever an answer waits: a status message that timed out while
    // the dialog was showing has cleared uiBusy already.
    std::string folder;
    if (!takeFolderDialogResult(folder)) return;
    std::error_code ec;
    if (folder == "ERROR" || !std::filesystem::is_directory(std::filesystem::status(folder, ec))) return;
    const std::filesystem::path path(folder);
    if (chosenFolderIsDisc(path)) {
        if (batchFolderMode == 1) {
            showHelpMessage("Use Open Disc for Disc Folders");
        } else {
            queueMediaSelection({folder});
        }
        return;
    }
    if (batchFolderMode != 1) {
        showHelpMessage("No Blu-ray or DVD Disc Found");
        return;
    }
    const std::string name = path.filename().string();
    if (name == "3D Export") {
        showHelpMessage("Invalid Batch Folder");
        return;
    }
    batchSourceFolder = path;
    batchIndex = 0;
    batchListReady = false;
    batchCollecting = true;
    batchExportedCount = 0;
    batchCancelled = false;
    if (startDepthConversion(folder, 1, -1, nullptr) != 0) {
        batchCollecting = false;
        depthConversionBusy = false;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(depthJobMutex);
        batchGeneration = depthJobGeneration;
    }
    depthConversionBusy = true;
    showHelpMessage("Converting " + batchFolderLabel(name) + " to " + exportFormatLabel());
}

void serveDepthFailure()
{
    if (!depthFailed.exchange(false)) return;
    const bool shownItemFailed = depthConversionBusy && !batchCollecting;
    batchCollecting = batchListReady = false;
    renderer.loading = false;
    applyFormatRequested = false;
    depthConversionBusy = false;
    preconvertPending = false;
    preconvertIndex = -1;
    SDL_SetWindowTitle(renderer.window, renderer.windowTitle);
    std::string message;
    {
        std::lock_guard<std::mutex> lock(depthJobMutex);
        message = depthErrorMessage;
    }
    showHelpMessage(message);
    if (shownItemFailed) showItemAfterFailedConversion();
}

void serveBatchList()
{
    if (!batchCollecting || depthThreadBusy()) return;
    stopDepthThread();
    batchCollecting = false;
    if (depthFailed) return;
    {
        // A cancel, a reset or another job advanced the generation.
        std::lock_guard<std::mutex> lock(depthJobMutex);
        batchCancelled = depthJobGeneration != batchGeneration;
    }
    batchFiles.clear();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(batchSourceFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && isImageFile(it->path().string())) batchFiles.push_back(it->path());
    }
    std::sort(batchFiles.begin(), batchFiles.end());
    batchIndex = 0;
    batchListReady = true;
}

void serveFullscreenHint()
{
    // Each mode chosen gets its hint once.
    static int hintedMode = -1;
    if (selectedDisplayMode != hintedMode) {
        hintedMode = selectedDisplayMode;
        fullscreenHintPending = true;
    }
    if (!fullscreenHintPending || depthConversionBusy || renderer.loading || statusMessageVisible ||
        persistentMessageVisible || renderer.optionsOpen || guideOverlayOpen || discTitleMenu.isReady()) {
        return;
    }
    ModeHintInput in;
    in.selectedMode = selectedDisplayMode;
    in.stereoEnabled = stereoEnabled;
    in.fullscreen = isFullscreen;
    in.lenticularProbed = !lenticularProbePending;
    in.lenticularFound = nativeDisplayFound;
    const char* text = modeHintText(in);
    if (!text) return;
    showHelpMessage(text);
    fullscreenHintPending = false;
}

bool selectionPending()
{
    std::lock_guard<std::mutex> lock(selectionMutex);
    return !pendingSelection.empty();
}

FrameActivity frameActivity(bool highlightsEasing)
{
    FrameActivity a;
    // A playing video or a live source refreshes its background colour and
    // blur as it goes; those fades move on with its frames and need no frames
    // of their own.
    const bool videoFramesPaced =
        (videoOpen && !videoPlayer.isAudioOnly() && videoPlayer.isPlaying()) || liveSourceActive;
    const bool backgroundFading = backgroundFadeRunning(
        colorFadeActive, blurFadeActive, blurFadeProgress(steadyNowNs() - blurFadeStart), videoFramesPaced);
    a.animating = contentFade != contentFadeTarget || infoFade != infoFadeTarget || zoomLevel != zoomTarget ||
                  highlightsEasing || iconPulseStart >= 0 || backgroundFading || slideshowRunning ||
                  renderer.loading || lenticularProbePending;
    // A video's frames and an audio file's level meter come at their own
    // pace (videoPacingWakeDelay), a live source's frames wake the loop as
    // they arrive (liveLookDeadline).
    a.workersRunning = prefetchRunning || depthConversionBusy || itemDetectionPending() || menuAtlasBuildPending() ||
                       modelDownloadActive() || uiBusy || dialogOpen || batchCollecting || batchListReady ||
                       exportsInFlight() > 0 || batchFileInProgress();
    a.progressPolled = packInstallJob.thread != nullptr;
    a.requestsPending = stepRequested || pendingJump || layoutRequested || !deferredTasks.empty() ||
                        applyFormatRequested || conversionRequested || selectionPending() ||
                        std::fabs(zoomNotches) >= 1 || Renderer::startupWantsFrames();
    a.userDragging = activeControl != nullptr || seekDragActive || panDragActive;
    a.drawsHeld = exportRenderOnGpu();
    return a;
}

// The time the video wants to be looked at again. The loop's timer fires a
// few milliseconds after the deadline it is given, so the deadline is set
// that much earlier: a frame then falls due just before the loop wakes.
double videoLookDeadline(double now)
{
    const double delay = videoPacingWakeDelay();
    if (delay < 0) return -1;
    return now + std::max(0.0, delay - 0.004);
}

void paceAfterFrame(bool highlightsEasing)
{
    const FrameActivity a = frameActivity(highlightsEasing);
    const double now = nowSeconds();
    const double deadlines[] = {
        statusMessageVisible ? statusMessageTime + (statusMessageTime == longMessageTime ? 4.0 : messageTimeout)
                             : -1,
        infoMessageVisible ? infoMessageTime + messageTimeout : -1,
        lastMouseMotionTime > 0 ? lastMouseMotionTime + controlsHideDelay : -1,
        step2DPreview && stepPreviewTime > 0 ? stepPreviewTime + 1.5 : -1,
        workerPollDeadline(a, now),
        videoLookDeadline(now),
        liveLookDeadline(liveSourceActive, liveFrameDelay.nextDueTime(), now),
    };
    paceFrameLoop(frameLoopMayIdle(a), now, nextFrameDeadline(now, deadlines, 7));
}

}  // namespace

void servePendingJump(double now)
{
    if (!pendingJump || pendingJumpIndex < 0) return;
    const int index = pendingJumpIndex;
    pendingJump = false;
    pendingJumpIndex = -1;
    if (!validIndex(index)) return;
    currentIndex = index;
    lastItemChangeTime = now;
    loadCurrentItem();
    itemChangePending = false;
    if (stereoEnabled && mediaList[index].stereoFormat == 0) requestDepthConversion(index, false, nullptr);
}

// A step request is served once the step guard and the fade allow it; until
// then it stays pending, so the step is never lost or turned into a reload.
void serveStepRequest(double now)
{
    if (!stepRequested) return;
    if (renderer.loading) {
        stepRequested = false;
        renderer.stepBackPending = renderer.stepForwardPending = renderer.jumpPending = false;
    } else if (stepMayBeServed(now, lastItemChangeTime, stereoEnabled, contentFade)) {
        renderer.pan = {0, 0};
        lastItemChangeTime = now;
        StepTarget request;
        request.back = renderer.stepBackPending;
        request.forward = renderer.stepForwardPending;
        request.jump = renderer.jumpPending;
        currentIndex = chooseStepIndex(request, currentIndex, previousIndexOfSameKind(), nextIndexOfSameKind(),
                                       pickedIndex, static_cast<int>(mediaList.size()));
        renderer.stepBackPending = renderer.stepForwardPending = renderer.jumpPending = false;
        stepRequested = false;
        loadCurrentItem();
        itemChangePending = false;
    }
    refreshControls();
}

SDL_AppResult appIterate()
{
    static double nextPackProgressTime = 0;
    static double nextAiEngineRefresh = 0;
    static std::shared_ptr<SDL_Surface> keptPreview;
    static bool menuWasReady = false;
    static ShownDownload shownDownload;
    static double lastFrameAverage = 0;

    const uint64_t stepStart = SDL_GetTicksNS();
    const uint64_t stepCpuStart = threadCpuNs();
    servePackInstall(nextPackProgressTime);
    platformIterate();
    browserBridge.poll([](const BrowserBridge::Request& request) { return importBrowserImage(request); });
    serveBrowserPhoto();
    if (renderer.optionsOpen && nowSeconds() >= nextAiEngineRefresh) {
        updateAiEngineOptions();
        nextAiEngineRefresh = nowSeconds() + 1;
    }
    if ((activeControl || seekDragActive) && !(SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK)) {
        endSliderDrag(true);
    }
    // Exports whose pixels are back go to the save worker. A worker's GPU job
    // would wait behind an export still rendering; it is served once the GPU
    // is free again.
    serveExportRenders();
    const bool gpuBusyWithExport = exportRenderOnGpu();
    const bool servedGpuPass = !gpuBusyWithExport && serviceGpuJob();
    // What this frame would show anew: another picture, or a new layout.
    const SDL_GPUTexture* pictureBefore = imageTexture;
    // The whole start picture replaces its preview once decoded.
    Renderer::finishStartPicture(renderer, false);
    takeMediaSelection();
    if (serveItemDetection()) refreshControls();
    serveDiscMenu(keptPreview, menuWasReady);
    const uint64_t pacingStart = SDL_GetTicksNS();
    serveVideoPacing();
    const uint64_t pacingNs = SDL_GetTicksNS() - pacingStart;
    tickBackgroundFade();
    serveLiveSource();

    const double now = nowSeconds();
    // After the loop slept, the first interval counts as an ordinary frame.
    if (takeResumedFromIdle()) lastFrameTime = now - lastFrameAverage;
    const double frameAverage = advanceFrameTimes(frameTimes, frameTimeIndex, lastFrameTime, now);
    lastFrameAverage = frameAverage;
    currentFrameAverage = frameAverage;
    contentFade = easeToward(contentFade, contentFadeTarget, 9 * frameAverage);
    infoFade = static_cast<float>(easeToward(infoFade, infoFadeTarget, 9 * frameAverage));

    servePendingJump(now);
    serveStepRequest(now);
    servePhotoDepthResults();
    if (applyFormatRequested) {
        set3DEnabled(true);
        if (!mediaList.empty()) applySourceFormat(layoutSourceFormat());
        applyFormatRequested = false;
    }
    const bool layoutWanted = layoutRequested;
    serveLayout(now);
    // The menu's text atlas, once its worker has it, lands with this frame.
    const bool menuAtlasLanded = pollMenuAtlasBuild(renderer);
    serveFlatPreviewEnd(now);
    const double pulse = servePulse(now);
    const bool highlightsEasing = serveHighlights(frameAverage, pulse);
    renderer.pulsePhase += static_cast<float>(frameAverage);
    if (renderer.pulsePhase > 2) renderer.pulsePhase = std::fmod(renderer.pulsePhase, 2.0f);

    zoomTarget = zoomTargetAfterNotches(zoomTarget, zoomNotches);
    if (renderer.outputMode == 9 || renderer.outputMode == 10) zoomTarget = 1;
    zoomLevel = easeToward(zoomLevel, zoomTarget, 16 * frameAverage);
    renderer.zoom = zoomLevel;
    servePan();
    serveFullscreenState();
    copyFrameValues();
    if (uiBusy) resetControlHover(false, false);

    const bool eventsCame = takeEventsSinceFrame();
    // The overlays as the last frame drew them.
    static ShownOverlay drawnOverlay;
    const bool sameView = imageTexture == pictureBefore && !layoutWanted && !menuAtlasLanded &&
                          shownOverlayNow() == drawnOverlay;
    // A look at the video or the live source that showed no new frame draws
    // nothing either (sourceLookOnly).
    static double lastDrawTime = 0;
    bool drewFrame = false;
    const bool sourceFramePresented = takeVideoFramePresented();
    const bool framesPaced = (videoOpen && !videoPlayer.isAudioOnly()) || liveSourceActive;
    const bool sourcePlaying = liveSourceActive || videoPlayer.isPlaying();
    const bool videoLookOnly = sourceLookOnly(framesPaced, sourceFramePresented, sourcePlaying, now - lastDrawTime);
    // An audio file's screen changes with its level meter and its seek bar's
    // knob; a look that finds both as drawn draws nothing.
    static float drawnSeekKnob = 0;
    const bool audioShown = videoOpen && videoPlayer.isAudioOnly();
    const float seekKnob = seekKnobOffsetNow();
    const bool meterMoved = audioShown && !levelMeterSettled();
    const bool audioLookOnly = audioShown && !meterMoved && std::fabs(seekKnob - drawnSeekKnob) < 0.5f;
    const FrameActivity activity = frameActivity(highlightsEasing);
    if (gpuBusyWithExport) {
        // While the GPU renders an export, a frame presented would wait until
        // the export is done (a software GPU takes seconds for a large one):
        // the frame is left out and the screen keeps the last one.
    } else if (frameMayBeSkipped((servedGpuPass || videoLookOnly || audioLookOnly) && sameView, eventsCame,
                                 frameLoopMayIdle(activity))) {
        // The screen keeps the last frame; the worker's hand-over wakes the loop.
    } else {
        drewFrame = true;
        const uint64_t drawStart = SDL_GetTicksNS();
        const int drawn = Renderer::drawFrame(renderer);
        const uint64_t drawNs = SDL_GetTicksNS() - drawStart;
        if (videoOpen && videoPlayer.isDisc()) noteDiscStep(DiscStallStep::Render, drawNs, discStallSnapshot);
        if (drawn < 0) {
            SessionLog::write("ERROR", "app_draw", "result=failed");
            SDL_Log("Image Draw Failed.");
            return SDL_APP_FAILURE;
        }
        notePlaybackDraw(drawNs);
        if (frameRecordsEnabled()) {
            FrameDrawCause cause;
            cause.events = eventsCame;
            cause.newFrame = sourceFramePresented || meterMoved;
            cause.animating = activity.animating;
            cause.requests = activity.requestsPending;
            cause.dragging = activity.userDragging;
            cause.newView = !sameView;
            noteFrameDrawn(cause);
        }
        lastDrawTime = now;
        drawnSeekKnob = seekKnob;
        drawnOverlay = shownOverlayNow();
    }
    if (!gpuBusyWithExport) runLenticularProbe();
    const bool controlsHidden = serveIdleAndSlideshow(now, frameAverage);
    serveExportResults();
    serveStatusTimeout(nowSeconds());
    serveDownloadProgress(nowSeconds(), shownDownload);
    if (infoMessageVisible && !seekDragActive && nowSeconds() - infoMessageTime > messageTimeout) {
        infoMessageVisible = false;
        infoFadeTarget = 0;
    }
    if (!deferredTasks.empty()) {
        auto task = std::move(deferredTasks.back());
        deferredTasks.pop_back();
        task();
    }
    serveConversionRequests();
    serveFolderDialog();
    serveDialogFailure();
    serveDepthFailure();
    serveBatchList();
    batchExport();
    serveFullscreenHint();
    const uint64_t gpuWaitNs = drewFrame ? lastFrameGpuWaits.acquireNs + lastFrameGpuWaits.submitNs : 0;
    notePlaybackStep(SDL_GetTicksNS() - stepStart, pacingNs, threadCpuNs() - stepCpuStart, gpuWaitNs);
    // A step after the draw that changed the overlays is drawn by the next
    // frame, which follows at once instead of waiting for an event.
    const bool overlayBehind = shownOverlayNow() != drawnOverlay;
    paceAfterFrame(highlightsEasing || controlsHidden || overlayBehind);
    return quitRequested ? SDL_APP_SUCCESS : SDL_APP_CONTINUE;
}
