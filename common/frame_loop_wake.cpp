/*
 * Queues a zeroed SDL user event; SDL copies it, so a local one will do.
 */
#include "common/frame_loop_wake.h"

#include <SDL3/SDL_events.h>

void wakeFrameLoop()
{
    SDL_Event event{};
    event.type = SDL_EVENT_USER;
    SDL_PushEvent(&event);
}
