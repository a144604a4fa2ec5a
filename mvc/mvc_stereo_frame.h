#pragma once
// Side-by-side stereo frames of a 3D title: two decoded views of the same
// size copied into one YUV420P frame, BT.709 limited range, the left eye in
// the left half of every plane.
//
// Each half is the view's width rounded up to even, so that both halves of
// a chroma row start on a chroma sample of their own and the right eye starts
// at the same place in luma and chroma; for an odd view width the extra
// column repeats the view's last column.

#include <cstdint>
#include <string>

struct AVFrame;
struct AVBufferPool;

// Buffers for YUV420P frames of one size, used again from frame to frame: a
// title's views and stereo frames come and go dozens of times a second, and
// buffers of megabytes made afresh for each would fault their pages in every
// time and pile up in the allocator's per-thread arenas once freed. Frames
// are made on one thread; they may be freed on any, also after the pool.
class YuvFramePool {
public:
    YuvFramePool() = default;
    YuvFramePool(const YuvFramePool&) = delete;
    YuvFramePool& operator=(const YuvFramePool&) = delete;
    ~YuvFramePool();

    // A YUV420P frame of width x height (rows of 32-byte aligned strides)
    // whose planes come from the pool, started again for a new size; null
    // when it cannot be allocated.
    AVFrame* frame(int width, int height);

private:
    AVBufferPool* pool_ = nullptr;
    int width_ = 0, height_ = 0;
    int linesize_[3] = {};
    size_t offset_[3] = {};
};

// One view's planes as the decoder hands them out.
struct MvcViewPlanes {
    const uint8_t* y = nullptr;
    const uint8_t* cb = nullptr;
    const uint8_t* cr = nullptr;
    int strideY = 0, strideC = 0;
    int width = 0, height = 0;  // luma; chroma is (n + 1) / 2
};

// A YUV420P frame from `pool` holding a copy of `view`; null when it cannot
// be allocated.
AVFrame* copyViewPicture(const MvcViewPlanes& view, YuvFramePool& pool);

// The width of the stereo frame of views `viewWidth` wide.
int stereoFrameWidth(int viewWidth);

// The stereo frame of two YUV420P views of equal size, timed `timestamp`
// (best_effort_timestamp), from `pool`; null with `error` set when the sizes
// differ or the frame cannot be allocated.
AVFrame* makeStereoFrame(const AVFrame& left, const AVFrame& right, int64_t timestamp, YuvFramePool& pool,
                         std::string& error);
