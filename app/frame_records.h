#pragma once
// The developer record of the frames the loop draws, written to the session
// log when the environment sets STELVANO_FRAME_RECORDS=1: one "frame_drawn"
// record per frame drawn, with what made the loop draw it. The tests count
// them to find frames drawn while nothing on screen changes.

#include <string>

// What the loop saw in the frame it drew.
struct FrameDrawCause {
    bool events = false;      // an input or window event came since the last frame
    bool newFrame = false;    // a video or live frame was uploaded, or the level meter moved
    bool animating = false;   // a fade, zoom, highlight, pulse or transition is under way
    bool requests = false;    // a step, jump, layout or deferred task waits for a frame
    bool dragging = false;    // a slider or pan drag follows the pointer
    bool newView = false;     // another picture, a new layout or other overlays
};

// "events=0 new_frame=1 animating=0 requests=0 dragging=0 new_view=0"
std::string frameDrawCauseText(const FrameDrawCause& cause);

// True when STELVANO_FRAME_RECORDS=1 asks for the records.
bool frameRecordsEnabled();
void noteFrameDrawn(const FrameDrawCause& cause);
