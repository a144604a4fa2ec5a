#include "app/navigation.h"

#include "app/app_state.h"
#include "app/load_item.h"
#include "app/media_list.h"
#include "app/settings_file.h"
#include "app/state_helpers.h"
#include "common/media_types.h"
#include "depth/depth_services.h"
#include "depth/image_prefetch.h"
#include "disc/disc_title_menu.h"
#include "layout/controls.h"
#include "player/video_player.h"
#include "render/content_layout.h"
#include "render/image_loader.h"
#include "render/renderer.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

double nowSeconds()
{
    return SDL_GetTicks() / 1000.0;
}

bool validIndex(int i)
{
    return i >= 0 && i < static_cast<int>(mediaList.size());
}

bool isFlatPicture(const MediaItem& item)
{
    return item.stereoFormat == 0 && mediaKindOf(item.path) == MediaKind::Image;
}

// Frees the picture the pre-load made for an item that is about to be converted.
void dropPreloadedSurface(MediaItem& item)
{
    if (item.preloadedSurface) SDL_DestroySurface(item.preloadedSurface);
    item.preloadedSurface = nullptr;
}

// The picture the pre-load made for an item that is about to be converted,
// taken from the item: the conversion starts from it instead of decoding the
// file again.
SharedPicture takePreloadedSurface(MediaItem& item)
{
    SharedPicture picture = item.preloadedSurface ? makeSharedSurface(item.preloadedSurface) : nullptr;
    item.preloadedSurface = nullptr;
    return picture;
}

// The conversion of a flat picture that was just made current; when it
// cannot start, the picture is shown as it is rather than not at all.
void convertOrShow(int index, SharedPicture preloaded)
{
    if (requestDepthConversion(index, false, nullptr, std::move(preloaded)) == 0) return;
    stepConversionCount = 0;
    loadCurrentItem();
    itemChangePending = false;
}

void directFlatStep(int target)
{
    const double now = nowSeconds();
    stepPreviewTime = now;
    renderer.pan = {0, 0};
    lastItemChangeTime = now;
    currentIndex = target;
    loadCurrentItem();
}

// A step while a photo conversion runs: the first press is absorbed, a later
// one cancels the conversion and switches to flat steps. True when the step
// is to go on as a direct flat step.
bool skipConversionForStep()
{
    stepConversionCount += 1;
    if (stepConversionCount == 1) return false;
    cancelDepthConversion();
    restore3DAfterStep = true;
    step2DPreview = true;
    set3DEnabled(false);
    return true;
}

void step(int direction, bool fromKey)
{
    if (discTitleMenu.isReady()) {
        discTitleMenu.changePage(direction);
        return;
    }
    if (liveSourceActive) return;
    if (fromKey && videoOpen) {
        if (videoPlayer.isOpen()) seekVideo(false, videoPlayer.position() + 15.0 * direction);
        return;
    }
    if (mediaList.empty()) return;
    const int sameKind = direction > 0 ? nextIndexOfSameKind() : previousIndexOfSameKind();
    if (jumpToIndex(sameKind)) return;

    if (!step2DPreview) {
        if (depthConversionBusy) {
            if (!skipConversionForStep()) return;
        } else {
            const double now = nowSeconds();
            if (applyFormatRequested || pendingJumpIndex >= 0 || uiBusy || renderer.loading ||
                stepGuardHolds(lastItemChangeTime, now, stereoEnabled)) {
                return;
            }
            stopSlideshowRestoringMode();
            navigationDirection = direction;
            const int t = direction > 0 ? nextIndexOfSameKind() : previousIndexOfSameKind();
            if (t == currentIndex) return;
            // A pre-load of another item (the user turned round) does not
            // hold the step up: the target is decoded when the step is served.
            if (!prefetchRunning || prefetchJob.index != t) {
                itemChangePending = true;
                if (stereoEnabled && validIndex(t) && isFlatPicture(mediaList[t])) {
                    currentIndex = t;
                    lastItemChangeTime = now;
                    SharedPicture preloaded = takePreloadedSurface(mediaList[t]);
                    stepConversionCount = 1;
                    convertOrShow(t, std::move(preloaded));
                } else {
                    (direction > 0 ? renderer.stepForwardPending : renderer.stepBackPending) = true;
                    stepRequested = true;
                }
            } else {
                pendingJumpIndex = t;
            }
            return;
        }
    }
    directFlatStep(direction > 0 ? nextIndexOfSameKind() : previousIndexOfSameKind());
}

// Picks the slideshow's next item, drawn one step ahead.
int takeSlideshowPick()
{
    const int t = nextRandomPick >= 0 ? nextRandomPick : randomSlideshowIndex();
    nextRandomPick = randomSlideshowIndex();
    return t;
}

