/*
 * Switches SDL's main callback between running freely and waiting for events, with a one-shot
 * timer to end a sleep at a deadline. Events and sleeps set flags that stay set until the matching
 * take function reads and clears them.
 */
#include "app/idle_pacing.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cmath>

namespace {
bool idling = false;
bool eventsSinceFrame = true;  // the first frame is always drawn
bool slept = false;
SDL_TimerID deadlineTimer = 0;
double timerDeadline = -1;

Uint32 SDLCALL wakeAtDeadline(void*, SDL_TimerID, Uint32)
{
    wakeFrameLoop();
    // Zero stops the timer from repeating. Its old id stays in deadlineTimer, but armedTimerServes
    // refuses a deadline that has passed.
    return 0;
}
}  // namespace

double nextFrameDeadline(double now, const double* deadlines, int count)
{
    double best = -1;
    for (int i = 0; i < count; ++i) {
        const double d = deadlines[i];
        if (d < 0) continue;
        // An overdue time counts as now: at 10, the deadlines -1, 8 and 12 give 10.
        const double ahead = std::max(d, now);
        if (best < 0 || ahead < best) best = ahead;
    }
    return best;
}

void noteFrameEvent(unsigned eventType)
{
    if (eventType != SDL_EVENT_USER) eventsSinceFrame = true;
}

bool takeEventsSinceFrame()
{
    const bool came = eventsSinceFrame;
    eventsSinceFrame = false;
    return came;
}

void paceFrameLoop(bool mayIdle, double now, double deadline)
{
    if (!mayIdle) {
        if (idling) SDL_SetHint(SDL_HINT_MAIN_CALLBACK_RATE, "0");
        idling = false;
        return;
    }
    if (!idling) SDL_SetHint(SDL_HINT_MAIN_CALLBACK_RATE, "waitevent");
    idling = true;
    slept = true;
    // At time 10, a timer armed for 12 also serves a deadline of 14, but is replaced for one of
    // 11.
    if (deadline < 0 || (deadlineTimer && armedTimerServes(timerDeadline, deadline, now))) return;
    if (deadlineTimer) SDL_RemoveTimer(deadlineTimer);
    // A few milliseconds late, so that the time-out has passed when the frame runs.
    const Uint32 delayMs = static_cast<Uint32>(std::ceil(std::max(0.0, deadline - now) * 1000.0)) + 5;
    deadlineTimer = SDL_AddTimer(delayMs, wakeAtDeadline, nullptr);
    timerDeadline = deadline;
}

bool takeResumedFromIdle()
{
    const bool was = slept;
    slept = false;
    return was;
}
