#pragma once
// SDL input events as the tests of the overlays and pages that take keys,
// the pointer and the wheel hand them over.

#include <SDL3/SDL_events.h>

inline SDL_Event keyEvent(SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false, bool down = true)
{
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.key = key;
    e.key.mod = mod;
    e.key.down = down;
    e.key.repeat = repeat;
    return e;
}

// A motion to, or a press or release of `button` at, (x, y).
inline SDL_Event pointerEvent(Uint32 type, float x, float y, Uint8 button = SDL_BUTTON_LEFT)
{
    SDL_Event e{};
    e.type = type;
    if (type == SDL_EVENT_MOUSE_MOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.x = x;
        e.button.y = y;
        e.button.button = button;
        e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    }
    return e;
}

inline SDL_Event wheelEvent(float y, bool flipped = false)
{
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.y = y;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}
