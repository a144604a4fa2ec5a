#pragma once
// The size a video frame's planes are converted to RGBA at. A frame larger
// than the picture drawn from it is converted at the drawn size: the
// conversion is the largest pass of a video frame, and a 1080p frame shown in
// an 800-pixel window would otherwise cost the GPU five times what the window
// shows. Everything that reads the converted picture at a size of its own
// (the lenticular outputs, an export) gets the whole frame; a side-by-side or
// top-and-bottom frame is converted at the size its two views are drawn at.

#include "render/frame_views.h"

#include <vector>

struct VideoConvertInput {
    int outputWidth = 0, outputHeight = 0;      // the frame's output size
    float contentWidth = 0, contentHeight = 0;  // one view of the content (its aspect is the one drawn)
    float targetWidth = 0, targetHeight = 0;    // the window's drawable size in pixels
    double zoom = 1;
    int stereoFormat = 0;
    bool wholeFrameWanted = false;
    // A reader's own least size (the depth refinement's target), 0 for none.
    int leastWidth = 0, leastHeight = 0;
};

struct VideoConvertSize {
    int width = 0, height = 0;
    bool operator==(const VideoConvertSize&) const = default;
};

VideoConvertSize videoConvertSize(const VideoConvertInput& in);

// The largest picture of the content's aspect (contentWidth : contentHeight)
// fitted into any of the cells, times the zoom, in whole pixels: the size a
// view of the video is drawn at. {0, 0} without cells or with no aspect.
VideoConvertSize largestViewDrawn(const std::vector<ViewCell>& cells, float contentWidth, float contentHeight,
                                  double zoom);

// The size a video depth map of mapWidth x mapHeight is refined to: twice
// the map's, but no larger than its views are drawn (`drawn`) and never
// smaller than the map itself; twice when the drawn size is not known
// ({0, 0}: nothing drawn yet, or a reader that takes it at a size of its own).
VideoConvertSize refinedDepthSize(int mapWidth, int mapHeight, VideoConvertSize drawn);
