// The controls kept in step with the application: output-mode switching,
// the 3D toggle and settings panel, the options-menu toggle, the relayout
// after a resize and the refresh of every control.
#include "ui/controls_state.h"

#include "depth/depth_services.h"
#include "disc/disc_title_menu.h"
#include "layout/control_placement.h"
#include "layout/controls.h"
#include "layout/theme.h"
#include "player/video_player.h"
#include "render/content_layout.h"
#include "render/native_display.h"
#include "render/renderer.h"
#include "render/text_texture.h"
#include "render/ui_fonts.h"
#include "ui/app_hooks.h"
#include "ui/control_info_text.h"
#include "ui/control_visibility.h"
#include "ui/gpu_pack_install.h"
#include "ui/menu_actions.h"
#include "ui/options_menu.h"
#include "ui/pointer.h"
#include "ui/render_mode_choice.h"
#include "ui/ui_globals.h"
#include "ui/ui_services.h"
#include "ui/video_bar.h"

#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <algorithm>
#include <cmath>

bool settingsPanelOpen = false;

namespace {

double nowSeconds()
{
    return SDL_GetTicks() / 1000.0;
}

// The control with this id; null when the list has none (only a list without
// the control, which the program's own never is).
UiControl* controlWithId(int id)
{
    // The id is compared again so that a caller gets null rather than some other control, whose
    // icon and tooltip it would then overwrite.
    UiControl* c = findControl(controlList, id);
    return c && c->id == id ? c : nullptr;
}

bool validCurrentIndex()
{
    return currentIndex >= 0 && currentIndex < static_cast<int>(mediaList.size());
}

bool windowIsFullscreen()
{
    return renderer.window && (SDL_GetWindowFlags(renderer.window) & SDL_WINDOW_FULLSCREEN) != 0;
}

// Control 19 shows the panel's state: the close glyph while it is open. The
// video bar gives way to the open panel.
void showSettingsPanelState()
{
    if (UiControl* c = controlWithId(IdSettings)) {
        c->icon = settingsPanelOpen ? 15 : 19;
        c->tooltip = settingsPanelOpen ? "Close 3D Settings" : "Open 3D Settings";
    }
    // Closing the panel brings the bar back only if the options menu is closed too; an open panel
    // hides it in either case.
    if (videoOpen) showVideoControls(settingsPanelOpen ? false : !renderer.optionsOpen);
}

// Keeps the application's mode and the renderer's equal, then recomputes the content layout for
// the new mode. applySourceFormat uses it for modes other than OutputLightField, which goes
// through setRenderMode.
void setRawRenderMode(int mode)
{
    renderMode = mode;
    renderer.outputMode = mode;
    updateContentLayout(renderer);
}

// The tooltips and icons that follow the application's state.
void updateStateTooltip(UiControl& c)
{
    switch (c.id) {
    case IdTrackSelection: c.tooltip = discTitleMenu.isOpen() ? "Return to Movie" : "Track Selection"; break;
    case IdBack: c.tooltip = discTitleMenu.isOpen() ? "Previous Page" : "Previous Image"; break;
    case IdForward: c.tooltip = discTitleMenu.isOpen() ? "Next Page" : "Next Image"; break;
    case IdHelp: c.tooltip = tooltipsShown ? "Hide Tooltips" : "Show Tooltips"; break;
    case IdPlay:
        if (videoOpen) {
            const bool playing = videoPlayer.isPlaying();
            // The icon number is derived from the control's id: IdPlay itself while paused, IdPlay
            // + 1 while playing. The slideshow branch below uses the same pair.
            c.icon = IdPlay + (playing ? 1 : 0);
            c.tooltip = playing ? "Pause Media" : "Play Media";
        } else {
            c.icon = IdPlay + (slideshowRunning ? 1 : 0);
            c.tooltip = slideshowRunning ? "Stop Slideshow" : "Start Slideshow";
        }
        break;
    default: break;
    }
}

std::string infoFontSafe(const std::string& label)
{
    GlyphTest hasGlyph;
    // The test is set only with a font, so the lambda is not called with a null infoFont; an empty
    // test makes glyphSafeText return the label as it is.
    if (infoFont) hasGlyph = [](uint32_t cp) { return TTF_FontHasGlyph(infoFont, cp); };
    return glyphSafeText(label, hasGlyph);
}

// The info line's text for a hovered control whose tooltip is not yet shown.
std::string hoveredInfoText(const UiControl& c, float horizontalFactor)
{
    std::string text = c.tooltip;
    if (videoOpen && c.id == IdVideoAudio) text += " : " + infoFontSafe(videoPlayer.audioTrackLabel());
    if (videoOpen && c.id == IdVideoCaption) text += " : " + infoFontSafe(videoPlayer.captionTrackLabel());
    // The step buttons show the current item's title in place of their tooltip, except in the
    // title menu, where they turn pages.
    if ((c.id == IdBack || c.id == IdForward) && !discTitleMenu.isOpen() && validCurrentIndex()) {
        const float u = renderer.displayScale;
        // Leaves a margin of 128 units. A window 1920 pixels wide at scale 1 gives 1792 with
        // factor 1, but 960 - 128 = 832 with factor 2. A very narrow window gives 0, not a
        // negative width.
        const float width = std::max(0.0f, renderer.windowPixelSize.x / horizontalFactor - 128 * u);
        text = formatMediaTitle(mediaList[currentIndex], infoFont, renderer.contentSize.x, renderer.contentSize.y,
                                width);
    }
    if (c.kind == ControlSlider) {
        // The seek slider has its own text while the player is open; otherwise it falls back to
        // the percent text of the other sliders.
        if (c.id == IdVideoSeek && videoOpen && videoPlayer.isOpen()) {
            text = seekInfoText(c);
        } else {
            text = sliderInfoText(c.tooltip, c.knobOffset, c.sliderLength);
        }
    }
    return text;
}

void keepInfoLineShown(double now)
{
    infoMessageVisible = true;
    infoFadeTarget = 1.0f;
    infoMessageTime = now;
}

// Clears the current fade as well as its target, so the line goes at once instead of fading out.
void hideInfoLine()
{
    infoMessageVisible = false;
    infoFade = 0;
    infoFadeTarget = 0;
}

// A hovered control shows its tooltip (or what stands for it) in the info line.
void showHoveredInfo(const UiControl& c, float horizontalFactor, double now)
{
    // The help control is exempt from the tooltip switch, since its own tooltip tells how to turn
    // tooltips back on.
    if (!((tooltipsShown || c.id == IdHelp) && c.visible)) return;
    // A plain tooltip matches the line after the first pass and is left alone. A composed text
    // such as "Name : 50%" differs from the bare tooltip, so it is built again and follows a
    // moving slider.
    if (c.tooltip != renderer.infoLine) {
        renderer.infoLine = hoveredInfoText(c, horizontalFactor);
        // The texture already showing this text is not rendered again (a
        // slider's value or a title line is recomputed on every refresh).
        if (renderer.infoLine != lastInfoText) {
            renderTextTexture(renderer, renderer.infoLine, infoFont, &infoTexture, infoTextSize, "Info Texture");
        }
    }
    keepInfoLineShown(now);
}

// With no control under the pointer the info line shows the disc title under
// it, or nothing.
void showUnhoveredInfo(double now)
{
    if (!tooltipsShown || renderer.optionsOpen) {
        hideInfoLine();
        return;
    }
    const std::string text = discTitleMenu.hoveredTitleText();
    if (text.empty()) {
        hideInfoLine();
    } else if (text == renderer.infoLine && infoMessageVisible) {
        keepInfoLineShown(now);
    } else {
        showInfoMessage(text);
        keepInfoLineShown(now);
    }
}

}  // namespace

