#pragma once
// One decoded picture on its way from a producer thread to the main thread.
// Filled completely by its maker before it is published, never changed after.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

enum VideoFrameLayout : int32_t {
    Rgba = 0,
    Nv12 = 1,
    I420 = 2,
};

enum ColorMatrix : int32_t {
    Bt601 = 0,
    Bt709 = 1,
    Bt2020 = 2,
};

struct MotionVector {
    float dstX, dstY;
    float srcX, srcY;
    float blockWidth, blockHeight;
};

struct VideoFrame {
    int32_t layout = Rgba;
    int32_t colorMatrix = Bt601;
    bool fullRange = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t depthWidth = 0;
    int32_t depthHeight = 0;
    double timestamp = 0;
    uint64_t generation = 0;
    std::array<std::vector<uint8_t>, 3> planes;
    std::vector<uint8_t> depthRgba;
    std::vector<MotionVector> motionVectors;
    // Planes borrowed from a buffer that `planeOwner` keeps (a decoder's
    // picture, mapped), read in place of `planes` while it is set: a picture
    // handed on without copying its pixels. Read them with framePlane.
    std::shared_ptr<const void> planeOwner;
    std::array<const uint8_t*, 3> borrowedPlanes{};
    std::array<size_t, 3> borrowedSizes{};
};

// Plane `index` of a frame (0..2), its own or borrowed.
inline std::span<const uint8_t> framePlane(const VideoFrame& frame, int index)
{
    if (frame.planeOwner) return {frame.borrowedPlanes[index], frame.borrowedSizes[index]};
    return {frame.planes[index].data(), frame.planes[index].size()};
}

using VideoFramePtr = std::shared_ptr<VideoFrame>;
