#include "app/load_item.h"

#include "app/app_state.h"
#include "app/media_list.h"
#include "app/state_helpers.h"
#include "app/video_depth.h"
#include "app/video_pacing.h"
#include "common/media_types.h"
#include "common/session_log.h"
#include "common/video_frame.h"
#include "depth/depth_services.h"
#include "depth/image_prefetch.h"
#include "disc/disc_detect.h"
#include "disc/disc_probe.h"
#include "disc/disc_title_menu.h"
#include "layout/controls.h"
#include "player/player_open.h"
#include "player/video_player.h"
#include "render/background.h"
#include "render/content_layout.h"
#include "render/image_header.h"
#include "render/image_loader.h"
#include "render/renderer.h"
#include "render/stereo_format.h"
#include "render/text_texture.h"
#include "render/texture_upload.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_init.h>
#include <SDL3/SDL_log.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

namespace {

// The disc detection of the item being loaded; and the last answer, which
// the reload of a disc whose title the menu chose takes instead of asking
// the drive again.
DiscProbe itemDetection;
std::filesystem::path detectedPath;
DiscKind detectedKind = DiscKind::None;

bool validCurrent()
{
    return currentIndex >= 0 && currentIndex < static_cast<int>(mediaList.size());
}

void setPlayIcon(int icon)
{
    if (UiControl* play = findControl(controlList, IdPlay)) play->icon = icon;
}

void closeOptionsMenu()
{
    renderer.optionsOpen = false;
    if (UiControl* options = findControl(controlList, IdOptions); options && options->id == IdOptions) {
        options->icon = IdOptions;
    }
}

void renderPersistentMessage(const std::string& text)
{
    renderTextTexture(renderer, text, helpFont, &helpTexture, helpTextSize, "Help Texture");
    persistentMessageVisible = true;
    statusMessageVisible = false;
    infoMessageVisible = false;
}

// Closes the player side before another item is shown.
void tearDownPlayer()
{
    endVideoPresentation();
    stopVideoDepth(false, true);
    videoPlayer.close();
    clearAudioView();
    resetVideoDepthQueues(false, true);
    displayedVideoFrame.reset();
    videoOpen = false;
    firstFramePresented = false;
}

int startTitleScan(MediaItem& item)
{
    tearDownPlayer();
    renderer.loading = false;
    layoutRequested = false;
    openDiscPath = item.path;
    chosenDiscTitle = -1;
    showVideoControls(false);
    close3DSettingsPanel();
    set3DEnabled(false);
    applySourceFormat(0);
    closeOptionsMenu();
    renderPersistentMessage("Reading Disc...");
    titleMenuOpenedThisFrame = true;
    item.stereoFormat = 0;
    discTitleMenu.open(item.path, !titleListRequested);
    titleListRequested = false;
    return 0;
}

// The kind of disc the item is, when it is known without waiting: from its
// names, from the answer of its drive or image (which the frame loop polls),
// or for a disc whose title was just chosen from its last detection. Empty
// while a drive or an image is still being asked.
std::optional<DiscKind> itemDiscKind(const MediaItem& item)
{
    const std::filesystem::path path(item.path);
    if (chosenDiscTitle >= 0 && path == openDiscPath && path == detectedPath) {
        itemDetection.drop();
        return detectedKind;
    }
    // A reload of the item whose drive is being asked waits for the same
    // answer; any other item drops that detection.
    if (!itemDetection.active() || itemDetection.path() != path) itemDetection.start(path);
    const std::optional<DiscKind> answer = itemDetection.poll();
    if (answer) {
        detectedPath = path;
        detectedKind = *answer;
        itemDetection.drop();
    }
    return answer;
}

// While a drive or an image is asked what it holds, the item before it is
// closed and "Reading Disc..." stands in; the frame loop goes on drawing and
// finishes the load when the answer comes.
int awaitDiscDetection()
{
    tearDownPlayer();
    renderer.loading = false;
    layoutRequested = false;
    showVideoControls(false);
    close3DSettingsPanel();
    closeOptionsMenu();
    renderPersistentMessage("Reading Disc...");
    return 0;
}

// A grey square for audio without a cover picture, in the background grey.
SDL_Surface* makeCoverPlaceholder()
{
    SDL_Surface* square = SDL_CreateSurface(512, 512, SDL_PIXELFORMAT_ABGR8888);
    if (!square) return nullptr;
    const Uint8 grey = static_cast<Uint8>(std::lround(255 * darkGrey[0]));
    SDL_FillSurfaceRect(square, nullptr, SDL_MapSurfaceRGBA(square, grey, grey, grey, 255));
    return square;
}

int openAudio(MediaItem& item, DiscKind kind)
{
    close3DSettingsPanel();
    if (videoOpen) {
        tearDownPlayer();
        showVideoControls(false);
    }
    set3DEnabled(false);
    renderMode = 0;
    renderer.outputMode = 0;
    updateContentLayout(renderer);
    videoPlayer.setVolume(videoVolume);
    std::string error;
    if (!openMediaAs(videoPlayer, item.path, kind, error, -1)) {
        reportVideoLoadError(error, "Could Not Load Video");
        return 1;
    }
    videoOpen = true;
    item.stereoFormat = 0;
    SDL_Surface* cover = videoPlayer.takeCoverArt();
    clearAudioView();
    audioScreenShown = true;
    if (!cover) {
        audioWithoutCover = true;
        cover = makeCoverPlaceholder();
    }
    if (cover) audioCoverCopy = SDL_DuplicateSurface(cover);
    const int result = cover ? Renderer::showImage(renderer, item, cover, 0) : 2;
    if (result != 0) {
        if (cover) SDL_DestroySurface(cover);
        clearAudioView();
        videoPlayer.close();
        videoOpen = false;
        showVideoControls(false);
        return result;
    }
    firstFramePresented = false;
    viewKeptOnReopen = false;
    persistentMessageVisible = false;  // the cover is shown now
    showVideoControls(true);
    setPlayIcon(IdPlay + (videoPlayer.isPlaying() ? 1 : 0));
    layoutRequested = true;
    return 0;
}

int openVideo(MediaItem& item, DiscKind kind)
{
    const bool discTitle = kind == DiscKind::Dvd || kind == DiscKind::Bluray;
    close3DSettingsPanel();
    const bool wantDepth = item.stereoFormat == 0 && (stereoEnabled || (selectedDisplayMode == 6 && discTitle));
    const bool keepView = videoOpen && stereoEnabled && firstFramePresented && displayedVideoFrame != nullptr;
    const bool depthShown = keepView && depthMapsShown;
    const bool flatKeep = keepView && item.stereoFormat == 0;
    const int contentFormat = renderer.stereoFormat;
    bool processorReset = false;
    if (flatKeep && videoDepthProcessor.isActive()) {
        videoDepthProcessor.reset();
        processorReset = true;
    } else {
        stopVideoDepth(false, !depthShown);
    }
    renderer.stereoFormat = contentFormat;
    endVideoPresentation();
    videoPlayer.close();
    resetVideoDepthQueues(false, !depthShown);
    if (!keepView) displayedVideoFrame.reset();

    videoPlayer.setVolume(videoVolume);
    const int title = std::filesystem::path(item.path) == openDiscPath ? chosenDiscTitle : -1;
    std::string error;
    videoOpen = openMediaAs(videoPlayer, item.path, kind, error, title);
    if (!videoOpen) {
        reportVideoLoadError(error, "Could Not Load Video");
        return 1;
    }
    if (videoPlayer.isBluray3d()) {
        stopVideoDepth(false, true);
        item.stereoFormat = 3;
    }
    if (!keepView) {
        if (wantDepth) {
            startVideoDepth(false);
            keepRenderSettings = true;
        }
        resetVideoDepthQueues(false, true);
        renderer.stereoFormat = item.stereoFormat;
    } else {
        if (!processorReset && item.stereoFormat == 0) startVideoDepth(depthShown);
        if (wantDepth) keepRenderSettings = true;
        resetVideoDepthQueues(false, !depthShown);
    }
    firstFramePresented = viewKeptOnReopen = keepView;
    if (flatKeep && videoDepthProcessor.isActive()) {
        depthKeptOnReopen = true;
        awaitedDepthGeneration = videoPlayer.frameGeneration();
    } else {
        depthKeptOnReopen = false;
        awaitedDepthGeneration = 0;
    }
    showVideoControls(true);
    setPlayIcon(36);
    SDL_SetWindowTitle(renderer.window, item.fileName.c_str());
    if (!discTitle) persistentMessageVisible = false;
    infoMessageVisible = false;
    if (keepView) contentFade = contentFadeTarget = 1;
    layoutRequested = false;
    renderer.loading = true;
    return 0;
}

// A picture that a conversion may read while it is on screen: freed when the
// last holder lets go; by the main thread, while the program runs, in the
// background as every picture on screen is.
SharedPicture shareShownPicture(SDL_Surface* picture)
{
    return SharedPicture(picture, [](SDL_Surface* s) {
        if (SDL_IsMainThread() && SDL_WasInit(SDL_INIT_VIDEO)) {
            destroySurfaceSoon(s);
        } else {
            SDL_DestroySurface(s);
        }
    });
}

// The colour-plus-depth picture a conversion handed over, shown from memory.
// Once the item names the written file the picture is not kept any longer.
int showConvertedPicture(MediaItem& item)
{
    const SharedPicture picture = item.convertedPicture;
    if (item.loadPath != item.path) item.convertedPicture.reset();
    const int result = Renderer::showSharedImage(renderer, item, picture, StereoFormat::ColorDepth);
    layoutRequested = true;
    return result;
}

int showPicture(MediaItem& item)
{
    if (videoOpen) tearDownPlayer();
    // A message that stood in for the last item ("Could Not Load Video")
    // gives way to the picture.
    persistentMessageVisible = false;
    if (item.convertedPicture) return showConvertedPicture(item);
    const int format = pictureFormatOf(item);

    // A pre-loaded picture was prepared on the pre-load thread, super-resolved
    // included; one decoded here is only upscaled: the super-resolution model
    // (its download, its run) is left to the workers.
    SDL_Surface* picture = item.preloadedSurface;
    item.preloadedSurface = nullptr;
    const bool preloaded = picture != nullptr;
    if (!picture) picture = loadImage(item.loadPath);
    bool small = false;
    if (!picture) {
        SessionLog::write("ERROR", "image_prepare_end", "result=decode_failed");
    } else {
        SessionLog::write("INFO", "image_prepare_start",
                          fmt::format("width={} height={} mode3d={}", picture->w, picture->h, stereoEnabled ? 1 : 0));
        if (!isImageSizeSafe(static_cast<uint64_t>(picture->w), static_cast<uint64_t>(picture->h))) {
            SessionLog::write("ERROR", "image_prepare_end", "result=dimensions_exceeded");
        } else {
            small = pictureWantsSuperResolution(picture->w, picture->h);
            // A flat photo may be converted while it is shown, from its decode:
            // the upscale keeps it along.
            if (format != StereoFormat::ColorDepth) picture = upscaleImageOnGpu(picture, upscaleResolutionText, format == 0);
            SessionLog::write("INFO", "image_prepare_end", picture ? "result=ready" : "result=decode_failed");
        }
    }
    // With no picture the renderer decodes the file itself and shows its failure.
    int result = 0;
    if (picture && format == 0 && mediaKindOf(item.path) == MediaKind::Image) {
        // A flat photo is kept while it is shown: its conversion reads it
        // instead of decoding the file again.
        const SharedPicture shown = shareShownPicture(picture);
        result = Renderer::showSharedImage(renderer, item, shown, StereoFormat::Unspecified);
        if (result == 0) keepShownPicture(currentIndex, shown);
        layoutRequested = true;
        if (result != 0) return result;
    } else {
        result = Renderer::showImage(renderer, item, picture, StereoFormat::Unspecified);
        layoutRequested = true;
        if (result != 0) {
            if (picture) SDL_DestroySurface(picture);
            return result;
        }
    }
    if (stereoEnabled && format == 0 && !depthConversionBusy) {
        keepRenderSettings = true;
        requestDepthConversion(currentIndex, false, nullptr);
    }
    // A flat picture in 3D is super-resolved by its depth conversion.
    if (small && !preloaded && format != StereoFormat::ColorDepth && !(stereoEnabled && format == 0)) {
        awaitedEnlargementPath = item.loadPath;
    }
    return 0;
}

}  // namespace

