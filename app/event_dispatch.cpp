// SDL's event callback: decides, in a fixed order of precedence,
// which part of the program an event reaches. It never draws and never
// blocks; slow work is only requested for the next frame.
#include "app/app_callbacks.h"
#include "app/app_state.h"
#include "app/dispatch_rules.h"
#include "app/event_handlers.h"
#include "app/fullscreen.h"
#include "app/idle_pacing.h"
#include "app/settings_file.h"
#include "app/shell_actions.h"
#include "app/state_helpers.h"
#include "app/title_browser_records.h"
#include "app/window_state.h"
#include "depth/depth_services.h"
#include "depth/inference_runtime.h"
#include "disc/disc_title_menu.h"
#include "layout/controls.h"
#include "player/video_player.h"
#include "render/renderer.h"
#include "render/text_texture.h"
#include "ui/pointer.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_timer.h>

bool busyModeActive()
{
    // The GPU-pack install thread belongs here too once it exists.
    return modelDownloadActive();
}

double dispatchNow()
{
    return SDL_GetTicks() / 1000.0;
}

void takeMousePosition(float x, float y)
{
    renderer.mousePosition = {x * windowPixelRatio, y * windowPixelRatio};
}

void touchIdleTimer()
{
    lastMouseMotionTime = dispatchNow();
}

void cancelDragInProgress()
{
    if (activeControl || panDragActive || seekDragActive) endSliderDrag(false);
}

float sbsInterfaceFactor()
{
    return selectedDisplayMode == OutputSbsFull && isFullscreen ? 2.0f : 1.0f;
}

namespace {

enum class Next { Done, GoOn };

bool isWindowEvent(Uint32 type)
{
    return type >= SDL_EVENT_WINDOW_FIRST && type <= SDL_EVENT_WINDOW_LAST;
}

bool isKeyEvent(Uint32 type)
{
    return type == SDL_EVENT_KEY_DOWN || type == SDL_EVENT_KEY_UP;
}

bool isMouseEvent(Uint32 type)
{
    return type == SDL_EVENT_MOUSE_MOTION || type == SDL_EVENT_MOUSE_BUTTON_DOWN ||
           type == SDL_EVENT_MOUSE_BUTTON_UP || type == SDL_EVENT_MOUSE_WHEEL;
}

bool isLeftButton(const SDL_Event& event, Uint32 type)
{
    return event.type == type && event.button.button == SDL_BUTTON_LEFT;
}

// Events of other windows (the lenticular output window) are not the main
// view's.
bool belongsToOtherWindow(const SDL_Event& event)
{
    if (isWindowEvent(event.type) && event.window.windowID != SDL_GetWindowID(renderer.window)) return true;
    SDL_Window* window = SDL_GetWindowFromEvent(&event);
    return window && window != renderer.window;
}

void toggleFullscreenFromKey()
{
    const bool fullscreen = renderer.window && (SDL_GetWindowFlags(renderer.window) & SDL_WINDOW_FULLSCREEN);
    applyFullscreen(!fullscreen);
}

void runBusyModeControl()
{
    for (UiControl& control : controlList) {
        if (control.hoverState != 2 || !control.visible || !respondsInBusyMode(control.id)) continue;
        const int id = control.id;
        if (control.action) control.action();
        if (id == IdHelp) refreshControls();
        return;
    }
}

// Busy mode for everything but key presses: drags end, and only the left
// button on controls 8, 12, 13 and 15 does anything.
Next dispatchBusyMode(const SDL_Event& event)
{
    if (activeControl || panDragActive) endSliderDrag(false);
    switch (event.type) {
    case SDL_EVENT_KEY_UP: stepKeyLatch = false; return Next::Done;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            pressConsumed = true;
            lastLeftReleaseTime = 0;
            takeMousePosition(event.button.x, event.button.y);
            touchIdleTimer();
            updateCursorVisibility(true);
            refreshControls();
            runBusyModeControl();
        }
        return Next::Done;
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (event.button.button == SDL_BUTTON_LEFT) {
            takeMousePosition(event.button.x, event.button.y);
            touchIdleTimer();
            refreshControls();
            leftButtonHeld = false;
            pressConsumed = false;
            lastLeftReleaseTime = 0;
        }
        return Next::Done;
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_DROP_FILE:
    case SDL_EVENT_DROP_TEXT:
    case SDL_EVENT_DROP_BEGIN:
    case SDL_EVENT_DROP_COMPLETE:
    case SDL_EVENT_DROP_POSITION:
    case SDL_EVENT_TEXT_EDITING:
    case SDL_EVENT_TEXT_INPUT: return Next::Done;
    default: return Next::GoOn;  // motion, window and other events
    }
}

