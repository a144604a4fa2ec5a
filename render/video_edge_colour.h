#pragma once
// The solid background colour of a video frame: the mean of a 4 x 4 sample
// grid, darkened into 0.01..0.91. Pure, so it tests without a GPU.

#include "common/video_frame.h"

#include <array>

// False when the frame's planes are too small to sample (keep the old colour).
bool videoEdgeColour(const VideoFrame& frame, std::array<float, 4>& colour);
// One Y, U, V sample to RGB (0..1 each, clamped) with the frame's matrix and range.
std::array<double, 3> yuvToRgb(int y, int u, int v, int matrix, bool fullRange);
