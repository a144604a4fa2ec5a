#pragma once
// The size of one view of the content and its fit into the window.

#include "render/renderer.h"

// Size of one view of a picture of the given size in the given 3D layout:
// half the width for colour plus depth, side by side and stereo pairs, half
// the height for top and bottom, one cell of a quilt.
Vec2f viewSizeForFormat(float width, float height, int stereoFormat, const QuiltLayout& quilt);
void updateContentLayout(Renderer& renderer);
// Records a content size as the one computeViewAspect fits.
void recordContentSize(Vec2f size);
Vec2f computeViewAspect(Renderer& renderer, float windowWidth, float windowHeight);
