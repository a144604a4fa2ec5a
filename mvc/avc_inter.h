#pragma once
// Inter prediction samples (H.264 clause 8.4.2.2 and 8.4.2.3) for 8-bit
// 4:2:0 frames: luma at quarter-sample positions with the 6-tap filter,
// chroma at eighth-sample positions with the bilinear filter, reference
// areas reaching outside the picture read through clamped coordinates, and
// the result combined with what the destination already holds by a weight
// (copy, default average, explicit or implicit weighting).
//
// There is no separate prediction buffer: the first prediction of a block
// is written with a copy or single-list weight, the second (list 1 of a
// bi-predicted block) is combined with the destination by a pair weight.

#include <cstddef>
#include <cstdint>

// out = Clip1((destination * previous + prediction * current + offset) >> shift)
struct AvcWeight {
    int32_t previous; // weight of the sample already in the destination
    int32_t current;  // weight of the new prediction
    int32_t offset;   // added before the shift, rounding included
    int32_t shift;    // 0..15
};

// The first prediction as it is.
AvcWeight avcWeightCopy();
// Default bi-prediction (8.4.2.3.1): (a + b + 1) >> 1.
AvcWeight avcWeightAverage();
// Explicit single-list weighting (8.4.2.3.2) with weight w, offset o and
// log2 denominator logWD.
AvcWeight avcWeightExplicitSingle(int w, int o, int logWD);
// Explicit bi-prediction: w0/o0 of the list-0 reference, w1/o1 of list 1.
AvcWeight avcWeightExplicitPair(int w0, int o0, int w1, int o1, int logWD);
// Implicit bi-prediction with list-1 weight w1 (list 0 gets 64 - w1).
AvcWeight avcWeightImplicit(int w1);

// The explicit weights and offsets of one plane for the two references of
// a block (those of an unused list are ignored), with the plane's
// log2 denominator.
struct AvcExplicitWeights {
    int w0, o0, w1, o1, logWD;
};

// The weight of one prediction of a block (8.4.2.3): weightingMode is 0
// (default), 1 (explicit) or 2 (implicit: list-1 weight implicitW1); list
// is 0 or 1; bothLists says the block uses both lists, whose list-1
// prediction then combines with the list-0 one already in the destination.
AvcWeight avcBlockWeight(int weightingMode, int list, bool bothLists, const AvcExplicitWeights& weights,
    int implicitW1);

// The implicit list-1 weight w1 of 8.4.2.3.1 for a pair of references:
// 32 when either is a long-term reference, when both have the same POC, or
// when the scaled distance falls outside -64..128.
int avcImplicitWeight(int currPoc, int poc0, int poc1, bool longTerm0, bool longTerm1);

// Whether the luma filter for a width x height block at integer position
// (x, y) with fractions (xFrac, yFrac) reads only samples inside a
// pictureWidth x pictureHeight plane: a fraction makes the filter read from
// two samples before to three after each integer position in its direction.
bool avcLumaReadsInside(int x, int y, int xFrac, int yFrac, int width, int height, int pictureWidth,
    int pictureHeight);
// The same for chroma, whose fraction reads one sample further.
bool avcChromaReadsInside(int x, int y, int xFrac, int yFrac, int width, int height, int pictureWidth,
    int pictureHeight);

// Interpolates a width x height luma block (width 4, 8 or 16; height 4, 8 or
// 16) from src, whose samples around the block (2 before, 3 after in each
// direction with a fraction) must be readable, and combines it into dst.
void avcInterpolateLuma(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int xFrac,
    int yFrac, int width, int height, AvcWeight weight);

// The luma prediction of a block whose top-left integer position in the
// reference plane is (x, y), anywhere (far outside included): reads the
// plane in place when the filter stays inside, else through clamped
// coordinates into a scratch area.
void avcCompensateLuma(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* plane, ptrdiff_t planeStride,
    int pictureWidth, int pictureHeight, int x, int y, int xFrac, int yFrac, int width, int height,
    AvcWeight weight);

// Bilinear chroma interpolation of a width x height block (width 2, 4 or 8;
// height 2, 4 or 8) with eighth-sample fractions; src must be readable one
// sample further right / down where the fraction is not 0.
void avcInterpolateChroma(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int xFrac,
    int yFrac, int width, int height, AvcWeight weight);

// The chroma prediction of one plane (Cb or Cr) from integer position
// (x, y), anywhere, as avcCompensateLuma does for luma.
void avcCompensateChroma(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* plane, ptrdiff_t planeStride,
    int pictureWidth, int pictureHeight, int x, int y, int xFrac, int yFrac, int width, int height,
    AvcWeight weight);

// Both chroma planes of a block at once: Cb at dst and src, Cr crOffset
// further in both (the planes share their rows), each with its own weight;
// the same as avcInterpolateChroma on each plane.
void avcInterpolateChromaPlanes(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
    ptrdiff_t crOffset, int xFrac, int yFrac, int width, int height, AvcWeight cb, AvcWeight cr);

// The prediction of both chroma planes (laid out as for
// avcInterpolateChromaPlanes) from integer position (x, y), anywhere.
void avcCompensateChromaPlanes(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* plane, ptrdiff_t planeStride,
    ptrdiff_t crOffset, int pictureWidth, int pictureHeight, int x, int y, int xFrac, int yFrac, int width,
    int height, AvcWeight cb, AvcWeight cr);
