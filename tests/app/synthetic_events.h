/*
 * Each helper fills in one SDL_Event by hand; all but keyEvent, which only builds, pass it
 * straight to appEvent and return its result. A press and its release are separate calls, so a
 * test that needs both halves sends both, in order.
 */
#pragma once
// Hand-made SDL events handed to the program's event dispatch (appEvent),
// as SDL would deliver them; no window is needed.

#include "app/app_callbacks.h"

#include <SDL3/SDL_events.h>

inline SDL_Event keyEvent(SDL_EventType type, SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false)
{
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.key = key;
    e.key.mod = mod;
    e.key.repeat = repeat;
    // Derived from the type, so the flag cannot contradict it: true for a key-down event, false
    // for key-up.
    e.key.down = type == SDL_EVENT_KEY_DOWN;
    return e;
}

inline SDL_AppResult press(SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false)
{
    SDL_Event e = keyEvent(SDL_EVENT_KEY_DOWN, key, mod, repeat);
    return appEvent(&e);
}

inline SDL_AppResult release(SDL_Keycode key)
{
    SDL_Event e = keyEvent(SDL_EVENT_KEY_UP, key);
    return appEvent(&e);
}

inline SDL_AppResult wheel(float y, SDL_MouseWheelDirection direction = SDL_MOUSEWHEEL_NORMAL)
{
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.y = y;
    e.wheel.direction = direction;
    return appEvent(&e);
}

inline SDL_AppResult leftButton(bool down, float x = 10, float y = 10)
{
    SDL_Event e{};
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    // The common type field is a plain integer, so C++ needs the cast to the enum.
    e.button.type = static_cast<SDL_EventType>(e.type);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = down;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return appEvent(&e);
}
