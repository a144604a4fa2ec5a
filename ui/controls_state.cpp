// The controls kept in step with the application: output-mode switching,
// the 3D toggle and settings panel, the options-menu toggle, the relayout
// after a resize and the per-frame refresh of every control.
#include "ui/controls_state.h"

#include "app/app_state.h"
#include "app/settings_file.h"
#include "player/video_player.h"
#include "render/content_layout.h"
#include "render/native_display.h"
#include "render/renderer.h"
#include "ui/control_placement.h"
#include "ui/controls.h"
#include "ui/option_entries.h"
#include "ui/render_mode_choice.h"
#include "ui/theme.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>

#include <algorithm>

void set3DEnabled(bool on)
{
    stereoEnabled = on;
    renderer.stereoEnabled = on;
}

void applySourceFormat(int stereoFormat)
{
    RenderModeInput in;
    in.displayMode = selectedDisplayMode;
    in.sourceFormat = stereoFormat;
    in.stereoEnabled = stereoEnabled;
    in.fullscreen = isFullscreen;
    in.liveActive = liveSourceActive;
    in.playerShowsVideo = videoOpen && videoPlayer.isOpen();
    const RenderModeChoice choice = chooseRenderMode(in);
    if (choice.turn3DOff) set3DEnabled(false);
    setRenderMode(choice.renderMode);
}

void syncFullscreenState()
{
    if (renderer.window) {
        isFullscreen = (SDL_GetWindowFlags(renderer.window) & SDL_WINDOW_FULLSCREEN) != 0;
    }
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
    selectedDisplayMode = mode;
    if (select) modeBefore2DView = mode;
    if (mode != 1 && std::find(std::begin(displayModeTable), std::end(displayModeTable), mode) !=
                         std::end(displayModeTable)) {
        lastThreeDMode = mode;
    }
    update3DToggleControl();
    applySourceFormat(renderer.stereoFormat);
}

void toggleOptionsPanel()
{
    renderer.optionsOpen = !renderer.optionsOpen;
    if (!renderer.optionsOpen) {
        applyDeferredOptions();
        saveSettings();
    }
}

void update3DToggleControl()
{
    if (UiControl* c = findControl(controlList, IdStereo3D); c && c->id == IdStereo3D) {
        c->tooltip = stereoEnabled ? "Switch to 2D" : "Switch to 3D";
    }
}

void updateFullscreenControl()
{
    if (UiControl* c = findControl(controlList, IdFullscreen); c && c->id == IdFullscreen) {
        c->icon = isFullscreen ? 9 : 8;
        c->tooltip = isFullscreen ? "Leave Fullscreen" : "Enter Fullscreen";
    }
}

void close3DSettingsPanel()
{
    if (UiControl* c = findControl(controlList, IdSettings); c && c->id == IdSettings) {
        c->tooltip = "Open 3D Settings";
    }
}

// The placements read the size class on every call; the sliders' track sizes
// are set here.
void relayoutUi()
{
    applyControlMetrics(controlList, uiSizeClass());
}

// The controls are not drawn yet, so none lies under the pointer.
void refreshControls()
{
    controlHovered = false;
    for (UiControl& c : controlList) c.hoverState = 0;
}