int displayModePosition(int mode)
{
    const auto* it = std::find(std::begin(displayModeTable), std::end(displayModeTable), mode);
    return it == std::end(displayModeTable) ? -1 : static_cast<int>(it - std::begin(displayModeTable));
}

}  // namespace

int indexOfSameKind(const std::vector<MediaItem>& items, int current, int direction)
{
    const int count = static_cast<int>(items.size());
    if (count == 0 || current < 0 || current >= count) return -1;
    const MediaKind kind = mediaKindOf(items[current].path);
    for (int i = 1; i <= count; ++i) {
        const int candidate = direction > 0 ? (current + i) % count : (count + current - i) % count;
        if (mediaKindOf(items[candidate].path) == kind) return candidate;
    }
    return current;
}

int nextIndexOfSameKind()
{
    return indexOfSameKind(mediaList, currentIndex, +1);
}

int previousIndexOfSameKind()
{
    return indexOfSameKind(mediaList, currentIndex, -1);
}

double stepGuardSeconds(bool stereoOn)
{
    return stereoOn ? 0.25 : 0.125;
}

bool stepGuardHolds(double lastChange, double now, bool stereoOn)
{
    return lastChange > 0 && now - lastChange < stepGuardSeconds(stereoOn);
}

void stepBack(bool fromKey)
{
    step(-1, fromKey);
}

void stepForward(bool fromKey)
{
    step(+1, fromKey);
}

bool jumpToIndex(int index)
{
    if (!videoOpen || index < 0 || index == currentIndex || !validIndex(index) ||
        mediaKindOf(mediaList[index].path) != MediaKind::Video) {
        return false;
    }
    if (uiBusy) return true;
    stopSlideshowRestoringMode();
    renderer.pan = {0, 0};
    currentIndex = index;
    stepRequested = false;
    renderer.stepBackPending = renderer.stepForwardPending = renderer.jumpPending = false;
    itemChangePending = false;
    lastItemChangeTime = nowSeconds();
    loadCurrentItem();
    return true;
}

int randomSlideshowIndex()
{
    const int count = static_cast<int>(mediaList.size());
    if (count == 0) return -1;
    // The distribution's range follows the list as it is now, whatever size
    // the last scan left it with.
    randomIndex.param(std::uniform_int_distribution<int>::param_type(0, count - 1));
    int r = 0;
    for (int draw = 1; draw <= 64; ++draw) {
        r = randomIndex(randomEngine);
        const MediaItem& item = mediaList[r];
        const bool stillPicture = !isAudioFile(item.path) && !isVideoFile(item.path) && isImageFile(item.path);
        const bool format = item.stereoFormat == 0 || item.stereoFormat == 2 || item.stereoFormat == 11;
        if (r != currentIndex && r != nextRandomPick && format && stillPicture) break;
    }
    return r;
}

void slideshowStep()
{
    if (mediaList.empty()) return;
    bool direct = step2DPreview;
    if (!direct && depthConversionBusy) {
        if (!skipConversionForStep()) return;
        direct = true;
    }
    if (direct) {
        const int t = takeSlideshowPick();
        if (validIndex(t)) directFlatStep(t);
        return;
    }
    const double now = nowSeconds();
    if (uiBusy || renderer.loading || stepGuardHolds(lastItemChangeTime, now, stereoEnabled)) return;
    const int t = takeSlideshowPick();
    if (!validIndex(t)) return;
    navigationDirection = 0;
    MediaItem& item = mediaList[t];
    // While the depth model is known to be missing, a try would only fail
    // again: the slideshow goes on with the picture flat.
    if ((stereoEnabled || selectedDisplayMode == 14) && isFlatPicture(item) && !photoDepthModelKnownMissing()) {
        currentIndex = t;
        lastItemChangeTime = now;
        SharedPicture preloaded = takePreloadedSurface(item);
        stepConversionCount = 1;
        convertOrShow(t, std::move(preloaded));
    } else {
        pickedIndex = t;
        renderer.jumpPending = true;
        stepRequested = true;
    }
}

