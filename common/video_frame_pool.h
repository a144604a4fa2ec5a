#pragma once
// Recycled VideoFrames for large pictures. A frame whose last holder lets go
// goes back to its pool with its plane buffers, and the next picture is copied
// into buffers already in memory instead of fresh pages that fault in on
// their first write. The pool keeps at most `capacity` idle frames; a frame
// let go beyond that, or after the pool is gone, is freed. Frames may be let
// go on any thread.

#include "common/video_frame.h"

#include <cstddef>
#include <memory>

class VideoFramePool {
public:
    explicit VideoFramePool(size_t capacity);
    ~VideoFramePool();
    VideoFramePool(const VideoFramePool&) = delete;
    VideoFramePool& operator=(const VideoFramePool&) = delete;

    // A frame with every field at its start value and empty planes, which
    // keep the memory of their last use when the frame is a recycled one.
    std::shared_ptr<VideoFrame> acquire();
    // Frames waiting to be used again.
    size_t idleCount() const;

private:
    struct Shelf;
    std::shared_ptr<Shelf> shelf_;
};
