#pragma once
// What the GPU tests that compare two drawn frames share: where two frames
// differ most, and a video frame with detail everywhere, so that a wrong view,
// eye or filter shows as a difference.
#include "gpu_fixture.h"
#include "nv12_paint.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

// The largest channel difference between two frames of the same size, and
// the first pixel where it is.
struct FrameDifference {
    int largest = 0;
    int x = 0, y = 0;
};

inline FrameDifference largestDifference(SDL_Surface* a, SDL_Surface* b)
{
    FrameDifference d;
    for (int y = 0; y < a->h; ++y) {
        for (int x = 0; x < a->w; ++x) {
            const Rgb p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            for (int i = 0; i < 3; ++i) {
                if (std::abs(p[i] - q[i]) > d.largest) d = {std::abs(p[i] - q[i]), x, y};
            }
        }
    }
    return d;
}

// A full range BT.709 NV12 frame of w x h (both even): luma rising across,
// U rising down, V in blocks of `block` pixels.
inline VideoFrame detailNv12(int w, int h, int block)
{
    const size_t luma = static_cast<size_t>(w) * h;
    VideoFrame f{.layout = Nv12, .colorMatrix = Bt709, .fullRange = true, .width = w, .height = h, .outputWidth = w,
                 .outputHeight = h, .depthWidth = 0, .depthHeight = 0, .timestamp = 0, .generation = 0,
                 .planes = {std::vector<uint8_t>(luma), std::vector<uint8_t>(luma / 2), {}}, .depthRgba = {},
                 .motionVectors = {}, .planeOwner = {}, .borrowedPlanes = {}, .borrowedSizes = {}};
    paintNv12(f, [&](int x, int y) {
        return std::array<uint8_t, 3>{static_cast<uint8_t>(16 + x * 219 / (w - 1)),
                                      static_cast<uint8_t>(40 + y * 176 / (h - 1)),
                                      static_cast<uint8_t>(((x / block + y / block) % 2) ? 200 : 60)};
    });
    return f;
}
