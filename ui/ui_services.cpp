#include "ui/ui_services.h"

#include "app/app_state.h"
#include "player/video_player.h"
#include "render/content_layout.h"
#include "render/native_display.h"
#include "render/renderer.h"
#include "render/text_texture.h"
#include "ui/render_mode_choice.h"
#include "app/settings_file.h"
#include "ui/control_placement.h"
#include "ui/controls.h"
#include "ui/theme.h"
#include "ui/option_entries.h"

#include <SDL3/SDL_mouse.h>
#include <algorithm>

#include <SDL3/SDL_timer.h>


void set3DEnabled(bool on)
{
    stereoEnabled = on;
    renderer.stereoEnabled = on;
}

void setRenderMode(int mode)
{
    renderMode = mode;
    renderer.outputMode = mode;
    // Choosing Light Field after the start-up probe looks for the displays again.
    if (mode == OutputLightField && !lenticularProbePending) closeNativeOutput(renderer, true);
    updateContentLayout(renderer);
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

void showHelpMessage(const std::string& text)
{
    renderTextTexture(renderer, text, helpFont, &helpTexture, helpTextSize, "Help Texture");
    statusMessageVisible = true;
    statusMessageTime = SDL_GetTicks() / 1000.0;
}

void showInfoMessage(const std::string& text)
{
    renderTextTexture(renderer, text, infoFont, &infoTexture, infoTextSize, "Info Texture");
    infoMessageVisible = true;
    infoMessageTime = SDL_GetTicks() / 1000.0;
    infoFadeTarget = 1.0f;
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

void endSliderDrag(bool commit)
{
    const bool savesSettings =
        activeControl && (activeControl->panelSlider || activeControl->id == IdVideoVolume);
    if (commit && savesSettings) saveSettings();
    activeControl = nullptr;
    seekDragActive = false;
    leftButtonHeld = false;
    panDragActive = false;
    controlHovered = false;
    SDL_CaptureMouse(false);
}

void showVideoControls(bool visible)
{
    for (UiControl& c : controlList) {
        if (c.id == IdPlay || c.id == IdVideoSeek || c.id == IdVideoVolume || c.id == IdVideoAudio ||
            c.id == IdVideoCaption) {
            if (!visible && activeControl == &c) endSliderDrag(false);
            c.visible = visible;
        }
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

void scrollMenu(float) {}
// The placements read the size class on every call; the sliders' track sizes
// are set here.
void relayoutUi()
{
    applyControlMetrics(controlList, uiSizeClass());
}

std::string exportFormatLabel()
{
    const OptionEntry* entry = findOptionEntry(optionEntries, "Export Format");
    const int index = optionSelection["Export Format"];
    if (!entry || index < 0 || index >= static_cast<int>(entry->items.size())) return "";
    return entry->items[index];
}

// The controls are not drawn yet, so none lies under the pointer.
void refreshControls()
{
    controlHovered = false;
    for (UiControl& c : controlList) c.hoverState = 0;
}
void updateAiEngineOptions() {}
void resetMenuTextAtlas() {}
void renderMenuTextures(Renderer&) {}
void layoutOptionsMenu(Renderer&) {}

namespace GuideOverlay {
void open(int) {}
void release() {}
int handleEvent(const SDL_Event&, SDL_Window*)
{
    return 0;
}
}  // namespace GuideOverlay
