// The main window's events and the display hot-plug events.
#include "app/app_state.h"
#include "app/event_handlers.h"
#include "app/fullscreen.h"
#include "app/state_helpers.h"
#include "app/window_state.h"
#include "common/session_log.h"
#include "layout/controls.h"
#include "player/video_player.h"
#include "render/content_layout.h"
#include "render/native_display.h"
#include "render/renderer.h"
#include "ui/pointer.h"
#include "ui/ui_services.h"

#include <fmt/format.h>

namespace {

// The lenticular display discovery runs again when displays come and go or
// the scale changes while Light Field output is chosen, once the start-up
// probe has run.
void rediscoverLenticularDisplays()
{
    const bool probeHasRun = !lenticularProbePending;
    if (probeHasRun && selectedDisplayMode == OutputLightField) openNativeOutput(renderer);
}

void displayScaleChanged()
{
    updateWindowMetrics();
    if (renderer.window) {
        // windowHitTest sizes the resize margins and the drag band from these two values, so they
        // must follow every scale change.
        renderer.displayScale = SDL_GetWindowDisplayScale(renderer.window);
        renderer.pixelDensity = SDL_GetWindowPixelDensity(renderer.window);
    }
    relayoutUi();
    rediscoverLenticularDisplays();
}

void windowResized()
{
    updateCursorVisibility(false);
    int w = 0, h = 0;
    // The size is in window coordinates, the unit windowHitTest compares its points with. If the
    // query fails, the last known size stays.
    if (renderer.window && SDL_GetWindowSize(renderer.window, &w, &h)) {
        renderer.windowSize = {static_cast<float>(w), static_cast<float>(h)};
    }
    updateContentLayout(renderer);
    layoutOptionsMenu(renderer);
    updateWindowMetrics();
    resetControlHover(true, false);
}

// Follows a change the window system reports, where setWindowMaximized makes the request itself.
// Both keep windowMaximized and renderer.maximized equal and put the pan back to zero, but this
// one leaves zoomTarget alone.
void maximizedChanged(bool maximized)
{
    windowMaximized = maximized;
    renderer.maximized = maximized;
    renderer.pan = {0, 0};
    if (maximized) updateCursorVisibility(false);
    updateContentLayout(renderer);
    layoutOptionsMenu(renderer);
}

void mouseLeftWindow()
{
    // Set ahead of the early return, so it holds even while a disc's drag goes on; the mouse-enter
    // event clears it.
    mouseOutsideWindow = true;
    updateCursorVisibility(false);
    // A disc seeks slowly: its seek-bar drag survives the pointer leaving.
    if (seekDragActive && videoPlayer.isDisc()) return;
    if (activeControl || seekDragActive) endSliderDrag(true);
    resetControlHover(false, false);
}

void displayChanged(SDL_DisplayID display)
{
    updateWindowMetrics();
    // Display 0 is SDL's invalid id. With it, or when SDL has no mode to give, the stored display
    // sizes and mainWindowDisplay keep their values, yet the cursor and scale updates at the end
    // still run.
    const SDL_DisplayMode* mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
    if (mode) {
        SessionLog::write("INFO", "window_display_changed",
                          fmt::format("display={} width={} height={} refresh_hz={:.2f} fullscreen={}", display,
                                      mode->w, mode->h, mode->refresh_rate, isFullscreen ? 1 : 0));
        // In fullscreen the window takes the new display's mode (a
        // lenticular display's calibrated size).
        if (isFullscreen) selectFullscreenDisplayMode(renderer.window, display);
        renderer.displaySize = {static_cast<float>(mode->w), static_cast<float>(mode->h)};
        // A mode's width and height are in screen coordinates, so the density turns them into
        // pixels: 1920x1080 at density 2 gives 3840x2160.
        renderer.displayPixelSize = {mode->w * mode->pixel_density, mode->h * mode->pixel_density};
        mainWindowDisplay = display;
    }
    updateCursorVisibility(false);
    displayScaleChanged();
}

}  // namespace

void setWindowMaximized(bool maximize)
{
    if (renderer.window) {
        if (maximize) {
            SDL_MaximizeWindow(renderer.window);
        } else {
            SDL_RestoreWindow(renderer.window);
        }
        // Maximizing and restoring can be asynchronous requests; this waits, within SDL's time
        // limit, for the window to settle before the layout is worked out.
        SDL_SyncWindow(renderer.window);
    }
    // The flag takes the requested value, not one read back from the window, and changes even when
    // there is no window. A later maximized, minimized or restored event overwrites it through
    // maximizedChanged.
    windowMaximized = maximize;
    updateCursorVisibility(false);
    renderer.fullscreen = isFullscreen;
    motionSkipCount = 1;
    renderer.maximized = windowMaximized;
    renderer.pan = {0, 0};
    zoomTarget = 1.0;
    updateContentLayout(renderer);
}

void handleDisplayEvent(const SDL_DisplayEvent& display)
{
    // Every type but "added" is logged as removed, so callers are expected to pass only those two
    // kinds.
    const char* kind = display.type == SDL_EVENT_DISPLAY_ADDED ? "added" : "removed";
    SessionLog::write("INFO", "display_event", fmt::format("kind={} display={}", kind, display.displayID));
    rediscoverLenticularDisplays();
}

void handleWindowEvent(const SDL_WindowEvent& window)
{
    switch (window.type) {
    case SDL_EVENT_WINDOW_RESIZED: windowResized(); break;
    // The pixel size can change while the size in window coordinates does not, as when the density
    // changes, so this takes the scale path rather than windowResized.
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        if (isFullscreen) {
            SessionLog::write("INFO", "fullscreen_pixel_size_changed",
                              fmt::format("width={} height={}", window.data1, window.data2));
        }
        displayScaleChanged();
        break;
    case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED: displayScaleChanged(); break;
    // Minimizing shares the restored path, so it clears the maximized flags too.
    case SDL_EVENT_WINDOW_MINIMIZED:
    case SDL_EVENT_WINDOW_RESTORED: maximizedChanged(false); break;
    case SDL_EVENT_WINDOW_MAXIMIZED: maximizedChanged(true); break;
    case SDL_EVENT_WINDOW_MOUSE_ENTER: mouseOutsideWindow = false; break;
    case SDL_EVENT_WINDOW_MOUSE_LEAVE: mouseLeftWindow(); break;
    // Losing the focus ends a disc's drag as well, unlike the pointer leaving; only the argument
    // differs, false for a disc and true otherwise.
    case SDL_EVENT_WINDOW_FOCUS_LOST: endSliderDrag(!videoPlayer.isDisc()); break;
    case SDL_EVENT_WINDOW_DISPLAY_CHANGED: displayChanged(static_cast<SDL_DisplayID>(window.data1)); break;
    case SDL_EVENT_WINDOW_ENTER_FULLSCREEN:
    case SDL_EVENT_WINDOW_LEAVE_FULLSCREEN:
        SessionLog::write("INFO", "fullscreen_event",
                          window.type == SDL_EVENT_WINDOW_ENTER_FULLSCREEN ? "kind=entered" : "kind=left");
        syncFullscreenState();
        updateCursorVisibility(true);
        break;
    default: break;  // shown, hidden, exposed, moved, focus gained, close requested, ...
    }
}
