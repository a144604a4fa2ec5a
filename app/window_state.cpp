/*
 * Keeps the window's pixel size and pixel ratio current, and tells SDL which points of the
 * borderless window move it, resize it or belong to the content. windowHitTest has the signature
 * of SDL's hit-test callback and expects a Renderer as its data; classifyWindowPoint does the
 * geometry. Only the fullscreen flag is asked of SDL there, so the renderer's size, scale and
 * density must already be up to date.
 */
#include "app/window_state.h"

#include "app/app_callbacks.h"
#include "render/renderer.h"

float windowPixelRatio = 1.0f;

void updateWindowMetrics()
{
    if (!renderer.window) return;
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(renderer.window, &pw, &ph);
    renderer.windowPixelSize = {static_cast<float>(pw), static_cast<float>(ph)};
    int w = 0, h = 0;
    if (SDL_GetWindowSize(renderer.window, &w, &h) && w > 0 && h > 0) {
        // Averages the two axes: 2880x1620 pixels over 1920x1080 gives 1.5. An empty window keeps
        // the earlier ratio.
        windowPixelRatio = (static_cast<float>(pw) / w + static_cast<float>(ph) / h) * 0.5f;
    }
}

HitArea classifyWindowPoint(float x, float y, float w, float h, float m, float b, bool fullscreen)
{
    if (fullscreen) return HitArea::Normal;
    // The sides come before the drag band so that the top corners still resize: with m 12 and b
    // 32, (5, 5) is TopLeft but (400, 5) Draggable.
    if (x < m) return y < m ? HitArea::TopLeft : (y > h - m ? HitArea::BottomLeft : HitArea::Left);
    if (x > w - m) return y < m ? HitArea::TopRight : (y > h - m ? HitArea::BottomRight : HitArea::Right);
    if (y < b) return HitArea::Draggable;
    if (y > h - m) return HitArea::Bottom;
    return HitArea::Normal;
}

SDL_HitTestResult windowHitTest(SDL_Window* window, const SDL_Point* point, void* data)
{
    const auto* r = static_cast<const Renderer*>(data);
    const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    const float density = r->pixelDensity > 0 ? r->pixelDensity : 1.0f;
    // Dividing by the density gives window coordinates: scale 2 at density 2 leaves 12, scale 1.5
    // at density 1 gives 18.
    const float m = 12.0f * r->displayScale / density;
    const float b = 32.0f * r->displayScale / density;
    switch (classifyWindowPoint(static_cast<float>(point->x), static_cast<float>(point->y), r->windowSize.x,
                                r->windowSize.y, m, b, fullscreen)) {
    case HitArea::Draggable: return SDL_HITTEST_DRAGGABLE;
    case HitArea::TopLeft: return SDL_HITTEST_RESIZE_TOPLEFT;
    case HitArea::Top: return SDL_HITTEST_RESIZE_TOP;
    case HitArea::TopRight: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case HitArea::Right: return SDL_HITTEST_RESIZE_RIGHT;
    case HitArea::BottomRight: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case HitArea::Bottom: return SDL_HITTEST_RESIZE_BOTTOM;
    case HitArea::BottomLeft: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case HitArea::Left: return SDL_HITTEST_RESIZE_LEFT;
    default: return SDL_HITTEST_NORMAL;
    }
}
