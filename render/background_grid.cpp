#include "render/background_grid.h"

#include "render/stereo_format.h"

#include <algorithm>
#include <cmath>

bool blurGridFor(const BlurGridInput& in, BlurGrid& grid)
{
    grid = {};
    if (!(in.targetWidth > 0) || !(in.targetHeight > 0) || in.blurSide <= 0) return false;
    if (!(in.targetAspect > 0) || !(in.contentAspect > 0)) return false;
    // Image.vert's cover crop: the share of the picture seen per axis.
    const double seen[2] = {std::min(1.0, static_cast<double>(in.targetAspect) / in.contentAspect),
                            std::min(1.0, static_cast<double>(in.contentAspect) / in.targetAspect)};
    const double size[2] = {in.targetWidth, in.targetHeight};
    const double side = in.blurSide;
    for (int axis = 0; axis < 2; ++axis) {
        // uv = 0.5 + (pixel / size - 0.5) * seen; texel position = uv * side - 0.5.
        const double scale = seen[axis] * side / size[axis];
        grid.scale[axis] = static_cast<float>(scale);
        grid.offset[axis] = static_cast<float>((0.5 - 0.5 * seen[axis]) * side - 0.5);
    }
    grid.lowTexel = 0;
    grid.highTexel = in.blurSide - 1;
    // The background program picks its level from the texels per pixel,
    // less half a level: up to the square root of two it reads only the top
    // level. A little under that, as the shader's float rounding may differ.
    const float footprint = std::max(grid.scale[0], grid.scale[1]);
    return footprint <= 1.41f;
}

BlurGridCells blurGridCells(const BlurGrid& grid, const PixelRect& band)
{
    BlurGridCells cells;
    if (band.width <= 0 || band.height <= 0) return cells;
    const int start[2] = {band.x, band.y};
    const int extent[2] = {band.width, band.height};
    for (int axis = 0; axis < 2; ++axis) {
        const double scale = grid.scale[axis], offset = grid.offset[axis];
        const double from = start[axis] * scale + offset;
        const double to = (start[axis] + extent[axis]) * scale + offset;
        const int first = static_cast<int>(std::floor(std::min(from, to)));
        const int last = static_cast<int>(std::floor(std::max(from, to)));
        cells.first[axis] = first;
        cells.count[axis] = last - first + 1;
    }
    return cells;
}

bool blurCoversWholeTexture(int stereoFormat)
{
    switch (stereoFormat) {
    case Plain2D:
    case Anaglyph:
    case ColorDepth:
    case Unspecified: return true;
    default: return false;
    }
}
