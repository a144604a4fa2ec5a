#include "render/background_bands.h"

#include <algorithm>
#include <cmath>

bool coveredPixels(const ContentPlacement& p, PixelRect& covered)
{
    covered = {};
    if (!(p.targetWidth > 0) || !(p.targetHeight > 0) || !(p.targetAspect > 0) || !(p.contentAspect > 0) ||
        !(p.scale > 0)) {
        return false;
    }
    // The fit of Image.vert: the share of the target taken per axis.
    const double fitX = std::min(1.0, static_cast<double>(p.contentAspect) / p.targetAspect);
    const double fitY = std::min(1.0, static_cast<double>(p.targetAspect) / p.contentAspect);
    const double halfWidth = 0.5 * p.scale * p.targetWidth * fitX;
    const double halfHeight = 0.5 * p.scale * p.targetHeight * fitY;
    const double cx = 0.5 * p.targetWidth + p.panX, cy = 0.5 * p.targetHeight + p.panY;
    // A pixel is drawn when its centre lies inside the quad; one more pixel
    // on each side keeps the rule's edge cases out. Edges a hair off a whole
    // pixel (float error in the aspects) count as on it.
    constexpr double hair = 1e-3;
    const double left = std::ceil(cx - halfWidth - hair) + 1, right = std::floor(cx + halfWidth + hair) - 1;
    const double top = std::ceil(cy - halfHeight - hair) + 1, bottom = std::floor(cy + halfHeight + hair) - 1;
    const double x0 = std::max(left, 0.0), x1 = std::min(right, static_cast<double>(p.targetWidth));
    const double y0 = std::max(top, 0.0), y1 = std::min(bottom, static_cast<double>(p.targetHeight));
    if (!(x1 > x0) || !(y1 > y0)) return false;
    covered = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
    return true;
}

Bands bandsAround(const PixelRect& covered, int width, int height)
{
    Bands bands;
    const auto add = [&](int x, int y, int w, int h) {
        if (w > 0 && h > 0) bands.rects[bands.count++] = {x, y, w, h};
    };
    const int right = covered.x + covered.width, bottom = covered.y + covered.height;
    add(0, 0, width, covered.y);
    add(0, bottom, width, height - bottom);
    add(0, covered.y, covered.x, covered.height);
    add(right, covered.y, width - right, covered.height);
    return bands;
}
