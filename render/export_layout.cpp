#include "render/export_layout.h"

#include "render/stereo_format.h"
#include "render/uniforms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// A grid of columns x rows cells of one size, rows from the top.
void fillGrid(ExportLayout& layout, int columns, int rows, double cellWidth, double cellHeight)
{
    layout.columns = columns;
    layout.rows = rows;
    layout.cellWidth = cellWidth;
    layout.cellHeight = cellHeight;
    layout.cells.clear();
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            ExportCell cell;
            cell.column = column;
            cell.row = row;
            cell.x = column * cellWidth;
            cell.y = row * cellHeight;
            // Neighbouring cells alternate eyes, so a 2 x 2 grid holds left,
            // right over right, left.
            cell.drawMode = DrawLeftView + (column + row) % 2;
            layout.cells.push_back(cell);
        }
    }
}

void singleCell(ExportLayout& layout, double width, double height, int drawMode)
{
    layout.width = width;
    layout.height = height;
    fillGrid(layout, 1, 1, width, height);
    layout.cells[0].drawMode = drawMode;
}

}  // namespace

ExportLayout exportLayoutFor(int exportFormat, float contentWidth, float contentHeight)
{
    const double cw = contentWidth;
    const double ch = contentHeight;
    ExportLayout layout;
    switch (exportFormat) {
    case Plain2D: singleCell(layout, cw, ch, DrawColourOnly); break;
    case Anaglyph: singleCell(layout, cw, ch, 4); break;  // the Natural Color anaglyph
    case ColorDepth:
        // The picture as it is, colour and depth side by side.
        singleCell(layout, 2 * cw, ch, DrawPlain);
        layout.exportDepthLayout = 1;
        break;
    case SideBySide:
        layout.width = 2 * cw;
        layout.height = ch;
        fillGrid(layout, 2, 1, cw, ch);
        break;
    case SideBySideHalf:
        layout.width = cw;
        layout.height = ch;
        fillGrid(layout, 2, 1, cw / 2, ch);
        break;
    case FreeView:
        layout.width = cw;
        layout.height = ch;
        fillGrid(layout, 2, 2, cw / 2, ch / 2);
        break;
    case FreeViewLrl:
        layout.width = 1.5 * cw;
        layout.height = ch / 2;
        fillGrid(layout, 3, 1, cw / 2, ch / 2);
        break;
    case Quilt: {
        const float t = quiltExportViewSide / std::max(contentWidth, contentHeight);
        const double qw = std::roundf(t * contentWidth);
        const double qh = std::roundf(t * contentHeight);
        layout.width = quiltExportColumns * qw;
        layout.height = quiltExportRows * qh;
        fillGrid(layout, quiltExportColumns, quiltExportRows, qw, qh);
        // View k lies in column k mod 9 of row k / 9 counted from the bottom.
        layout.cells.clear();
        for (int view = 0; view < quiltExportViews; ++view) {
            ExportCell cell;
            cell.column = view % quiltExportColumns;
            cell.row = quiltExportRows - 1 - view / quiltExportColumns;
            cell.x = cell.column * qw;
            cell.y = cell.row * qh;
            cell.drawMode = DrawLeftView;
            cell.quiltView = view;
            layout.cells.push_back(cell);
        }
        break;
    }
    default: singleCell(layout, cw, ch, DrawLeftView); break;  // 4 and unknown ids: the left view
    }
    return layout;
}

bool isExportAllowed(int exportFormat, int contentFormat, bool helpMessageShown)
{
    if (helpMessageShown) return false;
    if (contentFormat == Plain2D || contentFormat == Anaglyph) return false;
    const bool needsDepth = exportFormat == Plain2D || exportFormat == ColorDepth || exportFormat == Quilt;
    return !needsDepth || contentFormat == ColorDepth;
}

bool isExportTextureSizeValid(double width, double height)
{
    // The sides become 32-bit unsigned texture sizes; anything larger would
    // not survive that conversion.
    constexpr double largest = static_cast<double>(UINT32_MAX);
    auto usable = [](double side) { return std::isfinite(side) && side >= 1.0 && side <= largest; };
    return usable(width) && usable(height);
}

std::vector<QuiltViewParameters> quiltViewParameters(double strength, double parallaxOffset)
{
    std::vector<QuiltViewParameters> views(quiltExportViews);
    const double strengthStep = -16.0 * strength / (quiltExportViews - 1);
    const double parallaxStep = -16.0 * parallaxOffset / (quiltExportViews - 1);
    double s = 8.0 * strength;
    double p = 8.0 * parallaxOffset;
    for (QuiltViewParameters& view : views) {
        view.strength = s;
        view.parallaxOffset = p;
        s += strengthStep;
        p += parallaxStep;
    }
    return views;
}

SDL_PixelFormat readbackSurfaceFormat(SDL_GPUTextureFormat format)
{
    switch (format) {
    // Bytes B, G, R, A in memory (ARGB8888 on a little-endian machine).
    case SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM:
    case SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM_SRGB: return SDL_PIXELFORMAT_BGRA32;
    // Bytes R, G, B, A (ABGR8888 on a little-endian machine).
    case SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM:
    case SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM_SRGB: return SDL_PIXELFORMAT_RGBA32;
    // Red in the low ten bits, alpha in the top two.
    case SDL_GPU_TEXTUREFORMAT_R10G10B10A2_UNORM: return SDL_PIXELFORMAT_ABGR2101010;
    default: return SDL_PIXELFORMAT_UNKNOWN;
    }
}