int pictureFormatOf(const MediaItem& item)
{
    if (item.convertedPicture) return StereoFormat::ColorDepth;
    int format = stereoFormatFromName(item.loadPath);
    if (format == StereoFormat::Unspecified) format = item.stereoFormat;
    if (format == StereoFormat::Unspecified) format = forcedStereoFormat;
    return format;
}

SDL_Surface* preparePictureForShow(SDL_Surface* picture, int format, const std::string& resolutionText, bool keepSource)
{
    if (!picture || format == StereoFormat::ColorDepth) return picture;
    return upscaleImageOnGpu(superResolveImage(picture, format), resolutionText, keepSource);
}

SDL_Surface* enlargePictureForShow(SDL_Surface* picture, int format, const std::string& resolutionText)
{
    if (!picture) return nullptr;
    SDL_Surface* enlarged = format == StereoFormat::ColorDepth ? picture : superResolveImage(picture, format);
    if (enlarged == picture) {
        SDL_DestroySurface(picture);
        return nullptr;
    }
    // A flat photo may be converted later from the copy on screen: the upscale
    // keeps its source along, as for a picture shown at once.
    return upscaleImageOnGpu(enlarged, resolutionText, format == 0);
}

bool enlargementAwaited()
{
    return !awaitedEnlargementPath.empty() && !videoOpen && validCurrent() &&
           mediaList[currentIndex].loadPath == awaitedEnlargementPath && !mediaList[currentIndex].preloadedSurface;
}

