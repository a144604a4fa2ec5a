// The getting-started and control guide overlay: its state and input.
#include "ui/guide_overlay.h"

#include "layout/guide_layout.h"
#include "render/renderer.h"
#include "ui/ui_globals.h"

#include <SDL3/SDL_video.h>

#include <algorithm>

namespace {

// Wheel and key steps before any scaling by the build.
constexpr float wheelNotchPixels = 54.0f;
constexpr float arrowKeyPixels = 48.0f;
// At a build scale of 1 a page key moves 6 x 48 = 288 pixels.
constexpr int pageKeySteps = 6;

// Only the flag changes; the surfaces stay until GuideOverlay::release.
void closeOverlay(GuideOverlayState& s)
{
    s.isOpen = false;
}

int switchPage(GuideOverlayState& s, int page)
{
    // Going through openGuideState resets scroll, focus and hover, so the new page starts at its
    // top.
    openGuideState(s, page);
    return GuideEventResult::PageChanged;
}

// Carries out a target for both mouse and keyboard. The check box flips the caller's flag through
// the reference, and a target without an action counts as handled.
int activate(GuideOverlayState& s, int target, bool& hideGettingStarted)
{
    switch (target) {
    case GuideTarget::CheckBox:
        hideGettingStarted = !hideGettingStarted;
        s.dirty = true;
        return GuideEventResult::HideToggled;
    case GuideTarget::Button: closeOverlay(s); return GuideEventResult::Closed;
    case GuideTarget::Link:
        return switchPage(s, s.page != GuidePage::ControlGuide ? GuidePage::ControlGuide : GuidePage::GettingStarted);
    default: return GuideEventResult::Handled;
    }
}

// The hit under a pointer event; a change of target is a change of picture.
int updateHover(GuideOverlayState& s, float x, float y, const GuideWindowSize& size)
{
    int px = 0, py = 0;
    guidePointerToOverlay(s, x, y, size, px, py);
    const int hit = guideHitTest(s, px, py);
    if (hit != s.hover) {
        s.hover = hit;
        s.dirty = true;
    }
    return hit;
}

// May leave the valid range; handleKey clamps the result after its switch.
void scrollBy(GuideOverlayState& s, int delta)
{
    s.scroll += delta;
}

int handleKey(GuideOverlayState& s, const SDL_KeyboardEvent& key, bool& hideGettingStarted)
{
    // The step is cut to whole pixels: a build scale of 1.5 gives 72, and a page key then moves
    // 432.
    const int step = static_cast<int>(arrowKeyPixels * s.buildScale);
    int result = GuideEventResult::Handled;
    // Held keys repeat only for scrolling. Without this test, holding Enter on the check box would
    // keep flipping it.
    const bool once = !key.repeat;
    switch (key.key) {
    case SDLK_TAB:
        // Swaps 0 and 1, so the two targets that can hold the focus must keep these values.
        if (once && s.page == GuidePage::GettingStarted) s.focus = 1 - s.focus;
        break;
    case SDLK_RETURN:
    case SDLK_SPACE:
    case SDLK_KP_ENTER:
        if (once) result = activate(s, s.focus, hideGettingStarted);
        break;
    case SDLK_ESCAPE:
        if (once) {
            closeOverlay(s);
            result = GuideEventResult::Closed;
        }
        break;
    case SDLK_F1:
    case SDLK_F2: {
        if (!once) break;
        const int page = key.key == SDLK_F1 ? GuidePage::GettingStarted : GuidePage::ControlGuide;
        // Returning early skips the clamp and the dirty flag below, which is fine because
        // openGuideState has set scroll to 0 and dirty to true. The key of the page already shown
        // closes the guide instead.
        if (s.page != page) return switchPage(s, page);
        closeOverlay(s);
        result = GuideEventResult::Closed;
        break;
    }
    case SDLK_DOWN: scrollBy(s, step); break;
    case SDLK_UP: scrollBy(s, -step); break;
    case SDLK_PAGEDOWN: scrollBy(s, pageKeySteps * step); break;
    case SDLK_PAGEUP: scrollBy(s, -pageKeySteps * step); break;
    case SDLK_HOME: s.scroll = 0; break;
    case SDLK_END: s.scroll = s.maxScroll; break;
    default: break;
    }
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires; content
    // that fits the view stays at 0.
    s.scroll = std::clamp(s.scroll, 0, std::max(s.maxScroll, 0));
    s.dirty = true;
    return result;
}

GuideOverlayState overlay;

}  // namespace

void openGuideState(GuideOverlayState& s, int page)
{
    s.page = page;
    s.isOpen = true;
    s.scroll = 0;
    // Focus starts on the button, so Enter closes the guide unless the focus is moved first.
    s.focus = GuideTarget::Button;
    s.hover = GuideTarget::None;
    s.pressed = GuideTarget::None;
    s.dirty = true;
}

