// The video control bar: seek bar, volume, audio and caption buttons.
#include "ui/video_bar.h"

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

#include <SDL3/SDL_mouse.h>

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

// Until the position text is built the seek bar shows its tooltip.
std::string seekInfoText(const UiControl& seekBar)
{
    return seekBar.tooltip;
}

std::string exportFormatLabel()
{
    const OptionEntry* entry = findOptionEntry(optionEntries, "Export Format");
    const int index = optionSelection["Export Format"];
    if (!entry || index < 0 || index >= static_cast<int>(entry->items.size())) return "";
    return entry->items[index];
}
