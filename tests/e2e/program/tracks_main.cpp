// The program as the end-to-end tests of tracks and subtitles run it: the
// same application, with the keys F7 and F8 standing in for the on-screen
// caption and audio controls. Each key runs the action of its control and
// writes the label of the track now chosen to the developer log ("Caption
// track: ...", "Audio track: ..."), so that a test can choose tracks and read
// the labels without the control bar. It also writes every key event and
// every change of the keyboard focus it gets ("Key F7 down", "Key F7 down
// repeat", "Window focus gained"), so that a test that waits in vain for a
// label shows whether the press came, and whether SDL took it for an
// auto-repeat of a key it thinks still held, which the program ignores.
#define SDL_MAIN_USE_CALLBACKS 1
#include <SDL3/SDL_main.h>

#include "app/app_callbacks.h"
#include "layout/controls.h"
#include "player/video_player.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_log.h>

#include <string>

namespace {

// Runs the action a press of the control runs; false when the control or
// its action is missing.
bool runControlAction(int id)
{
    UiControl* control = findControl(controlList, id);
    if (!control || control->id != id || !control->action) return false;
    control->action();
    return true;
}

void cycleTrack(int id, const char* what)
{
    if (!runControlAction(id)) {
        SDL_Log("%s control has no action", what);
        return;
    }
    const std::string label =
        id == IdVideoCaption ? videoPlayer.captionTrackLabel() : videoPlayer.audioTrackLabel();
    SDL_Log("%s track: %s", what, label.c_str());
}

}  // namespace

SDL_AppResult SDL_AppInit(void** appstate, int argc, char** argv)
{
    *appstate = nullptr;
    return appInit(argc, argv);
}

SDL_AppResult SDL_AppIterate(void*)
{
    return appIterate();
}

SDL_AppResult SDL_AppEvent(void*, SDL_Event* event)
{
    if (event->type == SDL_EVENT_KEY_DOWN || event->type == SDL_EVENT_KEY_UP) {
        SDL_Log("Key %s %s%s", SDL_GetKeyName(event->key.key), event->key.down ? "down" : "up",
                event->key.repeat ? " repeat" : "");
    } else if (event->type == SDL_EVENT_WINDOW_FOCUS_GAINED || event->type == SDL_EVENT_WINDOW_FOCUS_LOST) {
        SDL_Log("Window focus %s", event->type == SDL_EVENT_WINDOW_FOCUS_GAINED ? "gained" : "lost");
    }
    const bool key = event->type == SDL_EVENT_KEY_DOWN || event->type == SDL_EVENT_KEY_UP;
    if (key && (event->key.key == SDLK_F7 || event->key.key == SDLK_F8)) {
        if (event->type == SDL_EVENT_KEY_DOWN && !event->key.repeat) {
            if (event->key.key == SDLK_F7) cycleTrack(IdVideoCaption, "Caption");
            else cycleTrack(IdVideoAudio, "Audio");
        }
        return SDL_APP_CONTINUE;
    }
    return appEvent(event);
}

void SDL_AppQuit(void*, SDL_AppResult result)
{
    appQuit(result);
}
