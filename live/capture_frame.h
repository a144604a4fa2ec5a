#pragma once
// A captured RGBA picture as the VideoFrame that the application shows and
// hands to depth inference.

#include "common/video_frame.h"

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <memory>

// A frame of width x height tightly packed RGBA pixels taken from the first
// width * height * 4 bytes of data; null when the size is not positive, above
// 32767 on a side, or when data holds fewer bytes than the picture needs.
std::shared_ptr<VideoFrame> makeCaptureFrame(int width, int height, const uint8_t* data, size_t size, double timestamp);

// The same from an appsink sample with RGBA caps; null when the sample has no
// caps with "width" and "height", no buffer, or a buffer that cannot be read.
std::shared_ptr<VideoFrame> captureFrameFromSample(GstSample* sample, double timestamp);
