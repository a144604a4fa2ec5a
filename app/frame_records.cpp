/*
 * Formats what made the loop draw a frame and passes that text to the session log, provided the
 * environment switches these records on.
 */
#include "app/frame_records.h"

#include "common/session_log.h"

#include <SDL3/SDL_stdinc.h>

#include <fmt/format.h>

#include <cstring>

std::string frameDrawCauseText(const FrameDrawCause& c)
{
    return fmt::format("events={:d} new_frame={:d} animating={:d} requests={:d} dragging={:d} new_view={:d}",
                       c.events, c.newFrame, c.animating, c.requests, c.dragging, c.newView);
}

bool frameRecordsEnabled()
{
    // The environment is read once, at the first call, so a later change of the variable has no
    // effect.
    static const bool enabled = [] {
        const char* wanted = SDL_getenv("STELVANO_FRAME_RECORDS");
        return wanted && std::strcmp(wanted, "1") == 0;
    }();
    return enabled;
}

void noteFrameDrawn(const FrameDrawCause& cause)
{
    if (frameRecordsEnabled()) SessionLog::write("INFO", "frame_drawn", frameDrawCauseText(cause));
}
