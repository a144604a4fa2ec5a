#pragma once
// The parts of the window that an opaque content picture leaves uncovered.
// The blurred background is drawn only there: under the picture it would be
// painted over, and on a software rasteriser it is the frame's largest pass.

#include <array>

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The content quad in a target of W x H pixels, as the image vertex program
// places it: fitted by aspect (target aspect over content aspect), scaled
// about the target's centre by `scale` (zoom, audio cover factor), moved by
// the pan (pixels, y down as in the framebuffer).
struct ContentPlacement {
    float targetWidth = 0, targetHeight = 0;
    float targetAspect = 1, contentAspect = 1;
    float panX = 0, panY = 0;
    float scale = 1;
};

// The pixels certainly covered by the content (their centres well inside the
// quad), clipped to the target; false when none are.
bool coveredPixels(const ContentPlacement& placement, PixelRect& covered);

// Up to four rectangles (above, below, left and right of `covered`) that
// together hold every pixel of the W x H target outside it.
struct Bands {
    std::array<PixelRect, 4> rects{};
    int count = 0;
};
Bands bandsAround(const PixelRect& covered, int width, int height);
