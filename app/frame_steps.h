#pragma once
// Steps of the frame loop that serve navigation requests; called once per
// frame by appIterate, with the frame's time in seconds.

// Goes to the item a finished pre-load was waited for.
void servePendingJump(double now);
// Serves a step or jump request once the step guard and the content fade
// allow it; until then the request stays as it is.
void serveStepRequest(double now);
// Lays the content out again when a layout was asked for (ending any step
// request, which the new item has served), then starts the neighbour
// pre-load; otherwise adopts a pre-load that has finished.
void serveLayout(double now);
