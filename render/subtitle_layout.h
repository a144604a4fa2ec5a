#pragma once
// Where subtitles go, without the GPU: the wrap width of text subtitles,
// whether a bitmap subtitle holds one caption for each eye, and the part of a
// bitmap subtitle an interface view draws and where.

#include "common/vec2.h"

#include <cstdint>

// The width text subtitles wrap at: 95 % of the window, at least 256 pixels.
int subtitleWrapWidth(float windowPixelWidth);

// A text subtitle rendered with its lines centred is as wide as the wrap
// width. The columns equally far in from both edges that hold no visible
// pixel can go without moving the text off the centre: the number of them
// on each side, at most half the width. `rgba` holds width x height pixels
// of 4 bytes, alpha last, `pitch` bytes a row.
int clearSideColumns(const uint8_t* rgba, int width, int height, int pitch);

// True when a bitmap subtitle of a stereo video has a caption in each eye's
// half of its canvas: for side-by-side sources (formats 3, 4, 5) the visible
// columns left of the middle end at L, those right of it begin at R, and
// R - L exceeds an eighth of the canvas width; top-and-bottom sources (9, 10)
// are tested the same way on rows; every other format is never a pair.
// `rgba` holds width x height pixels of 4 bytes, alpha last.
bool isStereoPairSubtitle(const uint8_t* rgba, int width, int height, int x, int y, int canvasWidth, int canvasHeight,
                          int stereoFormat);

// How many copies of the interface the window shows side by side: two in
// fullscreen Color + Depth, SBS Full and SBS Half, else one.
int interfaceViewCount(int outputMode, bool fullscreen);
// The horizontal stretch of interface elements: 2 in fullscreen SBS Full
// (whose halves are not widened again by the display), else 1.
float interfaceStretch(int outputMode, bool fullscreen);
// Which eye's caption a view shows: the view index in the two-view modes
// with 3D on (exchanged with swapped eyes), else 0.
int subtitleEye(int viewIndex, int viewCount, bool stereoEnabled, int swapEyes);

struct BitmapSubtitleView {
    // The subtitle as setSubtitle keeps it.
    int x = 0, y = 0, width = 0, height = 0;
    int canvasWidth = 0, canvasHeight = 0;
    bool stereoPair = false;
    int stereoFormat = 0;
    int eye = 0;
    // The frame it is drawn in (interface units, y up).
    float targetWidth = 0, targetHeight = 0;
    Vec2f viewSize;  // one view of the picture on screen
    float zoom = 1;
    Vec2f pan;
};

struct SubtitleQuad {
    Vec2f centre;  // interface units, y up
    Vec2f size;
    float cell[4] = {0, 0, 1, 1};  // part of the texture: u, v offset and extent
};

// The quad that draws the part of the bitmap inside its eye's region of the
// canvas over the picture; false when none of it lies in the region.
bool placeBitmapSubtitle(const BitmapSubtitleView& view, SubtitleQuad& quad);
