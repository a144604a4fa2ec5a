#pragma once
// The colour guide of the photo depth upscale reduced to the depth map's grid:
// for every depth texel the guide's average colour over the part of the photo
// that texel covers, packed with the depth itself. The depth refinement then
// reads one small texture per neighbour instead of filtering the full photo.

#include "render/mip_chain.h"

#include <cstdint>

// The guide pixels depth texel `index` of a side of `depthSide` texels covers
// on a guide side of `guideSide` pixels: [first, end), never empty, inside
// the guide. Where the guide is the smaller, a texel takes the pixel it starts in.
struct GuideSpan {
    int first = 0;
    int end = 1;
};
GuideSpan guideSpanOfTexel(int index, int depthSide, int guideSide);

// Fills `packed` (depth.width x depth.height RGBA8, rows packed) with, per
// depth texel, the guide's box average over the texel's spans in red, green
// and blue (rounded to the nearest level) and the depth texel's red channel
// in alpha. Rows are split into bands over up to `maxThreads` threads
// (forEachRowBand). Both views are RGBA8 with at least one pixel.
void packGuideWithDepth(const Rgba8View& guide, const Rgba8View& depth, uint8_t* packed, int maxThreads);

// The band of depth rows [firstRow, endRow) of packGuideWithDepth, on this thread.
void packGuideWithDepthRows(const Rgba8View& guide, const Rgba8View& depth, uint8_t* packed, int firstRow,
                            int endRow);
