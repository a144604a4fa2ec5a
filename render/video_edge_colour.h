#pragma once
// The solid background colour of a video frame: the mean of a 4 x 4 sample
// grid, darkened into 0.01..0.91. Pure, so it tests without a GPU.

#include "common/video_frame.h"

#include <array>
#include <cstdint>
#include <vector>

// False when the frame's planes are too small to sample (keep the old colour).
bool videoEdgeColour(const VideoFrame& frame, std::array<float, 4>& colour);
// A planar (NV12 or I420) frame's picture at most maxWidth pixels wide, its
// aspect kept, each pixel the frame's pixel it falls on, as RGBA bytes: for
// the blurred background of a new video, made on the CPU. False for other
// frames, or planes too small for the frame.
struct SmallPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
bool smallPlanarPicture(const VideoFrame& frame, int maxWidth, SmallPicture& picture);
// One Y, U, V sample to RGB (0..1 each, clamped) with the frame's matrix and range.
std::array<double, 3> yuvToRgb(int y, int u, int v, int matrix, bool fullRange);