bool showEnlargedPicture()
{
    if (awaitedEnlargementPath.empty()) return false;
    const std::string awaited = awaitedEnlargementPath;
    awaitedEnlargementPath.clear();
    if (!validCurrent() || videoOpen) return true;
    MediaItem& item = mediaList[currentIndex];
    SDL_Surface* picture = item.preloadedSurface;
    if (item.loadPath != awaited || !picture) return true;  // another file is shown, or no copy came
    item.preloadedSurface = nullptr;
    // The same item and layout at a higher resolution: no fade, no new layout.
    if (pictureFormatOf(item) == 0 && mediaKindOf(item.path) == MediaKind::Image) {
        // A flat photo's conversion starts from the copy on screen.
        const SharedPicture shown = shareShownPicture(picture);
        if (Renderer::showSharedImage(renderer, item, shown, StereoFormat::Unspecified) == 0) {
            keepShownPicture(currentIndex, shown);
        }
    } else if (Renderer::showImage(renderer, item, picture, StereoFormat::Unspecified) != 0) {
        SDL_DestroySurface(picture);
    }
    return true;
}

void leaveToFlatView()
{
    showVideoControls(false);
    set3DEnabled(false);
    renderMode = 0;
    renderer.outputMode = 0;
    updateContentLayout(renderer);
    close3DSettingsPanel();
}

