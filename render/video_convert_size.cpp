#include "render/video_convert_size.h"

#include <algorithm>
#include <cmath>

namespace {

// How many views a layout puts across and down its frame, each drawn at most
// at the size of one view fitted into the window: the flat, anaglyph and
// unspecified frames are one view; the side-by-side and top-and-bottom
// layouts (full or half size per eye) two. {0, 0} for the layouts whose
// frame is read in other ways (colour plus depth reads depth texels beside
// the colour, the quilt and free-view layouts other grids): they get the
// whole frame.
struct ViewGrid {
    int across = 0, down = 0;
};

ViewGrid viewGrid(int stereoFormat)
{
    switch (stereoFormat) {
    case 0: case 1: case 11:
        return {1, 1};
    case 3: case 4: case 5:
        return {2, 1};
    case 9: case 10:
        return {1, 2};
    default:
        return {0, 0};
    }
}

// Pixels drawn along one axis as a whole number, a hair of float error
// below a whole count taken as that count.
int wholePixels(double drawn)
{
    return static_cast<int>(std::ceil(drawn - 0.01));
}

}  // namespace

VideoConvertSize videoConvertSize(const VideoConvertInput& in)
{
    const VideoConvertSize whole{in.outputWidth, in.outputHeight};
    if (in.outputWidth <= 0 || in.outputHeight <= 0) return whole;
    const ViewGrid grid = viewGrid(in.stereoFormat);
    if (in.wholeFrameWanted || grid.across == 0) return whole;
    if (!(in.contentWidth > 0) || !(in.contentHeight > 0) || !(in.targetWidth > 0) || !(in.targetHeight > 0) ||
        !(in.zoom > 0) || !std::isfinite(in.zoom)) {
        return whole;
    }
    // One view's fit into the window (letterbox or pillarbox), then the zoom;
    // output modes that split the window draw each view smaller still.
    const double aspect = static_cast<double>(in.contentWidth) / in.contentHeight;
    double drawnWidth = in.targetWidth, drawnHeight = in.targetHeight;
    if (static_cast<double>(in.targetWidth) / in.targetHeight > aspect) {
        drawnWidth = in.targetHeight * aspect;
    } else {
        drawnHeight = in.targetWidth / aspect;
    }
    drawnWidth *= in.zoom * grid.across;
    drawnHeight *= in.zoom * grid.down;
    VideoConvertSize size;
    size.width = std::clamp(std::max(wholePixels(drawnWidth), in.leastWidth), 1, in.outputWidth);
    size.height = std::clamp(std::max(wholePixels(drawnHeight), in.leastHeight), 1, in.outputHeight);
    return size;
}

VideoConvertSize largestViewDrawn(const std::vector<ViewCell>& cells, float contentWidth, float contentHeight,
                                  double zoom)
{
    VideoConvertSize largest;
    if (!(contentWidth > 0) || !(contentHeight > 0) || !(zoom > 0) || !std::isfinite(zoom)) return largest;
    const double aspect = static_cast<double>(contentWidth) / contentHeight;
    for (const ViewCell& cell : cells) {
        if (!(cell.width > 0) || !(cell.height > 0)) continue;
        double w = cell.width, h = cell.height;
        if (w / h > aspect) {
            w = h * aspect;
        } else {
            h = w / aspect;
        }
        largest.width = std::max(largest.width, wholePixels(w * zoom));
        largest.height = std::max(largest.height, wholePixels(h * zoom));
    }
    return largest;
}

VideoConvertSize refinedDepthSize(int mapWidth, int mapHeight, VideoConvertSize drawn)
{
    const VideoConvertSize twice{2 * mapWidth, 2 * mapHeight};
    if (mapWidth <= 0 || mapHeight <= 0 || drawn.width <= 0 || drawn.height <= 0) return twice;
    return {std::clamp(drawn.width, mapWidth, twice.width), std::clamp(drawn.height, mapHeight, twice.height)};
}