void toggleSlideshow(bool on)
{
    slideshowRunning = on;
    if (UiControl* play = findControl(controlList, IdPlay)) play->icon = on ? 36 : 35;
    zoomTarget = 1;
    if (on) {
        transitionProgress = 0;
        navigationDirection = 0;
        nextRandomPick = randomSlideshowIndex();
    } else {
        navigationDirection = 1;
        nextRandomPick = -1;
        transitionProgress = 1;
    }
    lastSlideshowStep = nowSeconds();
    if (prefetchRunning) finishImagePrefetch(true);
    if (mediaList.empty() || !validIndex(currentIndex)) return;

    MediaItem& current = mediaList[currentIndex];
    if (on) {
        if (!depthConversionBusy && current.stereoFormat == 0) {
            requestDepthConversion(currentIndex, false, nullptr);
        } else {
            contentFade = 0;
        }
        const int b = renderer.stereoFormat;
        if (b == 0 || (b == 2 && !stereoEnabled) || selectedDisplayMode == 1) {
            setDisplayMode(14, false);
            set3DEnabled(true);
            applySourceFormat(b);
        }
    } else if (renderMode == 14) {
        if (modeBefore2DView == 1) {
            current.loadPath = current.path;
            current.stereoFormat = 0;
            current.convertedPicture.reset();
            dropPreloadedSurface(current);
            loadCurrentItem();
        }
        MediaItem& shown = mediaList[currentIndex];
        renderMode = 1;
        renderer.outputMode = 1;
        updateContentLayout(renderer);
        set3DEnabled(false);
        setDisplayMode(modeBefore2DView, false);
        applySourceFormat(shown.stereoFormat);
    }
    update3DToggleControl();
}

void stopSlideshowRestoringMode()
{
    if (!slideshowRunning) return;
    if (selectedDisplayMode == 14) selectedDisplayMode = modeBefore2DView;
    toggleSlideshow(false);
}

void startNeighbourPreload(int index)
{
    const int n = nextIndexOfSameKind();
    const int p = previousIndexOfSameKind();
    const int defaultTarget = navigationDirection > 0 ? n : navigationDirection < 0 ? p : -1;
    if (prefetchRunning || !prefetchAvailable()) return;
    std::function<SDL_Surface*(SDL_Surface*)> prepare;
    if (enlargementAwaited()) {
        // The shown picture first: its super-resolved copy replaces it.
        index = currentIndex;
        const int format = pictureFormatOf(mediaList[index]);
        prepare = [format, resolution = upscaleResolutionText](SDL_Surface* picture) {
            return enlargePictureForShow(picture, format, resolution);
        };
    } else {
        if (index < 0) index = defaultTarget;
        if (!validIndex(index) || index == currentIndex) return;
        const MediaItem& item = mediaList[index];
        // A converted picture still waiting for its file is shown from memory.
        if (item.preloadedSurface || item.convertedPicture || mediaKindOf(item.path) != MediaKind::Image) return;
        // The neighbour arrives at the resolution it is shown with, so
        // stepping to it costs no GPU resampling at the moment of the step.
        const int format = pictureFormatOf(item);
        // A flat neighbour may be converted when it is reached (or in the
        // background), from its decode: an upscale keeps it along.
        const bool keepSource = format == 0;
        prepare = [format, keepSource, resolution = upscaleResolutionText](SDL_Surface* picture) {
            return preparePictureForShow(picture, format, resolution, keepSource);
        };
    }
    if (!preconvertPending) preconvertIndex = -1;
    prefetchRunning.exchange(true);
    if (!startPrefetchThread(mediaList[index].loadPath, index, std::move(prepare))) finishImagePrefetch(false);
}

void clearConversionSkipState()
{
    stepConversionCount = 0;
    step2DPreview = false;
    restore3DAfterStep = false;
    stepPreviewTime = 0;
}

void applyViewKey(int kind)
{
    clearConversionSkipState();
    stopSlideshowRestoringMode();
    const int d = displayModePosition(1);
    int m = selectedDisplayMode;
    if (kind == 0) {
        if (m != 1 || stereoEnabled || depthConversionBusy) selectDisplayModeAt(d);
        optionSelection["3D Mode"] = d;
    } else {
        if (m == 1 || m == 14) m = lastThreeDMode;
        if (kind == 2) {
            if (depthConversionBusy) selectDisplayModeAt(d);
            if (liveSourceActive && videoDepthProcessor.isActive()) stopVideoDepth(true, true);
            set3DEnabled(false);
        }
        setDisplayMode(m, true);
        const int position = displayModePosition(m);
        if (position >= 0) optionSelection["3D Mode"] = position;
        if (kind == 3 && !stereoEnabled) {
            if (!mediaList.empty() || liveSourceActive) {
                toggle3D();
            } else {
                set3DEnabled(true);
            }
        }
    }
    layoutOptionsMenu(renderer);
    close3DSettingsPanel();
    refreshControls();
    saveSettings();
}

void applyViewKeyIfIdle(int kind)
{
    if (uiBusy || renderer.loading) return;
    applyViewKey(kind);
}

void stereoSwitchAction()
{
    if (selectedDisplayMode != OutputDisabled) {
        toggle3D();
        return;
    }
    // What would stop the toggle stops the mode change too.
    if (discTitleMenu.isReady() || depthConversionBusy) return;
    applyViewKeyIfIdle(3);
}
