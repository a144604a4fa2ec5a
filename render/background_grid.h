#pragma once
// The blurred background drawn as a grid (BackgroundGrid.vert): in the bands
// around an opaque picture, or over the whole of a content cell. The
// background is the top level of the blur texture's part behind the source
// (all of it, or one eye of a stereo pair) magnified over the cell: between
// the centres of four neighbouring texels every pixel is their bilinear mix.
// Drawn as one grid cell per four texels, a grid cell's colours are read
// once per corner instead of once per pixel, and nothing target-sized is
// kept for it.

#include "render/background_bands.h"

// The background quad over one cell of the content grid (a viewport of
// targetWidth x targetHeight pixels at originX, originY on the target), as
// Image.vert places it with its cover crop (the picture fills the cell, its
// overhang cut off), showing `region` of the blur texture (x, y, width,
// height in texture coordinates: the whole texture, or one view of a stereo
// pair, as Image.frag's backgroundRegion picks it).
struct BlurGridInput {
    float targetWidth = 0, targetHeight = 0;
    float targetAspect = 1, contentAspect = 1;
    int blurSide = 0;  // the blur texture's top level, square
    float originX = 0, originY = 0;
    float region[4] = {0, 0, 1, 1};
};

// Where a target pixel position (x right, y down, pixel centres at .5) lies
// in texels of the blur texture's top level (texel centres at whole numbers):
// position = pixel * scale + offset, per axis. Texels lowTexel .. highTexel
// (the region's) are read on each axis.
struct BlurGrid {
    float scale[2] = {0, 0};
    float offset[2] = {0, 0};
    int lowTexel[2] = {0, 0}, highTexel[2] = {0, 0};
};

// The grid of a background that is a magnification of the top level (at
// most about one texel per pixel: the background program then reads no other
// level); false when it is not, or the input is unusable.
bool blurGridFor(const BlurGridInput& input, BlurGrid& grid);

// The cells that meet a band: cell (i, j) spans texel positions i .. i + 1
// and j .. j + 1, cells first .. first + count - 1 per axis.
struct BlurGridCells {
    int first[2] = {0, 0};
    int count[2] = {0, 0};
    int total() const { return count[0] * count[1]; }
};
BlurGridCells blurGridCells(const BlurGrid& grid, const PixelRect& band);

// Whether the blurred background of a source in this 3D layout is the whole
// blur texture (a flat picture, an anaglyph, colour plus depth, whose blur
// holds the colour half only) rather than one view of it.
bool blurCoversWholeTexture(int stereoFormat);

// The part of the blur texture behind a source in this 3D layout (x, y,
// width, height in texture coordinates): the whole of it, or the left eye's
// view of a stereo pair; false for a quilt, whose background is one of its
// views' picked by the quilt's own grid.
bool blurRegionOf(int stereoFormat, float region[4]);
