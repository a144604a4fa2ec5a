#pragma once
// The export layouts: for an export format (a StereoFormat id) and the
// content size, the size of the export texture, its grid of cells and what
// each cell shows. Also the rules that refuse an export and the swept 3D
// parameters of the quilt's views. Pure logic, shared by the export render
// and its tests.

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_pixels.h>

#include <vector>

// One view of an export: its viewport in texture pixels (origin at the
// top-left, as GPU viewports are) and the drawMode it is drawn with.
struct ExportCell {
    int column = 0;
    int row = 0;  // counted from the top
    double x = 0;
    double y = 0;
    int drawMode = 0;
    int quiltView = -1;  // quilt view number 0..71 (from the bottom-left), -1 elsewhere
};

struct ExportLayout {
    double width = 0;  // texture size before truncation to whole pixels
    double height = 0;
    int columns = 1;
    int rows = 1;
    double cellWidth = 0;
    double cellHeight = 0;
    int exportDepthLayout = 0;  // 1: colour plus depth side by side in one cell
    std::vector<ExportCell> cells;  // in drawing order
};

inline constexpr int quiltExportColumns = 9;
inline constexpr int quiltExportRows = 8;
inline constexpr int quiltExportViews = quiltExportColumns * quiltExportRows;
// The larger side of one quilt view, in pixels.
inline constexpr float quiltExportViewSide = 864.0f;

// The layout of `exportFormat` for content of contentWidth x contentHeight.
// Cells come rows from the top, left to right within a row; the quilt's from
// its bottom row upwards, so that they are in view order.
ExportLayout exportLayoutFor(int exportFormat, float contentWidth, float contentHeight);

// Whether an export may be made at all: not while a help message stands in
// place of the picture, not of plain 2D or anaglyph content (it has no views
// to export), and the flat, colour-plus-depth and quilt exports only of
// colour-plus-depth content (they need its depth).
bool isExportAllowed(int exportFormat, int contentFormat, bool helpMessageShown);

// A texture size that can be made: both sides finite, at least 1 and small
// enough to be a 32-bit unsigned pixel count.
bool isExportTextureSizeValid(double width, double height);

// Stereo strength and parallax offset of each quilt view, view 0 first: from
// 8 times the given values down to -8 times them, stepped in double precision.
struct QuiltViewParameters {
    double strength = 0;
    double parallaxOffset = 0;
};
std::vector<QuiltViewParameters> quiltViewParameters(double strength, double parallaxOffset);

// The surface format whose memory layout matches a read-back of a texture of
// `format`, or SDL_PIXELFORMAT_UNKNOWN when the texture cannot be read back
// into a 32-bit surface.
SDL_PixelFormat readbackSurfaceFormat(SDL_GPUTextureFormat format);
