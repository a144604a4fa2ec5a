#include "render/background_grid.h"

#include "render/stereo_format.h"

#include <algorithm>
#include <cmath>
#include <iterator>

bool blurGridFor(const BlurGridInput& in, BlurGrid& grid)
{
    grid = {};
    if (!(in.targetWidth > 0) || !(in.targetHeight > 0) || in.blurSide <= 0) return false;
    if (!(in.targetAspect > 0) || !(in.contentAspect > 0)) return false;
    if (!(in.region[2] > 0) || !(in.region[3] > 0)) return false;
    // Image.vert's cover crop: the share of the picture seen per axis.
    const double seen[2] = {std::min(1.0, static_cast<double>(in.targetAspect) / in.contentAspect),
                            std::min(1.0, static_cast<double>(in.contentAspect) / in.targetAspect)};
    const double size[2] = {in.targetWidth, in.targetHeight};
    const double origin[2] = {in.originX, in.originY};
    const double side = in.blurSide;
    for (int axis = 0; axis < 2; ++axis) {
        // uv = 0.5 + ((pixel - origin) / size - 0.5) * seen; texel position =
        // (region start + uv * region extent) * side - 0.5 (regionBilinear).
        const double start = static_cast<double>(in.region[axis]) * side;
        const double extent = static_cast<double>(in.region[axis + 2]) * side;
        const double scale = seen[axis] * extent / size[axis];
        grid.scale[axis] = static_cast<float>(scale);
        grid.offset[axis] = static_cast<float>(start + (0.5 - 0.5 * seen[axis]) * extent - 0.5 - origin[axis] * scale);
        // The region's texels, as regionBilinear clamps its reads to them.
        const float first = static_cast<float>(in.region[axis]) * static_cast<float>(in.blurSide);
        const float span = static_cast<float>(in.region[axis + 2]) * static_cast<float>(in.blurSide);
        grid.lowTexel[axis] = static_cast<int>(std::floor(first + 0.001f));
        grid.highTexel[axis] = std::max(static_cast<int>(std::ceil(first + span - 0.001f)) - 1, grid.lowTexel[axis]);
    }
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

bool blurRegionOf(int stereoFormat, float region[4])
{
    // Image.frag's pairRegion of the left eye (eye 0).
    float r[4] = {0, 0, 1, 1};
    switch (stereoFormat) {
    case SideBySide:
    case SideBySideHalf: r[2] = 0.5f; break;
    case StereoPair: r[0] = 0.5f; r[2] = 0.5f; break;  // stored for cross-eyed viewing: the left eye on the right
    case FreeView: r[2] = 0.5f; r[3] = 0.5f; break;
    case FreeViewLrl: r[2] = 1.0f / 3.0f; break;
    case TopBottom:
    case TopBottomHalf: r[3] = 0.5f; break;
    default:
        if (!blurCoversWholeTexture(stereoFormat)) return false;
        break;
    }
    std::copy(std::begin(r), std::end(r), region);
    return true;
}
