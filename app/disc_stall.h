#pragma once
// The stall records of an open disc. A pacing step or a draw of the frame
// loop that takes more than 100 ms shows as stutter; the session log gets
// the step's length and what was queued at that moment, so that a slow drive
// (nothing queued) can be told from a slow draw (frames and sound waiting).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// What the player had queued when a step stalled.
struct DiscStallSnapshot {
    double mediaTime = 0;           // time of the frame on screen, 0 without one
    size_t queuedFrames = 0;        // frames waiting for their time to be shown
    double queuedAudioSeconds = 0;  // sound queued in the player
    bool lenticular = false;        // the window drives a lenticular display in fullscreen
};

enum class DiscStallStep {
    VideoTick,  // the pacing of the video frames
    Render,     // the draw of the frame
};

// A step of more than 100 ms (strictly) is a stall.
bool isDiscStall(uint64_t durationNs);
// The record's event: "disc_video_tick_stall" or "disc_render_stall".
const char* discStallEvent(DiscStallStep step);
// The record's details: the length in whole milliseconds, the media time,
// for a draw the lenticular value, the queued frames and the queued sound in
// whole milliseconds.
std::string discStallDetails(DiscStallStep step, uint64_t durationNs, const DiscStallSnapshot& snapshot);
// Writes the WARN record of a step that stalled; a step of 100 ms or less
// writes nothing, and the snapshot is only taken for a stall.
void noteDiscStep(DiscStallStep step, uint64_t durationNs, const std::function<DiscStallSnapshot()>& snapshot);
