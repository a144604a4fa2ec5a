// The main view's mouse buttons, motion, wheel and dropped files.
#include "app/app_state.h"
#include "app/dispatch_rules.h"
#include "app/event_handlers.h"
#include "app/fullscreen.h"
#include "app/media_list.h"
#include "app/navigation.h"
#include "app/settings_file.h"
#include "app/state_helpers.h"
#include "app/window_state.h"
#include "common/session_log.h"
#include "depth/image_prefetch.h"
#include "layout/controls.h"
#include "layout/option_entries.h"
#include "layout/options_menu_layout.h"
#include "player/video_player.h"
#include "render/renderer.h"
#include "ui/pointer.h"
#include "ui/ui_services.h"
#include "ui/video_bar.h"
#include "ui/video_bar_rules.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_mouse.h>

#include <optional>
#include <string>

namespace {

// How far before the press a seek-bar drag counts from, so that the first
// scrub is not taken for a still press.
constexpr double seekDragLead = scrubInterval;

bool isPressable(const UiControl& control)
{
    return control.hoverState == 2 && control.visible;
}

void runAction(const std::function<void()>& action)
{
    if (action) action();
}

bool currentItemIsAudioFile()
{
    return currentIndex >= 0 && currentIndex < static_cast<int>(mediaList.size()) &&
           isAudioFile(mediaList[currentIndex].path);
}

// The track buttons show their choice as the info line; the old line goes.
void clearInfoMessageText()
{
    renderer.infoLine.clear();
}

bool isDeferredExportOrOpen(int id)
{
    return id == IdBatch || id == IdSave || id == IdOpen || id == IdDisc;
}

// While a photo depth conversion or a pre-load runs only stepping and
// closing respond. A running slideshow converts and pre-loads its next
// pictures nearly all the time, so then the controls that stop it or leave
// it for a dialog or an export respond too: Play and Minimize at once, the
// dialogs and the export from the next frame's deferred task.
bool respondsWhileWorking(int id)
{
    if (id == IdBack || id == IdForward || id == IdClose) return true;
    return slideshowRunning && (id == IdPlay || id == IdMinimize || isDeferredExportOrOpen(id));
}

// A press on a button. During a slideshow most buttons first stop it (leaving
// the internal flat view); the ones that open dialogs or export wait for the
// next frame.
void pressButton(const UiControl& control)
{
    const int id = control.id;
    const std::function<void()> action = control.action;  // the action may change the controls
    if (!slideshowRunning) {
        runAction(action);
        return;
    }
    if (id == IdBack || id == IdForward || id == IdMinimize || id == IdPlay) {
        runAction(action);
    } else if (id == IdStereo3D) {
        const bool flatView = renderMode == Output2DView;
        toggleSlideshow(false);
        if (flatView) {
            selectedDisplayMode = modeBefore2DView;
        } else {
            runAction(action);
        }
    } else {
        if (renderMode == Output2DView) selectedDisplayMode = modeBefore2DView;
        toggleSlideshow(false);
        if (isDeferredExportOrOpen(id)) {
            if (prefetchRunning) finishImagePrefetch(false);
            if (action) deferredTasks.push_back(action);
        } else {
            runAction(action);
        }
    }
}

// A press on a slider: it becomes the dragged control; a press on the track
// moves the knob under the pointer at once.
void pressSlider(UiControl& control, float f, double now)
{
    activeControl = &control;
    const bool seekBar = control.id == IdVideoSeek;
    if (seekBar && videoOpen) {
        seekDragActive = true;
        seekDragWasPlaying = videoPlayer.isPlaying();
        seekDragStartTime = now - seekDragLead;
        // The first drag step (the press itself when it lands on the track)
        // scrubs at once; later ones wait for the scrub interval.
        lastScrubAt = videoBarClock() - seekDragLead;
        if (!currentItemIsAudioFile()) videoPlayer.setPlaying(false);
    }
    if (!isMouseOverSlider(control, f, 1.0f)) return;
    const float scale = renderer.displayScale;
    const float trackLength = f * control.sliderLength * scale;
    const ControlLayout layout = control.placement ? control.placement() : ControlLayout{};
    const float trackCentre = layout.offsetX * f * scale + layout.anchorX * renderer.windowPixelSize.x;
    double p = sliderPressFraction(renderer.mousePosition.x, trackCentre, trackLength);
    if (seekBar && !videoPlayer.isDisc() && videoPlayer.hasChapters()) p = snapSeekToChapter(p);
    control.knobOffset = static_cast<float>((p - 0.5) * control.sliderLength);
    runAction(control.action);
}

bool isDeferredOption(const std::string& title)
{
    return title == "Depth Conversion" || title == "Upscale Resolution" || title == "Sort Order";
}

// A click in the open options menu chooses the item under the pointer; the
// deferred options take effect when the menu closes. An index that names none
// of the entry's items (a hover left from an earlier layout, or a line without
// items past its one index) is logged and changes nothing.
void clickOptionsMenu()
{
    for (size_t e = 0; e < optionEntries.size(); ++e) {
        if (!optionEntries[e].laidOut || optionEntries[e].readOnly) continue;
        const std::string title = optionEntries[e].title;
        const int hovered = optionHover[title];
        if (hovered < 0) continue;
        const std::optional<int> item = clickedOptionIndex(optionEntries[e], hovered);
        if (!item) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Ignored option index %d for \"%s\"", hovered, title.c_str());
            continue;
        }
        if (isDeferredOption(title)) {
            if (!deferredOptionStart.contains(title)) deferredOptionStart[title] = optionSelection[title];
            optionSelection[title] = *item;
            continue;
        }
        optionSelection[title] = *item;
        if (auto it = menuCallback.find(title); it != menuCallback.end() && it->second) it->second(*item);
    }
}

}  // namespace

