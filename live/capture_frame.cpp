/*
 * Turns one captured RGBA picture into a VideoFrame. captureFrameFromSample takes the size from
 * the sample's caps, maps its buffer for reading and passes the mapped bytes to makeCaptureFrame,
 * which checks size and length before it fills the frame. Null is the one failure answer of both.
 */
#include "live/capture_frame.h"

#include <cstring>

std::shared_ptr<VideoFrame> makeCaptureFrame(int width, int height, const uint8_t* data, size_t size, double timestamp)
{
    constexpr int MaxSide = 32767;
    if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide || !data) {
        return nullptr;
    }
    // At the largest size, 32767 * 32767 * 4 is 4294705156: past a 32-bit int, hence the casts,
    // yet still within a 32-bit size_t, so the product cannot wrap.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (size < bytes) {
        return nullptr;
    }
    auto frame = std::make_shared<VideoFrame>();
    frame->layout = Rgba;
    frame->colorMatrix = Bt709;
    frame->fullRange = false;
    frame->width = frame->outputWidth = frame->depthWidth = width;
    frame->height = frame->outputHeight = frame->depthHeight = height;
    frame->timestamp = timestamp;
    frame->generation = 1;
    frame->depthRgba.assign(data, data + bytes);
    frame->planes[0] = frame->depthRgba;
    return frame;
}

std::shared_ptr<VideoFrame> captureFrameFromSample(GstSample* sample, double timestamp)
{
    GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
    if (!caps || gst_caps_get_size(caps) == 0) {
        return nullptr;
    }
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    int width = 0;
    int height = 0;
    if (!gst_structure_get_int(structure, "width", &width) || !gst_structure_get_int(structure, "height", &height)) {
        return nullptr;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        return nullptr;
    }
    auto frame = makeCaptureFrame(width, height, map.data, map.size, timestamp);
    // The pixels were read while the mapping was valid; the unmap runs whether or not a frame came
    // back.
    gst_buffer_unmap(buffer, &map);
    return frame;
}