ControlStateSnapshot takeControlStateSnapshot()
{
    ControlStateSnapshot s;
    s.mediaCount = static_cast<int>(mediaList.size());
    s.currentValid = validCurrentIndex();
    // With an index outside the list, the format stays 0 and the image flag false, and mediaList
    // is not read.
    if (s.currentValid) {
        s.currentFormat = mediaList[currentIndex].stereoFormat;
        s.currentIsImage = isImageFile(mediaList[currentIndex].path);
    }
    s.liveActive = liveSourceActive;
    s.browserStreamActive = liveIsBrowser;
    s.playerActive = videoOpen;
    // The player is asked only while a video is open, so the flag is false in every other state.
    s.audioOnly = videoOpen && videoPlayer.isAudioOnly();
    s.videoDepthOn = depthMapsShown;
    s.depthProcessorActive = videoDepthProcessor.isActive();
    s.firstFramePresented = firstFramePresented;
    s.loadingShown = depthConversionBusy;
    s.slideshowRunning = slideshowRunning;
    s.exportFormat = exportFormatId;
    // A frame pointer alone is not enough: it counts only while the player or a live source is
    // active.
    s.videoContentShown = displayedVideoFrame != nullptr && (videoOpen || liveSourceActive);
    s.contentFormat = renderer.stereoFormat;
    s.optionsOpen = renderer.optionsOpen;
    s.titleMenuOpen = discTitleMenu.isOpen();
    s.titleMenuMultiplePages = discTitleMenu.hasMultiplePages();
    // An installation counts as running as long as its thread pointer is set, even if the worker
    // has already finished its work.
    s.modelDownloadBusy = modelDownloadActive() || packInstallJob.thread != nullptr;
    s.stereoEnabled = stereoEnabled;
    s.renderMode = renderMode;
    s.displayMode = selectedDisplayMode;
    s.settingsPanelOpen = settingsPanelOpen;
    s.videoControlsShown = videoControlsShown;
    s.currentItemOpen = isCurrentItemOpenHook();
    return s;
}

