/*
 * Paints one cell of the sheet pixel by pixel, taking the alpha from each pixel centre's distance
 * to the middle of the cell.
 */
#include "render/icon_ring.h"

#include <algorithm>
#include <cmath>

bool drawIconRing(uint8_t* pixels, int width, int height, size_t pitch, int icon)
{
    constexpr int grid = 8;
    if (!pixels || width <= 0 || height <= 0 || width % grid != 0 || height % grid != 0) return false;
    if (icon < 0 || icon >= grid * grid) return false;  // no such cell: nothing to draw into
    const int cw = width / grid, ch = height / grid;
    // Cells count row by row: in a 512 x 512 sheet, icon 10 is column 2, row 1, so its cell starts
    // at (128, 64).
    const int x0 = (icon % grid) * cw, y0 = (icon / grid) * ch;
    const double outer = 0.36 * std::min(cw, ch);
    const double inner = 0.26 * outer;
    const double cx = x0 + cw * 0.5, cy = y0 + ch * 0.5;
    for (int y = y0; y < y0 + ch; ++y) {
        uint8_t* row = pixels + pitch * static_cast<size_t>(y);
        for (int x = x0; x < x0 + cw; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // Each edge fades over one pixel: a centre exactly on it gets 0.5, so alpha 127.
            const double c = std::min(d - inner + 0.5, outer - d + 0.5);
            const uint8_t alpha = c < 0 ? 0 : (c > 1 ? 255 : static_cast<uint8_t>(std::trunc(c * 255)));
            uint8_t* p = row + static_cast<size_t>(x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = alpha;
        }
    }
    return true;
}
