#pragma once
// Steps of the frame loop that serve navigation requests and show the model
// downloads' progress; called once per frame by appIterate, with the frame's
// time in seconds.

#include <cstdint>

struct ModelDownloadProgress;

// Goes to the item a finished pre-load was waited for.
void servePendingJump(double now);
// Serves a step or jump request once the step guard and the content fade
// allow it; until then the request stays as it is.
void serveStepRequest(double now);
// Lays the content out again when a layout was asked for (ending any step
// request, which the new item has served), then starts the neighbour
// pre-load; otherwise adopts a pre-load that has finished.
void serveLayout(double now);

// The model download whose progress the status line shows, kept by the
// frame loop from frame to frame.
struct ShownDownload {
    const ModelDownloadProgress* record = nullptr;
    uint64_t counter = 0;
    double lastShown = -1;
    bool plainShown = false;
    bool waiting = false;    // a status message was on screen when the download began
    bool underMenu = false;  // the options menu covered the line
};
// Shows the progress of the first running model download (depth, video
// depth, super resolution): at once when it begins, unless a status message
// is still due its time, then every 0.25 s with a known size, once without.
// A new download closes the options menu once; a menu opened during it stays
// open, and the line waits under it until it closes.
void serveDownloadProgress(double now, ShownDownload& shown);
