// Events: quitting and the window's size changes.
#include "app/app_callbacks.h"
#include "app/app_state.h"
#include "app/session_log.h"
#include "app/window_state.h"
#include "render/content_layout.h"
#include "render/renderer.h"

#include <fmt/format.h>

SDL_AppResult appEvent(SDL_Event* event)
{
    switch (event->type) {
    case SDL_EVENT_QUIT:
        return SDL_APP_SUCCESS;
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
        return SDL_APP_SUCCESS;
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED: {
        updateWindowMetrics();
        int w = 0, h = 0;
        if (renderer.window && SDL_GetWindowSize(renderer.window, &w, &h)) {
            renderer.windowSize = {static_cast<float>(w), static_cast<float>(h)};
        }
        renderer.pan = {0, 0};
        updateContentLayout(renderer);
        SessionLog::write("INFO", "window_event",
                          fmt::format("type=resize width={} height={}", renderer.windowPixelSize.x,
                                      renderer.windowPixelSize.y));
        return SDL_APP_CONTINUE;
    }
    case SDL_EVENT_WINDOW_MAXIMIZED:
        windowMaximized = true;
        return SDL_APP_CONTINUE;
    case SDL_EVENT_WINDOW_MINIMIZED:
    case SDL_EVENT_WINDOW_RESTORED:
        windowMaximized = false;
        return SDL_APP_CONTINUE;
    default:
        return SDL_APP_CONTINUE;
    }
}
