#pragma once
// The main window's size bookkeeping and the borderless window's hit areas.

#include <SDL3/SDL_video.h>

extern float windowPixelRatio;

// Reads the window's pixel size into the renderer and the pixel ratio.
void updateWindowMetrics();

enum class HitArea { Normal, Draggable, TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left };
// Where a point of a borderless window lies: m is the resize margin, b the
// depth of the drag band at the top (both in window coordinates).
HitArea classifyWindowPoint(float x, float y, float width, float height, float margin, float band, bool fullscreen);
