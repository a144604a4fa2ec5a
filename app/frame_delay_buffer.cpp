/*
 * Holds live frames in arrival order and releases them once a shared delay has passed. push() adds
 * at the back and trims the front, takeDue() removes from the front, and noteDepthMap() raises the
 * delay. Every path that removes entries also corrects totalBytes, on which the size limit relies.
 */
#include "app/frame_delay_buffer.h"

#include <algorithm>
#include <utility>

uint64_t delayedFrameBytes(const VideoFrame& frame)
{
    uint64_t bytes = frame.depthRgba.size();
    for (int plane = 0; plane < 3; ++plane) bytes += framePlane(frame, plane).size();
    return bytes;
}

void FrameDelayBuffer::clear()
{
    entries.clear();
    totalBytes = 0;
    delay = 0;
    lastFrameTime = -1;
}

void FrameDelayBuffer::push(std::shared_ptr<VideoFrame> frame, double now)
{
    if (!frame) return;
    if (!entries.empty()) {
        const VideoFrame& newest = *entries.back().frame;
        if (frame->generation != newest.generation || frame->width != newest.width ||
            frame->height != newest.height || frame->timestamp <= lastFrameTime) {
            entries.clear();
            totalBytes = 0;
            delay = 0;
        }
    }
    lastFrameTime = frame->timestamp;
    // Measured before the frame is moved into the entry, which leaves the pointer empty.
    const uint64_t bytes = delayedFrameBytes(*frame);
    entries.push_back({std::move(frame), now, bytes});
    totalBytes += bytes;
    while (entries.size() >= 2 && (entries.size() > frameDelayMaxEntries || totalBytes > frameDelayMaxBytes ||
                                   now - entries.front().arrivalTime > frameDelayMaxAge)) {
        totalBytes -= entries.front().byteSize;
        entries.pop_front();
    }
}

std::shared_ptr<VideoFrame> FrameDelayBuffer::takeDue(double now)
{
    std::shared_ptr<VideoFrame> due;
    // With a delay of 0.1 and arrivals at 1.00, 1.03 and 1.06, a call at 1.14 drops the first
    // frame, returns the second and keeps the third.
    while (!entries.empty() && entries.front().arrivalTime + delay <= now) {
        totalBytes -= entries.front().byteSize;
        due = std::move(entries.front().frame);
        entries.pop_front();
    }
    return due;
}

double FrameDelayBuffer::nextDueTime() const
{
    return entries.empty() ? -1.0 : entries.front().arrivalTime + delay;
}

void FrameDelayBuffer::noteDepthMap(double mapTime)
{
    if (lastFrameTime < mapTime) return;
    // With the newest frame at 10.00, a map for 9.90 gives 0.10 + 0.025 = 0.125 s; a lag of 0.30
    // is capped at 0.25 s.
    delay = std::max(delay, std::min(frameDelayLongest, lastFrameTime - mapTime + frameDelayMargin));
}