void openGuideFromKey(int page)
{
    cancelDragInProgress();
    if (videoOpen && videoPlayer.isPlaying()) {
        videoPlayer.setPlaying(false);
        guidePausedPlayback = true;
    } else {
        guidePausedPlayback = false;
    }
    GuideOverlay::open(page);
    updateCursorVisibility(true);
}

// The first stage of a key press: fullscreen keys, Tab, F1 and F2. While the
// guide overlay is shown, Tab, F1 and F2 are its own.
Next dispatchFirstStageKey(const SDL_KeyboardEvent& key)
{
    if (isFullscreenKey(key.key, key.mod, key.repeat)) {
        toggleFullscreenFromKey();
        return Next::Done;
    }
    if (key.key == SDLK_TAB) {
        // While the guide or a disc's title page is shown, Tab is theirs
        // (it moves the page's selection); with a modifier it goes on too.
        const bool titlePageShown = discTitleMenu.isReady() && !renderer.optionsOpen;
        if (guideOverlayOpen || titlePageShown || !isPlainKey(key.mod) || key.repeat) return Next::GoOn;
        cancelDragInProgress();
        toggleOptionsPanel();
        touchIdleTimer();
        refreshControls();
        return Next::Done;
    }
    if ((key.key == SDLK_F1 || key.key == SDLK_F2) && !key.repeat) {
        if (guideOverlayOpen) return Next::GoOn;
        openGuideFromKey(key.key == SDLK_F1 ? 0 : 1);
        return Next::Done;
    }
    return Next::GoOn;
}

bool isHintConfirmation(const SDL_Event& event)
{
    if (event.type == SDL_EVENT_MOUSE_BUTTON_UP) return true;
    if (event.type != SDL_EVENT_KEY_DOWN) return false;
    const SDL_Keycode k = event.key.key;
    return k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE;
}

// The one-time status line that says which AI engine runs, shown when the
// guide is closed by a deliberate confirmation.
void showEngineHint()
{
    engineHintShown = true;
    // Bring the message it covers back after the hint: a persistent message,
    // or the help message that stands in for the content (the start
    // screen's "Drag & Drop" hint).
    if (persistentMessageVisible || helpMessageShown) persistentMessage = lastHelpText;
    renderTextTexture(renderer, engineHintText(aiEngineReady, activeInferenceBackend()), helpFont, &helpTexture,
                      helpTextSize, "Help Texture");
    statusMessageVisible = true;
    const double now = dispatchNow();
    longMessageTime = now;
    statusMessageTime = now;
}

void closeGuide()
{
    guideOverlayOpen = false;
    if (guidePausedPlayback && videoOpen) videoPlayer.setPlaying(true);
    guidePausedPlayback = false;
    touchIdleTimer();
    refreshControls();
}

// While the guide overlay is shown it owns keyboard and mouse.
Next dispatchGuideOverlay(const SDL_Event& event)
{
    const int result = GuideOverlay::handleEvent(event, renderer.window);
    if (result == 2) saveSettings();
    if (result == 1 || event.type == SDL_EVENT_DROP_FILE) {
        closeGuide();
        if (result == 1 && isHintConfirmation(event) && !engineHintShown) showEngineHint();
    }
    if (isKeyEvent(event.type) || isMouseEvent(event.type)) return Next::Done;
    return Next::GoOn;
}