int loadCurrentItem()
{
    if (!validCurrent()) return 1;
    awaitedEnlargementPath.clear();
    keepShownPicture(-1, nullptr);  // whatever comes next replaces the picture on screen
    MediaItem& item = mediaList[currentIndex];
    const std::optional<DiscKind> known = itemDiscKind(item);
    if (!known) return awaitDiscDetection();
    const DiscKind kind = *known;
    if ((kind == DiscKind::Dvd || kind == DiscKind::Bluray) &&
        (chosenDiscTitle < 0 || std::filesystem::path(item.path) != openDiscPath)) {
        return startTitleScan(item);
    }
    contentFade = contentFadeTarget = 0;
    if (videoOpen && videoPlayer.isAudioOnly() && item.loadPath != item.path) {
        const int result = showConvertedCoverArt();
        if (result != 0) return result;
        layoutRequested = true;
        return 0;
    }
    // An image that no disc reader opens is a disc that cannot be read, not
    // a video for FFmpeg to try.
    if (kind == DiscKind::None && isDiscImageName(item.path)) {
        reportVideoLoadError("No disc reader could open the image " + item.path, "Problem Reading Disc");
        return 1;
    }
    if (kind == DiscKind::AudioCd || isAudioFile(item.path)) return openAudio(item, kind);
    if (isVideoFile(item.path)) return openVideo(item, kind);
    return showPicture(item);
}

