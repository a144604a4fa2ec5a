#pragma once
// The live source's newest frames, held for a short time so that the colour
// frame drawn can wait for the depth map made from it: the video depth
// processor is slower than the source, so each map that arrives tells how far
// behind the newest frame the depth runs, and the frames shown are held back
// that much. Plain data: the frame loop pushes and takes frames, the video
// depth intake raises the delay, and stopping video depth clears it all.

#include "common/video_frame.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

struct DelayedFrame {
    std::shared_ptr<VideoFrame> frame;
    double arrivalTime = 0;  // wall seconds (ticks / 1000) at the push
    uint64_t byteSize = 0;   // the three planes plus the RGBA copy
};

// Entries are dropped, oldest first, beyond any of these; the newest is kept.
inline constexpr size_t frameDelayMaxEntries = 32;
inline constexpr uint64_t frameDelayMaxBytes = 134217728;  // 128 MiB
inline constexpr double frameDelayMaxAge = 0.35;           // seconds since arrival
// A map's lag raises the delay by this much more, up to the largest delay.
inline constexpr double frameDelayMargin = 0.025;
inline constexpr double frameDelayLongest = 0.25;

struct FrameDelayBuffer {
    std::deque<DelayedFrame> entries;  // oldest first
    uint64_t totalBytes = 0;
    double delay = 0;           // seconds an entry waits after its arrival
    double lastFrameTime = -1;  // source time of the newest frame pushed; -1: none

    // No entries, no bytes, no delay, no frame time.
    void clear();
    // Appends the frame that arrived at `now`. A frame of another generation
    // or size than the newest entry, or not later than the last one pushed
    // (the source restarted or went back), first empties the buffer and
    // resets the delay. Then the oldest entries go while there are too many,
    // too many bytes or too old ones, the newest always staying.
    void push(std::shared_ptr<VideoFrame> frame, double now);
    // Removes every entry whose arrival plus the delay has come by `now` and
    // returns the newest of them; null when none is due.
    std::shared_ptr<VideoFrame> takeDue(double now);
    // When the oldest entry falls due (its arrival plus the delay); -1 when
    // the buffer is empty.
    double nextDueTime() const;
    // A depth map of the frame of source time `mapTime` arrived: when that
    // frame is not later than the newest one pushed, the delay grows to the
    // lag plus a margin (never beyond the largest delay, never lowered).
    void noteDepthMap(double mapTime);
};

uint64_t delayedFrameBytes(const VideoFrame& frame);