// The disc title menu: Escape returns to the movie; while a page is shown
// the menu takes what it consumes, except a left press on the Track Selection
// control, which goes straight to the main view's press handling.
Next dispatchDiscTitleMenu(const SDL_Event& event)
{
    if (discTitleMenu.isOpen() && event.type == SDL_EVENT_KEY_DOWN && event.key.key == SDLK_ESCAPE &&
        isCurrentItemOpen()) {
        if (!event.key.repeat) returnToMovie();
        return Next::Done;
    }
    if (!discTitleMenu.isReady() || renderer.optionsOpen) return Next::GoOn;
    if (event.type == SDL_EVENT_MOUSE_MOTION) {
        takeMousePosition(event.motion.x, event.motion.y);
        touchIdleTimer();
        updateCursorVisibility(true);
    }
    const bool leftPress = isLeftButton(event, SDL_EVENT_MOUSE_BUTTON_DOWN);
    if (leftPress) {
        takeMousePosition(event.button.x, event.button.y);
        refreshControls();
        UiControl* track = findControl(controlList, IdTrackSelection);
        if (track && track->id == IdTrackSelection && track->hoverState == 2 && track->visible) return Next::GoOn;
    }
    if (!discTitleMenu.handleEvent(event, renderer.window)) return Next::GoOn;
    noteTitleBrowserFrame(discTitleMenu);
    if (leftPress) pressConsumed = true;
    discPageTexture = discTitleMenu.pageTexture();
    discPageDepthTexture = discTitleMenu.depthTexture();
    return Next::Done;
}

SDL_AppResult dispatchMainView(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN: return handleKeyDown(event.key);
    case SDL_EVENT_KEY_UP: handleKeyUp(); break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            handleLeftPress(event.button);
        } else if (event.button.button == SDL_BUTTON_RIGHT) {
            handleRightPress(event.button);
        } else {
            handleOtherButtonPress(event.button);
        }
        break;
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (event.button.button == SDL_BUTTON_LEFT) handleLeftRelease(event.button);
        break;
    case SDL_EVENT_MOUSE_MOTION: handleMotion(event.motion); break;
    case SDL_EVENT_MOUSE_WHEEL: handleWheel(event.wheel); break;
    case SDL_EVENT_DROP_FILE: handleDropFile(event.drop); break;
    default:
        if (isWindowEvent(event.type)) handleWindowEvent(event.window);
        break;
    }
    return SDL_APP_CONTINUE;
}

}  // namespace

SDL_AppResult appEvent(SDL_Event* event)
{
    const SDL_Event& e = *event;
    noteFrameEvent(e.type);
    if (e.type == SDL_EVENT_QUIT) return SDL_APP_SUCCESS;
    if (e.type == SDL_EVENT_DISPLAY_ADDED || e.type == SDL_EVENT_DISPLAY_REMOVED) {
        handleDisplayEvent(e.display);
        return SDL_APP_CONTINUE;
    }
    if (belongsToOtherWindow(e)) return SDL_APP_CONTINUE;

    if (busyModeActive()) {
        if (e.type == SDL_EVENT_KEY_DOWN) {
            if (isFullscreenKey(e.key.key, e.key.mod, e.key.repeat)) toggleFullscreenFromKey();
            return SDL_APP_CONTINUE;
        }
        if (dispatchBusyMode(e) == Next::Done) return SDL_APP_CONTINUE;
    }

    if (e.type == SDL_EVENT_KEY_DOWN && dispatchFirstStageKey(e.key) == Next::Done) return SDL_APP_CONTINUE;
    if (guideOverlayOpen && dispatchGuideOverlay(e) == Next::Done) return SDL_APP_CONTINUE;

    if (dispatchDiscTitleMenu(e) == Next::Done) return SDL_APP_CONTINUE;
    return dispatchMainView(e);
}