void handleLeftPress(const SDL_MouseButtonEvent& button)
{
    const bool menuOpenAtPress = renderer.optionsOpen;
    const double now = dispatchNow();
    takeMousePosition(button.x, button.y);
    touchIdleTimer();
    refreshControls();
    pressConsumed = controlHovered || renderer.optionsOpen;
    const float f = sbsInterfaceFactor();
    leftButtonHeld = true;

    bool refreshAfterLoop = false;
    for (size_t i = 0; i < controlList.size(); ++i) {
        if (!isPressable(controlList[i])) continue;
        statusMessageVisible = false;
        infoMessageVisible = false;
        infoFade = 0;
        const int id = controlList[i].id;
        const bool working = depthConversionBusy || prefetchRunning;
        if (working && !respondsWhileWorking(id)) continue;
        if (controlList[i].kind == ControlButton) {
            pressButton(controlList[i]);
            if (id == IdOptions || id == IdSettings) refreshAfterLoop = true;
            if (id == IdVideoAudio || id == IdVideoCaption) {
                clearInfoMessageText();
                touchIdleTimer();
                refreshControls();
            }
        } else {
            pressSlider(controlList[i], f, now);
        }
    }
    if (refreshAfterLoop) refreshControls();
    if (activeControl) SDL_CaptureMouse(true);

    if (menuOpenAtPress && renderer.optionsOpen) {
        clickOptionsMenu();
        return;
    }
    updateCursorVisibility(true);
    if (!controlHovered && !depthConversionBusy) panDragActive = true;
}

void handleLeftRelease(const SDL_MouseButtonEvent& button)
{
    endSliderDrag(true);
    takeMousePosition(button.x, button.y);
    touchIdleTimer();
    refreshControls();
    const double now = dispatchNow();
    if (pressConsumed) {
        lastLeftReleaseTime = 0;
        pressConsumed = false;
        return;
    }
    if (releaseTogglesMaximize(controlHovered, renderer.optionsOpen, isFullscreen, now, lastLeftReleaseTime)) {
        setWindowMaximized(!windowMaximized);
    }
    lastLeftReleaseTime = now;  // so that a third quick release toggles again
}

void handleRightPress(const SDL_MouseButtonEvent& button)
{
    takeMousePosition(button.x, button.y);
    touchIdleTimer();
    refreshControls();
    if (depthConversionBusy) return;
    for (UiControl& control : controlList) {
        if (!isPressable(control)) continue;
        if (!videoOpen && control.kind == ControlSlider && control.resetOnRightClick) {
            activeControl = &control;
            control.knobOffset = 0;
            runAction(control.action);
            activeControl = nullptr;
            saveSettings();
            return;
        }
        if (!videoOpen) continue;
        if (control.id == IdVideoAudio) {
            videoPlayer.selectFirstAudioTrack();
        } else if (control.id == IdVideoCaption) {
            videoPlayer.disableCaptions();
        } else if (control.id == IdVideoVolume) {
            videoVolume = 1.0;
            control.knobOffset = 0.5f * control.sliderLength;
            videoPlayer.setVolume(1.0);
        } else {
            continue;
        }
        clearInfoMessageText();
        refreshControls();
        return;
    }
}

void handleOtherButtonPress(const SDL_MouseButtonEvent& button)
{
    if (button.button == SDL_BUTTON_X1) stepForward(true);
    if (button.button == SDL_BUTTON_X2) stepBack(true);
}

void handleMotion(const SDL_MouseMotionEvent& motion)
{
    if (--motionSkipCount < -100) motionSkipCount = 0;
    updateCursorVisibility(true);
    takeMousePosition(motion.x, motion.y);
    panDragDelta[0] += motion.xrel * windowPixelRatio;
    panDragDelta[1] += motion.yrel * windowPixelRatio;
    touchIdleTimer();
    if (!pointerMoved) {
        pointerMoved = true;
        resetControlHover(false, false);
    } else {
        refreshControls();
    }
    UiControl* dragged = activeControl;
    if (!dragged) return;
    if (!leftButtonHeld) {
        endSliderDrag(true);
        refreshControls();
        return;
    }
    dragged->knobOffset = draggedKnobOffset(dragged->knobOffset, motion.xrel, renderer.displayScale,
                                            windowPixelRatio, sbsInterfaceFactor(), dragged->sliderLength);
    dragged->knobOffset2 = 0;
    runAction(dragged->action);
}

void handleWheel(const SDL_MouseWheelEvent& wheel)
{
    const double amount = wheelAmount(wheel.y, wheel.direction);
    if (!renderer.optionsOpen) {
        // Whole notches are taken by the frame loop; a touchpad's fractions
        // stay here until they add up to one.
        zoomNotches += amount;
    } else {
        scrollMenu(static_cast<float>(-64.0 * amount * renderer.displayScale));
        refreshControls();
    }
    touchIdleTimer();
}

void handleDropFile(const SDL_DropEvent& drop)
{
    const std::string path = drop.data ? drop.data : "";
    if (!isImageFile(path) && !isVideoOrAudioFile(path)) return;
    SessionLog::write("INFO", "media_selection_queued", "source=drop count=1");
    float x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    mouseOutsideWindow = false;
    takeMousePosition(x, y);
    touchIdleTimer();
    updateCursorVisibility(true);
    queueMediaSelection({path});
}