void guidePointerToOverlay(const GuideOverlayState& s, float x, float y, const GuideWindowSize& size, int& px,
                           int& py)
{
    // Converts window points to pixels; the max avoids dividing by zero for an empty window. With
    // 960 points and 1920 pixels, x = 720 becomes 1440.
    double fx = static_cast<double>(size.pixelsWidth) * x / std::max(size.pointsWidth, 1);
    const double fy = static_cast<double>(size.pixelsHeight) * y / std::max(size.pointsHeight, 1);
    // In a stereo layout each half shows the whole overlay, so both map to the same coordinates.
    // With a drawn width of 1920 and an overlay of 960, 1440 gives (1440 - 960) x 960 / 960 = 480,
    // just as 480 does on the left. A drawn width above 1 keeps half from being 0.
    if (s.stereoLayout != GuideStereoLayout::Flat && s.overlaySurface && s.drawnWidth > 1) {
        const int half = s.drawnWidth / 2;
        const double overlayWidth = s.overlaySurface->w;
        if (fx >= half) {
            fx = (fx - half) * overlayWidth / (s.drawnWidth - half);
        } else {
            fx = fx * overlayWidth / half;
        }
    }
    px = static_cast<int>(fx);
    py = static_cast<int>(fy);
}

int guideHitTest(const GuideOverlayState& s, int px, int py)
{
    if (guideRectContains(s.checkBoxRect, px, py)) return GuideTarget::CheckBox;
    if (guideRectContains(s.buttonRect, px, py)) return GuideTarget::Button;
    // The link rectangles belong to the page last built, so they are ignored after a page switch
    // until the new page is built.
    if (s.page == s.builtPage && s.overlaySurface && s.contentSurface) {
        const int vh = guideViewHeight(s.overlaySurface->h, s.buildScale);
        if (py < vh) {
            // Links are stored in content coordinates: with scroll 100 and no offset, a pointer at
            // 50 tests row 150. The check against vh keeps links scrolled below the view from
            // being hit.
            const int cy = s.scroll + py - guideContentOffset(vh, s.contentSurface->h);
            for (const GuideRect& r : s.linkRects) {
                if (guideRectContains(r, px, cy)) return GuideTarget::Link;
            }
        }
    }
    return GuideTarget::None;
}

int handleGuideEvent(GuideOverlayState& s, const SDL_Event& event, const GuideWindowSize& size,
                     bool& hideGettingStarted)
{
    switch (event.type) {
    case SDL_EVENT_MOUSE_MOTION: updateHover(s, event.motion.x, event.motion.y, size); return 0;
    case SDL_EVENT_MOUSE_BUTTON_DOWN: {
        const int hit = updateHover(s, event.button.x, event.button.y, size);
        if (event.button.button != SDL_BUTTON_LEFT) return 0;
        s.pressed = hit;
        if (hit != GuideTarget::None) s.dirty = true;
        if (hit == GuideTarget::CheckBox || hit == GuideTarget::Button) s.focus = hit;
        return 0;
    }
    case SDL_EVENT_MOUSE_BUTTON_UP: {
        const int hit = updateHover(s, event.button.x, event.button.y, size);
        if (event.button.button != SDL_BUTTON_LEFT) return 0;
        const int pressed = s.pressed;
        // Cleared before activate, which may reset the whole state by switching pages. The action
        // runs only if press and release hit the same target, so dragging off a button cancels it.
        s.pressed = GuideTarget::None;
        return hit == pressed ? activate(s, hit, hideGettingStarted) : GuideEventResult::Handled;
    }
    case SDL_EVENT_MOUSE_WHEEL: {
        float y = event.wheel.y;
        // Undoes the sign change of flipped scrolling, so a positive y scrolls up either way. At
        // scale 1, y = 1 takes scroll from 100 to 46.
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        const int delta = static_cast<int>(y * wheelNotchPixels * s.buildScale);
        s.scroll = std::clamp(s.scroll - delta, 0, std::max(s.maxScroll, 0));
        s.dirty = true;
        return 0;
    }
    // Forgets the press, so a release arriving later does not activate a target.
    case SDL_EVENT_WINDOW_FOCUS_LOST: s.pressed = GuideTarget::None; return 0;
    case SDL_EVENT_KEY_DOWN: return handleKey(s, event.key, hideGettingStarted);
    default: return 0;
    }
}

namespace GuideOverlay {

GuideOverlayState& state()
{
    return overlay;
}

void open(int page)
{
    openGuideState(overlay, page);
    // Set together with the overlay's own flag, because handleEvent copies this one back over
    // isOpen before each event.
    guideOverlayOpen = true;
}

void release()
{
    releaseGuideSurfaces(overlay);
}

int handleEvent(const SDL_Event& event, SDL_Window* window)
{
    GuideWindowSize size;
    if (window) {
        SDL_GetWindowSize(window, &size.pointsWidth, &size.pointsHeight);
        SDL_GetWindowSizeInPixels(window, &size.pixelsWidth, &size.pixelsHeight);
    }
    // The application core may have closed the overlay itself (a dropped file).
    overlay.isOpen = guideOverlayOpen;
    const int result = handleGuideEvent(overlay, event, size, hideGettingStarted);
    // Passes a close made by the event on to the application, so refreshControls resumes its work.
    guideOverlayOpen = overlay.isOpen;
    return result;
}

uint64_t generation()
{
    return overlay.generation;
}

bool hideChosen()
{
    return hideGettingStarted;
}

}  // namespace GuideOverlay