void set3DEnabled(bool on)
{
    // Both flags are written first because update3DToggleControl reads stereoEnabled. Turning 3D
    // on does not open the panel; it only leaves an open one open.
    stereoEnabled = on;
    renderer.stereoEnabled = on;
    update3DToggleControl();
    settingsPanelOpen = settingsPanelOpen && on;
    showSettingsPanelState();
}

// Collects the current state for chooseRenderMode and carries out its answer. Output is reopened
// and 3D turned off before the mode is set, so the layout recomputed by setRawRenderMode already
// sees the final 3D flag.
void applySourceFormat(int stereoFormat)
{
    RenderModeInput in;
    in.displayMode = selectedDisplayMode;
    in.sourceFormat = stereoFormat;
    in.stereoEnabled = stereoEnabled;
    in.fullscreen = isFullscreen;
    // Until the start-up probe has run, Light Field output is not reopened.
    in.nativeOutputHeld = lenticularProbePending;
    in.liveActive = liveSourceActive;
    // Audio without a picture does not count as the player showing video.
    in.playerShowsVideo = videoOpen && !videoPlayer.isAudioOnly();
    const RenderModeChoice choice = chooseRenderMode(in);
    if (choice.reopenNativeOutput) closeNativeOutput(renderer, true);
    if (choice.turn3DOff) set3DEnabled(false);
    if (choice.renderMode == OutputLightField) {
        setRenderMode(OutputLightField);
    } else {
        setRawRenderMode(choice.renderMode);
    }
}

void syncFullscreenState()
{
    // Without a window the old flag is kept. It has to be current before the steps below, which
    // copy it to the renderer and feed it to chooseRenderMode.
    if (renderer.window) isFullscreen = windowIsFullscreen();
    updateFullscreenControl();
    // Zoom and pan are reset before the layout is computed, so the content starts unzoomed and
    // unshifted in the changed window.
    renderer.zoom = 1.0;
    renderer.pan = {0, 0};
    renderer.fullscreen = isFullscreen;
    renderer.maximized = windowMaximized;
    updateContentLayout(renderer);
    if (selectedDisplayMode == 6 || selectedDisplayMode == 7 || selectedDisplayMode == 8) {
        applySourceFormat(renderer.stereoFormat);
    }
}

