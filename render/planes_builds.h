#pragma once
// Which build of the planes program draws a video frame's cell straight from
// the frame's planes, and which builds a stereo video's frames draw with in
// an output mode: the choice the frame drawing makes, and what a video start
// warms up ahead of the first frame. Pure, so it tests without a GPU.

#include <vector>

// The builds of the planes program. Each has a blended and an unblended
// variant (render/video_upload.h: planesPipelines).
enum class PlanesBuild {
    Plain,           // the picture as it is
    Pair,            // a stereo pair's flat view, one eye, or the eyes interlaced
    Anaglyph,        // the two eyes as an anaglyph, read from the planes as stored
    PackedAnaglyph,  // the same, from the eyes packed as they were uploaded
};

// The build that draws a cell of `drawMode` from the planes; `packed`: the
// frame's eyes were packed as they were uploaded (render/packed_eye_planes.h).
PlanesBuild planesBuildOfCell(int drawMode, bool packed);

// The builds, each once, that the frames of a video stored in 3D layout
// `sourceFormat` and shown in 3D draw their cells with in `outputMode`, in
// its fullscreen or windowed grid; none when that grid is not drawn from the
// planes. The frames' size is not known yet: the eyes are taken as packed
// whenever the layout packs, as it does at the usual sizes.
std::vector<PlanesBuild> videoPlanesBuilds(int outputMode, int sourceFormat, bool fullscreen);
