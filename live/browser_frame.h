#pragma once
// Decoded browser video (I420 from the VP8 decoder) as the VideoFrame the
// application shows, with an optional small RGBA copy for depth inference.

#include "common/video_frame.h"
#include "common/video_frame_pool.h"

#include <gst/video/video.h>

#include <memory>

// The largest stream accepted.
inline constexpr int maxBrowserWidth = 3840;
inline constexpr int maxBrowserHeight = 1080;
// The long side of the RGBA copy for depth inference, at most.
inline constexpr int depthCopyLongSide = 392;

// A GStreamer converter to RGBA kept for as long as the input does not change.
struct DepthCopyConverter {
    GstVideoConverter* converter = nullptr;
    GstVideoInfo input {};
    GstVideoInfo rgba {};
    DepthCopyConverter() = default;
    DepthCopyConverter(const DepthCopyConverter&) = delete;
    DepthCopyConverter& operator=(const DepthCopyConverter&) = delete;
    ~DepthCopyConverter() { release(); }
    void release();
};

// The size of the RGBA copy of a width x height picture: scaled so that its
// long side is at most depthCopyLongSide, never enlarged, each side at least 1.
void depthCopySize(int width, int height, int& copyWidth, int& copyHeight);

// The three planes of the mapped I420 frame, tightly packed, with the fields
// taken from info; generation and timestamp as given. The frame comes from
// `pool`, so its planes reuse the memory of a frame shown before.
std::shared_ptr<VideoFrame> browserFrameFromMapped(const GstVideoInfo& info, const GstVideoFrame& mapped,
                                                   uint64_t generation, double timestamp, VideoFramePool& pool);

// A decoded picture mapped for reading, and the sample that holds it; both
// are let go when the last frame borrowing its planes goes (on any thread).
struct MappedSample {
    GstSample* sample = nullptr;
    GstVideoFrame frame {};
    bool mapped = false;
    // Takes over the caller's reference to `sample` and maps its buffer as
    // `info` describes it; `mapped` says whether that worked.
    MappedSample(GstSample* sample, const GstVideoInfo& info);
    MappedSample(const MappedSample&) = delete;
    MappedSample& operator=(const MappedSample&) = delete;
    ~MappedSample();
};

// The mapped picture as the VideoFrame shown without copying its pixels: its
// planes are borrowed from `mapped`, which the frame keeps until it goes. A
// picture whose rows are padded is copied as browserFrameFromMapped does.
std::shared_ptr<VideoFrame> browserFrameBorrowing(const GstVideoInfo& info,
                                                  const std::shared_ptr<const MappedSample>& mapped,
                                                  uint64_t generation, double timestamp, VideoFramePool& pool);

// Fills frame's depthRgba, depthWidth and depthHeight from the mapped frame;
// false when the converter, the buffer or its map fails.
bool makeDepthCopy(DepthCopyConverter& converter, const GstVideoInfo& input, const GstVideoFrame& mappedInput,
                   VideoFrame& frame);