bool itemDetectionPending()
{
    return itemDetection.pending();
}

bool serveItemDetection()
{
    if (!itemDetection.pending()) return false;
    if (!validCurrent() || std::filesystem::path(mediaList[currentIndex].path) != itemDetection.path()) {
        itemDetection.drop();  // the item was left while its drive was asked
        return false;
    }
    if (!itemDetection.poll()) return false;
    loadCurrentItem();
    return true;
}

std::string videoErrorMessage(const std::string& error, const char* fallbackMessage)
{
    std::string lower = error;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"encrypt", "aacs", "bd+", "bdplus", "protect"}) {
        if (lower.find(word) != std::string::npos) return "Encrypted Disc Not Supported";
    }
    return fallbackMessage ? fallbackMessage : "";
}

void logVideoFailure(const std::string& error)
{
    const std::string path = validCurrent() ? mediaList[currentIndex].path : std::string();
    SDL_Log("Could not load video %s: %s", path.c_str(), error.c_str());
    SessionLog::write("ERROR", "video_failed", fmt::format("reason=\"{}\"", error));
}

void reportVideoLoadError(const std::string& error, const char* fallbackMessage)
{
    if (!error.empty()) logVideoFailure(error);
    const std::string message = videoErrorMessage(error, fallbackMessage);

    stopVideoDepth(true, true);
    endVideoPresentation();
    videoPlayer.close();
    clearAudioView();
    resetVideoDepthQueues(false, true);
    renderer.chapterMarks.clear();
    displayedVideoFrame.reset();
    videoOpen = false;
    firstFramePresented = false;
    iconPulseStart = -1;
    leaveToFlatView();
    slideshowRunning = false;
    closeOptionsMenu();
    renderer.stepBackPending = renderer.stepForwardPending = renderer.jumpPending = false;
    renderer.contentOpacity = 0;
    step2DPreview = restore3DAfterStep = false;
    stepPreviewTime = 0;
    stepConversionCount = 0;
    activeControl = nullptr;
    seekDragActive = false;
    panDragActive = false;
    applyFormatRequested = false;
    depthConversionBusy = false;
    contentFade = contentFadeTarget = 0;
    statusMessageVisible = false;
    renderer.infoLine.clear();
    infoFade = infoFadeTarget = 0;
    finishImagePrefetch(false);
    clearMediaList();

    MediaItem empty;
    Renderer::showImage(renderer, empty, nullptr, 0);
    renderer.loading = false;
    layoutRequested = false;
    renderer.itemPath.clear();
    renderer.itemTitle.clear();
    renderer.infoLine.clear();
    SDL_SetWindowTitle(renderer.window, "Stelvano");

    renderPersistentMessage(message);
    setPlayIcon(IdPlay);
    lastMouseMotionTime = 0;
    resetControlHover(true, false);
    refreshControls();
}

