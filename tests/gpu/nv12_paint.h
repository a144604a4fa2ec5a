#pragma once
// Paints an NV12 frame pixel by pixel for the GPU tests: `colourAt(x, y)`
// gives the Y, U and V of a pixel (any three-element indexable), and each
// chroma sample takes the colour of the top-left pixel of its 2x2 block.
// The frame's planes must already be sized for its width and height.
#include "common/video_frame.h"

#include <cstddef>

template <typename ColourAt>
void paintNv12(VideoFrame& f, ColourAt colourAt)
{
    const int w = f.width, h = f.height, cw = (w + 1) / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto& c = colourAt(x, y);
            f.planes[0][static_cast<size_t>(y) * w + x] = c[0];
            if (x % 2 == 0 && y % 2 == 0) {
                const size_t at = (static_cast<size_t>(y / 2) * cw + x / 2) * 2;
                f.planes[1][at] = c[1];
                f.planes[1][at + 1] = c[2];
            }
        }
    }
}
