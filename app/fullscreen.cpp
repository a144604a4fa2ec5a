/*
 * Switches the main window into or out of fullscreen, then brings the program's own state, the
 * session log and the pointer into line with the result.
 */
#include "app/fullscreen.h"

#include "app/app_state.h"
#include "common/session_log.h"
#include "render/native_display.h"
#include "render/renderer.h"
#include "ui/pointer.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_log.h>

#include <fmt/format.h>

void applyFullscreen(bool enable)
{
    SDL_Window* window = renderer.window;
    if (!window) return;
    // On a lenticular display the mode matching its calibrated panel size,
    // else the desktop mode.
    if (enable) {
        if (const SDL_DisplayID display = SDL_GetDisplayForWindow(window)) selectFullscreenDisplayMode(window, display);
    }
    if (!SDL_SetWindowFullscreen(window, enable)) {
        SDL_Log("Could not change main window fullscreen state: %s", SDL_GetError());
    } else if (!SDL_SyncWindow(window)) {
        SDL_Log("Could not synchronize main window fullscreen state: %s", SDL_GetError());
    }
    syncFullscreenState();
    // The display is looked up again after the switch; without a display or a current mode no
    // record is written.
    const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
    if (const SDL_DisplayMode* mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr) {
        SessionLog::write("INFO", "fullscreen_active_mode",
                          fmt::format("fullscreen={} display={} width={} height={} refresh_hz={:.2f}",
                                      isFullscreen ? 1 : 0, display, mode->w, mode->h, mode->refresh_rate));
    }
    updateCursorVisibility(true);
}