void toggle3D()
{
    if (discTitleMenu.isReady() || itemDetection.pending()) return;
    step2DPreview = restore3DAfterStep = false;
    stepPreviewTime = 0;
    stepConversionCount = 0;
    if (selectedDisplayMode == 1 || depthConversionBusy) return;
    if (liveSourceActive) {
        if (liveStereoFormat != 0) {
            set3DEnabled(!stereoEnabled);
            applySourceFormat(liveStereoFormat);
        } else if (stereoEnabled) {
            stopVideoDepth(true, true);
        } else {
            startVideoDepth(false);
        }
        return;
    }
    if (!validCurrent()) return;
    MediaItem& item = mediaList[currentIndex];
    if (!videoOpen) {
        if (!stereoEnabled && item.stereoFormat == 0) requestDepthConversion(currentIndex, false, nullptr);
        set3DEnabled(!stereoEnabled);
        applySourceFormat(item.stereoFormat);
        return;
    }
    if (!videoPlayer.isAudioOnly()) {
        if (item.stereoFormat != 0) {
            set3DEnabled(!stereoEnabled);
            renderer.stereoFormat = item.stereoFormat;
            applySourceFormat(item.stereoFormat);
        } else if (stereoEnabled) {
            set3DEnabled(false);
            const bool fullscreenMode = selectedDisplayMode == 6 || selectedDisplayMode == 7 || selectedDisplayMode == 8;
            setRenderMode(isFullscreen && fullscreenMode ? selectedDisplayMode : 0);
        } else if (videoDepthProcessor.isActive() || depthMapsShown) {
            set3DEnabled(true);
            applySourceFormat(2);
        } else {
            startVideoDepth(false);
        }
        return;
    }
    if (stereoEnabled) {
        if (!audioCoverCopy) return;
        SDL_Surface* copy = SDL_DuplicateSurface(audioCoverCopy);
        if (!copy) return;
        if (Renderer::showImage(renderer, item, copy, 0) != 0) {
            SDL_DestroySurface(copy);
            return;
        }
        item.stereoFormat = 0;
        set3DEnabled(false);
        renderMode = 0;
        renderer.outputMode = 0;
        updateContentLayout(renderer);
        updateContentLayout(renderer);
        refreshControls();
        return;
    }
    std::error_code ec;
    if (item.loadPath != item.path && std::filesystem::exists(item.loadPath, ec) && showConvertedCoverArt() == 0) {
        set3DEnabled(true);
        applySourceFormat(2);
        refreshControls();
    } else if (audioCoverCopy) {
        requestDepthConversion(currentIndex, false, SDL_DuplicateSurface(audioCoverCopy));
        applySourceFormat(0);
    }
}

void selectDisplayModeAt(int index)
{
    if (index < 0 || index >= static_cast<int>(std::size(displayModeTable))) return;
    const int mode = displayModeTable[index];
    if (mode == 1) {
        set3DEnabled(false);
        if (videoOpen || liveSourceActive) stopVideoDepth(true, true);
        if (depthConversionBusy) {
            cancelDepthConversion();
            stopDepthThread();
            depthConversionBusy = false;
        }
    }
    setDisplayMode(mode, true);
    layoutOptionsMenu(renderer);
    close3DSettingsPanel();
    refreshControls();
}

void seekVideo(bool scrub, double seconds)
{
    const bool active = videoDepthProcessor.isActive();
    const bool depthShown = videoOpen && stereoEnabled && active && depthMapsShown;
    if (active) {
        videoDepthProcessor.reset();
        awaitedDepthGeneration = 0;
        if (depthShown) {
            resetVideoDepthQueues(false, false);
            noteSeekRequested();
            videoPlayer.requestSeek(scrub, seconds);
            return;
        }
        releaseVideoDepthTexture(renderer);
        if (validCurrent()) renderer.stereoFormat = mediaList[currentIndex].stereoFormat;
        const int mode = selectedDisplayMode >= 4 && selectedDisplayMode <= 8 ? selectedDisplayMode : 0;
        renderMode = mode;
        renderer.outputMode = mode;
        updateContentLayout(renderer);
    }
    resetVideoDepthQueues(false, true);
    displayedVideoFrame.reset();
    noteSeekRequested();
    videoPlayer.requestSeek(scrub, seconds);
}

void resetVideoDepthQueues(bool holdAudio, bool dropDepthTexture)
{
    resetVideoPacing();
    clearVideoDepthMaps();
    videoGeneration = videoPlayer.frameGeneration();
    if (dropDepthTexture && videoDepthProcessor.isActive()) {
        releaseVideoDepthTexture(renderer);
        depthMapsShown = false;
        videoDepthToken = 0;
        lastDepthMapGeneration = awaitedDepthGeneration = 0;
        if (validCurrent()) renderer.stereoFormat = mediaList[currentIndex].stereoFormat;
    }
    if (holdAudio && videoPlayer.isOpen()) videoPlayer.holdAudio(true);
}
