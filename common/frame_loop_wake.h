#pragma once
// Waking the frame loop: while nothing changes it sleeps until the next event
// (app/idle_pacing.h), so a worker that hands something over pushes one.

// Wakes a sleeping frame loop from any thread: pushes an SDL_EVENT_USER,
// which the event dispatch takes as a worker's wake-up and nothing else.
void wakeFrameLoop();