void setDisplayMode(int mode, bool select)
{
    // Only modes listed in displayModeTable are remembered as the last 3D mode, and OutputDisabled
    // is left out even if the table holds it.
    if (mode != OutputDisabled && std::find(std::begin(displayModeTable), std::end(displayModeTable), mode) !=
                                      std::end(displayModeTable)) {
        lastThreeDMode = mode;
    }
    selectedDisplayMode = mode;
    if (select) modeBefore2DView = mode;
    // The window is asked directly here, because isFullscreen is only brought up to date by
    // syncFullscreenState.
    updateCursorVisibility(windowIsFullscreen());
    if (select && mode != OutputLightField) closeNativeOutput(renderer, false);
    update3DToggleControl();

    int format = 0;
    const bool depthMaps = depthMapsShown || videoDepthProcessor.isActive();
    // The format comes from the first source that applies: live source, then player, then the
    // picture on screen. Running depth maps turn the first two into format 2, whatever format the
    // source itself has.
    if (liveSourceActive) {
        format = depthMaps ? 2 : liveStereoFormat;
    } else if (mediaList.empty()) {
        // With nothing to show, the mode is only recorded; the render mode and layout stay as they
        // are.
        return;
    } else if (videoOpen) {
        format = depthMaps ? 2 : (validCurrentIndex() ? mediaList[currentIndex].stereoFormat : 0);
    } else {
        format = renderer.stereoFormat;
    }
    applySourceFormat(format);
    updateContentLayout(renderer);
    // Computed last, after the render mode and content layout have been updated.
    renderer.viewSize = computeViewAspect(renderer, renderer.windowPixelSize.x, renderer.windowPixelSize.y);
}

void toggleOptionsPanel()
{
    const bool wasOpen = renderer.optionsOpen;
    renderer.optionsOpen = !wasOpen;
    // The video bar hides while the menu is open.
    if (videoOpen) showVideoControls(wasOpen);
    if (UiControl* options = controlWithId(IdOptions)) options->icon = renderer.optionsOpen ? 15 : 18;
    // The menu and the 3D settings panel are never open together.
    if (renderer.optionsOpen) settingsPanelOpen = false;
    showSettingsPanelState();
    // Opening ends here; everything below runs only when the menu closes.
    if (renderer.optionsOpen) return;

    applyDeferredOptions();
    bool photoMessage = false;
    // A pending depth restart takes precedence over a cover conversion. With a video or live
    // source it shows its own message at once; for a picture the message also needs a requested
    // conversion.
    if (videoDepthRestartPending) {
        conversionRequested = true;
        if (videoOpen || liveSourceActive) {
            if (stereoEnabled) showHelpMessage("Loading Video Depth Model");
        } else {
            photoMessage = coverConversionRequested && stereoEnabled && !mediaList.empty();
        }
    } else if (coverConversionRequested) {
        conversionRequested = true;
        const bool picture = !videoOpen && !liveSourceActive && !mediaList.empty();
        const bool cover = videoOpen && videoPlayer.isAudioOnly() && audioCoverCopy != nullptr;
        // The conversion is requested even in 2D, but the message and loading indicator need 3D
        // and something to convert: a picture, or the cover of an audio-only item. With 3D on and
        // a picture shown, both appear.
        photoMessage = stereoEnabled && (picture || cover);
    }
    if (photoMessage) {
        showHelpMessage("Loading Depth Model, Please Wait");
        depthConversionBusy = true;  // the loading indicator until the conversion is under way
    }
    saveSettingsHook();
}

void toggle3DSettingsPanel()
{
    settingsPanelOpen = !settingsPanelOpen;
    showSettingsPanelState();
}

void update3DToggleControl()
{
    UiControl* c = controlWithId(IdStereo3D);
    if (!c) return;
    c->icon = stereoEnabled ? 27 : 28;
    c->tooltip = stereoEnabled ? "Revert to 2D" : "Switch to 3D";
    // These two lines override the icon chosen above, so they must come after it. The tooltip
    // keeps following the 3D flag: in Output2DView with 3D off, icon 27 goes with "Switch to 3D".
    if (selectedDisplayMode == Output2DView) c->icon = 27;
    if (selectedDisplayMode == OutputDisabled) c->icon = stereoEnabled ? 38 : 39;
}

void updateFullscreenControl()
{
    if (UiControl* c = controlWithId(IdFullscreen)) {
        c->icon = isFullscreen ? 9 : 8;
        c->tooltip = isFullscreen ? "Leave Fullscreen" : "Enter Fullscreen";
    }
}

