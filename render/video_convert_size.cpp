#include "render/video_convert_size.h"

#include <algorithm>
#include <cmath>

namespace {

// The layouts whose one view is the whole frame (flat, anaglyph, not
// specified): the picture drawn is the frame itself, fitted into the window.
bool viewIsWholeFrame(int stereoFormat)
{
    return stereoFormat == 0 || stereoFormat == 1 || stereoFormat == 11;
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
    if (in.wholeFrameWanted || !viewIsWholeFrame(in.stereoFormat)) return whole;
    if (!(in.contentWidth > 0) || !(in.contentHeight > 0) || !(in.targetWidth > 0) || !(in.targetHeight > 0) ||
        !(in.zoom > 0) || !std::isfinite(in.zoom)) {
        return whole;
    }
    // The content's fit into the window (letterbox or pillarbox), then the zoom.
    const double aspect = static_cast<double>(in.contentWidth) / in.contentHeight;
    double drawnWidth = in.targetWidth, drawnHeight = in.targetHeight;
    if (static_cast<double>(in.targetWidth) / in.targetHeight > aspect) {
        drawnWidth = in.targetHeight * aspect;
    } else {
        drawnHeight = in.targetWidth / aspect;
    }
    drawnWidth *= in.zoom;
    drawnHeight *= in.zoom;
    VideoConvertSize size;
    size.width = std::clamp(std::max(wholePixels(drawnWidth), in.leastWidth), 1, in.outputWidth);
    size.height = std::clamp(std::max(wholePixels(drawnHeight), in.leastHeight), 1, in.outputHeight);
    return size;
}
