/*
 * Tests the mouse position against a slider's track and switches the system cursor. Both functions
 * take their window state from the shared renderer.
 */
#include "ui/pointer.h"

#include "layout/controls.h"
#include "render/renderer.h"

#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_video.h>

bool isMouseOverSlider(const UiControl& control, float sx, float sy)
{
    // The negated comparison also rejects a NaN length; placement is checked before it is called.
    if (control.kind != ControlSlider || !(control.sliderLength > 0) || !control.placement) return false;
    const ControlLayout layout = control.placement();
    const float s = renderer.displayScale;
    const float W = renderer.windowPixelSize.x, H = renderer.windowPixelSize.y;
    const float cx = W * layout.anchorX + layout.offsetX * sx * s;
    const float cy = H * layout.anchorY + layout.offsetY * sy * s;
    const float halfWidth = control.sliderLength * sx * s / 2;
    // The full thickness goes to each side: 10 at scale 1 gives a band 20 pixels high.
    const float halfHeight = control.sliderThickness * sy * s;
    const float mx = renderer.mousePosition.x, my = renderer.mousePosition.y;
    return mx > cx - halfWidth && mx < cx + halfWidth && my > cy - halfHeight && my < cy + halfHeight;
}

void updateCursorVisibility(bool allowHide)
{
    SDL_Window* window = renderer.window;
    const bool fullscreen = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
    // Without mouse focus the cursor is shown again, even in fullscreen with allowHide set.
    if (fullscreen && allowHide && SDL_GetMouseFocus() == window) {
        renderer.cursorHidden = 1.0f;
        if (SDL_CursorVisible()) SDL_HideCursor();
    } else {
        renderer.cursorHidden = 0.0f;
        if (!SDL_CursorVisible()) SDL_ShowCursor();
    }
}