void close3DSettingsPanel()
{
    settingsPanelOpen = false;
    if (UiControl* c = controlWithId(IdSettings)) {
        c->icon = 19;
        c->tooltip = "Open 3D Settings";
    }
    if (videoOpen) showVideoControls(!renderer.optionsOpen);
}

void relayoutUi()
{
    // A scale that is not positive is replaced by 1 to avoid dividing by zero. At scale 2, a width
    // of 3840 pixels gives the size class 1920 units.
    const float scale = renderer.displayScale > 0 ? renderer.displayScale : 1.0f;
    setUiSizeClass(renderer.windowPixelSize.x / scale, renderer.windowPixelSize.y / scale);
    // The fonts are loaded before the menu and help textures, which are rendered with them.
    loadUiFonts(renderer);
    // The menu's atlas is not emptied: it is drawn, rectangles with their
    // pixels, until the one for the new fonts is complete and uploaded (or
    // for good, when the menu font could not be opened).
    renderMenuTextures(renderer);
    layoutOptionsMenu(renderer);
    // The placements read the size class on every call; the sliders' track
    // sizes are set here.
    applyControlMetrics(controlList, uiSizeClass());
    // The help message on screen keeps its text at the new size.
    renderTextTexture(renderer, lastHelpText, helpFont, &helpTexture, helpTextSize, "Help Texture");
}

void refreshControls()
{
    // Returns before controlHovered is reset, so the controls keep their last state under the
    // guide.
    if (guideOverlayOpen) return;
    controlHovered = false;
    // The factor 2 goes to the hit tests and halves the width available for a title in the info
    // line.
    const float s = selectedDisplayMode == OutputSbsFull && isFullscreen ? 2.0f : 1.0f;
    // Taken once before the loop, so every control is judged by the same state.
    const ControlStateSnapshot state = takeControlStateSnapshot();
    // A motion time of zero or less means the controls are hidden.
    const bool controlsShown = lastMouseMotionTime > 0;
    const float u = renderer.displayScale;
    const float W = renderer.windowPixelSize.x, H = renderer.windowPixelSize.y;
    const float px = renderer.mousePosition.x, py = renderer.mousePosition.y;
    const double now = nowSeconds();

    for (UiControl& c : controlList) {
        // Must come before the hover code, which copies the tooltip into the info line.
        updateStateTooltip(c);
        const bool rule = controlRule(c.id, state);
        const ControlLayout layout = c.placement ? c.placement() : ControlLayout{};
        const bool dragged = &c == activeControl;
        bool hovered = false;
        if (controlHit(layout, W, H, u, px, py, s)) {
            if (c.id == IdBatch) c.tooltip = "Batch Convert to " + exportFormatLabel();
            c.hoverState = 1;
            c.visible = rule || c.id == IdLoading;
            // controlHit covers the control's area and gives hover state 1; state 2 also needs the
            // pointer on the control itself, or a drag. A dragged slider therefore stays hovered
            // when the pointer slips off its knob.
            const bool over = pointerOverControl(layout, c.knobOffset, c.knobOffset2, W, H, u, px, py, s) ||
                              isMouseOverSlider(c, s, 1.0f);
            hovered = (over && c.visible) || dragged;
        } else if (dragged) {
            // A drag that has left the area keeps the control visible. hovered stays false, so the
            // info line is not rebuilt, but controlHovered stops showUnhoveredInfo from replacing
            // it.
            c.visible = true;
            c.hoverState = 2;
            controlHovered = true;
        } else {
            if (c.id != IdLoading) c.hoverState = 0;
            c.visible = visibleAwayFromPointer(c.id, c.kind, controlsShown, state);
        }
        if (hovered && c.id != IdLoading) {
            c.hoverState = 2;
            controlHovered = true;
            showHoveredInfo(c, s, now);
        }
    }
    // Waits for the end of the loop, since a later control may still turn out to be hovered.
    if (!controlHovered) showUnhoveredInfo(now);
    if (renderer.optionsOpen) updateMenuHover();
}
