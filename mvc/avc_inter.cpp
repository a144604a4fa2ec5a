#include "mvc/avc_inter.h"

#include "mvc/avc_dsp.h"
#include "mvc/avc_wrap.h"

#include <cstring>

namespace {

int clipPixel(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

int clampInt(int64_t v, int low, int high)
{
    return int(v < low ? low : v > high ? high : v);
}

uint8_t combine(uint8_t previous, int prediction, const AvcWeight& w)
{
    const int32_t sum =
        wrapAdd(wrapAdd(wrapMul(previous, w.previous), wrapMul(prediction, w.current)), w.offset);
    return uint8_t(clipPixel(sum >> (w.shift & 15)));
}

// The columns x .. x + columns - 1 of rows y .. y + rows - 1 (columns at
// most 32) with every coordinate clamped into the picture: rows lying
// inside horizontally are copied whole, the others through a map of
// clamped columns.
void copyClamped(uint8_t* out, ptrdiff_t outStride, const uint8_t* plane, ptrdiff_t planeStride, int pictureWidth,
    int pictureHeight, int64_t x, int64_t y, int columns, int rows)
{
    const bool inside = x >= 0 && x + columns <= pictureWidth;
    int columnIndex[32];
    if (!inside)
        for (int c = 0; c < columns; ++c)
            columnIndex[c] = clampInt(x + c, 0, pictureWidth - 1);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* source = plane + ptrdiff_t(clampInt(y + r, 0, pictureHeight - 1)) * planeStride;
        uint8_t* row = out + r * outStride;
        if (inside) {
            std::memcpy(row, source + x, size_t(columns));
        } else {
            for (int c = 0; c < columns; ++c)
                row[c] = source[columnIndex[c]];
        }
    }
}

// 6-tap filter (1, -5, 20, 20, -5, 1) over s[-2 * step] .. s[3 * step],
// unrounded (b1, h1 of 8.4.2.2.1).
int sixTap(const uint8_t* s, ptrdiff_t step)
{
    return s[-2 * step] - 5 * s[-step] + 20 * s[0] + 20 * s[step] - 5 * s[2 * step] + s[3 * step];
}

// The sample kinds of Figure 8-4 relative to the integer position G: the
// full samples, the half samples b (horizontal), h (vertical) and j
// (centre), and s and m, the b one row down and the h one column right.
enum Kind { fullG, fullRight, fullDown, halfB, halfS, halfH, halfM, centreJ };

// Table 8-12: the one or two kinds averaged for each (xFrac, yFrac); a
// single kind is listed twice.
constexpr Kind positionKinds[16][2] = {
    {fullG, fullG}, {fullG, halfB}, {halfB, halfB}, {fullRight, halfB},     // yFrac 0: G a b c
    {fullG, halfH}, {halfB, halfH}, {halfB, centreJ}, {halfB, halfM},      // yFrac 1: d e f g
    {halfH, halfH}, {halfH, centreJ}, {centreJ, centreJ}, {centreJ, halfM}, // yFrac 2: h i j k
    {fullDown, halfH}, {halfH, halfS}, {centreJ, halfS}, {halfM, halfS},   // yFrac 3: n p q r
};

int lumaSample(const uint8_t* g, ptrdiff_t stride, Kind kind)
{
    switch (kind) {
    case fullG:
        return g[0];
    case fullRight:
        return g[1];
    case fullDown:
        return g[stride];
    case halfB:
        return clipPixel((sixTap(g, 1) + 16) >> 5);
    case halfS:
        return clipPixel((sixTap(g + stride, 1) + 16) >> 5);
    case halfH:
        return clipPixel((sixTap(g, stride) + 16) >> 5);
    case halfM:
        return clipPixel((sixTap(g + 1, stride) + 16) >> 5);
    case centreJ: {
        // The vertical filter over the unrounded horizontal intermediates.
        int t[6];
        for (int k = 0; k < 6; ++k)
            t[k] = sixTap(g + (k - 2) * stride, 1);
        const int j1 = t[0] - 5 * t[1] + 20 * t[2] + 20 * t[3] - 5 * t[4] + t[5];
        return clipPixel((j1 + 512) >> 10);
    }
    }
    return 0;
}

} // namespace

AvcWeight avcWeightCopy()
{
    return {0, 1, 0, 0};
}

AvcWeight avcWeightAverage()
{
    return {1, 1, 1, 1};
}

AvcWeight avcWeightExplicitSingle(int w, int o, int logWD)
{
    // ((p * w + 2^(logWD - 1)) >> logWD) + o, with the offset moved before
    // the shift: ((2o + 1) << logWD) >> 1; for logWD 0 that is o itself.
    const int32_t offset = wrapShl(2 * o + 1, logWD) >> 1;
    return {0, w, offset, logWD};
}

AvcWeight avcWeightExplicitPair(int w0, int o0, int w1, int o1, int logWD)
{
    // (p0 w0 + p1 w1 + 2^logWD) >> (logWD + 1) + ((o0 + o1 + 1) >> 1), with
    // the offset moved before the shift.
    const int32_t offset = wrapShl((o0 + o1 + 1) | 1, logWD);
    return {w0, w1, offset, logWD + 1};
}

AvcWeight avcWeightImplicit(int w1)
{
    return {64 - w1, w1, 32, 6};
}

AvcWeight avcBlockWeight(int weightingMode, int list, bool bothLists, const AvcExplicitWeights& weights,
    int implicitW1)
{
    const bool pairStep = bothLists && list == 1;
    switch (weightingMode) {
    case 1:
        if (pairStep)
            return avcWeightExplicitPair(weights.w0, weights.o0, weights.w1, weights.o1, weights.logWD);
        if (bothLists)
            return avcWeightCopy(); // list 0 of a pair: weighted with list 1
        return list ? avcWeightExplicitSingle(weights.w1, weights.o1, weights.logWD)
                    : avcWeightExplicitSingle(weights.w0, weights.o0, weights.logWD);
    case 2:
        return pairStep ? avcWeightImplicit(implicitW1) : avcWeightCopy();
    default:
        return pairStep ? avcWeightAverage() : avcWeightCopy();
    }
}

int avcImplicitWeight(int currPoc, int poc0, int poc1, bool longTerm0, bool longTerm1)
{
    // POC differences are clipped to a signed byte first (8.4.1.2.3), so
    // the products below stay small whatever the POCs are.
    const int64_t diff = int64_t(poc1) - poc0;
    if (longTerm0 || longTerm1 || diff == 0)
        return 32;
    const int tb = clampInt(int64_t(currPoc) - poc0, -128, 127);
    const int td = clampInt(diff, -128, 127);
    const int tx = (16384 + (td < 0 ? -td : td) / 2) / td;
    const int distScaleFactor = clampInt((tb * tx + 32) >> 6, -1024, 1023);
    const int w1 = distScaleFactor >> 2;
    if (w1 < -64 || w1 > 128)
        return 32;
    return w1;
}

bool avcLumaReadsInside(int x, int y, int xFrac, int yFrac, int width, int height, int pictureWidth,
    int pictureHeight)
{
    const int before = 2, after = 3;
    const int64_t left = int64_t(x) - (xFrac ? before : 0);
    const int64_t right = int64_t(x) + width - 1 + (xFrac ? after : 0);
    const int64_t top = int64_t(y) - (yFrac ? before : 0);
    const int64_t bottom = int64_t(y) + height - 1 + (yFrac ? after : 0);
    return left >= 0 && right <= pictureWidth - 1 && top >= 0 && bottom <= pictureHeight - 1;
}

bool avcChromaReadsInside(int x, int y, int xFrac, int yFrac, int width, int height, int pictureWidth,
    int pictureHeight)
{
    const int64_t right = int64_t(x) + width - 1 + (xFrac ? 1 : 0);
    const int64_t bottom = int64_t(y) + height - 1 + (yFrac ? 1 : 0);
    return x >= 0 && right <= pictureWidth - 1 && y >= 0 && bottom <= pictureHeight - 1;
}

void avcInterpolateLuma(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int xFrac,
    int yFrac, int width, int height, AvcWeight weight)
{
    avcDsp().interpolateLuma(dst, dstStride, src, srcStride, xFrac, yFrac, width, height, weight);
}

void avcInterpolateLumaPlain(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int xFrac,
    int yFrac, int width, int height, AvcWeight weight)
{
    const Kind* kinds = positionKinds[(xFrac & 3) + 4 * (yFrac & 3)];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* g = src + y * srcStride + x;
            const int first = lumaSample(g, srcStride, kinds[0]);
            const int prediction = kinds[0] == kinds[1] ? first : (first + lumaSample(g, srcStride, kinds[1]) + 1) >> 1;
            dst[y * dstStride + x] = combine(dst[y * dstStride + x], prediction, weight);
        }
}

void avcCompensateLuma(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* plane, ptrdiff_t planeStride,
    int pictureWidth, int pictureHeight, int x, int y, int xFrac, int yFrac, int width, int height,
    AvcWeight weight)
{
    if (avcLumaReadsInside(x, y, xFrac, yFrac, width, height, pictureWidth, pictureHeight)) {
        avcInterpolateLuma(dst, dstStride, plane + ptrdiff_t(y) * planeStride + x, planeStride, xFrac, yFrac, width,
            height, weight);
        return;
    }
    // The area the filter reads, 2 before and 3 after the block, with every
    // coordinate clamped into the picture (Clip3 of 8.4.2.2.1).
    constexpr int scratchStride = 32;
    uint8_t scratch[21 * scratchStride];
    copyClamped(scratch, scratchStride, plane, planeStride, pictureWidth, pictureHeight, int64_t(x) - 2,
        int64_t(y) - 2, width + 5, height + 5);
    avcInterpolateLuma(dst, dstStride, scratch + 2 * scratchStride + 2, scratchStride, xFrac, yFrac, width, height,
        weight);
}

void avcInterpolateChroma(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int xFrac,
    int yFrac, int width, int height, AvcWeight weight)
{
    avcDsp().interpolateChroma(dst, dstStride, src, srcStride, xFrac, yFrac, width, height, weight);
}

void avcInterpolateChromaPlain(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
    int xFrac, int yFrac, int width, int height, AvcWeight weight)
{
    xFrac &= 7;
    yFrac &= 7;
    const int wA = (8 - xFrac) * (8 - yFrac), wB = xFrac * (8 - yFrac), wC = (8 - xFrac) * yFrac, wD = xFrac * yFrac;
    // Neighbours with weight 0 are not read: they may lie past the picture.
    const ptrdiff_t right = xFrac ? 1 : 0, down = yFrac ? srcStride : 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* a = src + y * srcStride + x;
            const int prediction = (wA * a[0] + wB * a[right] + wC * a[down] + wD * a[down + right] + 32) >> 6;
            dst[y * dstStride + x] = combine(dst[y * dstStride + x], prediction, weight);
        }
}

void avcCompensateChroma(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* plane, ptrdiff_t planeStride,
    int pictureWidth, int pictureHeight, int x, int y, int xFrac, int yFrac, int width, int height,
    AvcWeight weight)
{
    if (avcChromaReadsInside(x, y, xFrac, yFrac, width, height, pictureWidth, pictureHeight)) {
        avcInterpolateChroma(dst, dstStride, plane + ptrdiff_t(y) * planeStride + x, planeStride, xFrac, yFrac,
            width, height, weight);
        return;
    }
    // Clip3 of 8.4.2.2.2 on every coordinate of the (width + 1) x
    // (height + 1) area.
    constexpr int scratchStride = 16;
    uint8_t scratch[9 * scratchStride];
    copyClamped(scratch, scratchStride, plane, planeStride, pictureWidth, pictureHeight, x, y, width + 1, height + 1);
    avcInterpolateChroma(dst, dstStride, scratch, scratchStride, xFrac, yFrac, width, height, weight);
}

void avcInterpolateChromaPlanes(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
    ptrdiff_t crOffset, int xFrac, int yFrac, int width, int height, AvcWeight cb, AvcWeight cr)
{
    avcDsp().interpolateChromaPlanes(dst, dstStride, src, srcStride, crOffset, xFrac, yFrac, width, height, cb, cr);
}

void avcInterpolateChromaPlanesPlain(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
    ptrdiff_t crOffset, int xFrac, int yFrac, int width, int height, AvcWeight cb, AvcWeight cr)
{
    avcInterpolateChromaPlain(dst, dstStride, src, srcStride, xFrac, yFrac, width, height, cb);
    avcInterpolateChromaPlain(dst + crOffset, dstStride, src + crOffset, srcStride, xFrac, yFrac, width, height, cr);
}

void avcCompensateChromaPlanes(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* plane, ptrdiff_t planeStride,
    ptrdiff_t crOffset, int pictureWidth, int pictureHeight, int x, int y, int xFrac, int yFrac, int width,
    int height, AvcWeight cb, AvcWeight cr)
{
    if (avcChromaReadsInside(x, y, xFrac, yFrac, width, height, pictureWidth, pictureHeight)) {
        avcInterpolateChromaPlanes(dst, dstStride, plane + ptrdiff_t(y) * planeStride + x, planeStride, crOffset,
            xFrac, yFrac, width, height, cb, cr);
        return;
    }
    avcCompensateChroma(dst, dstStride, plane, planeStride, pictureWidth, pictureHeight, x, y, xFrac, yFrac, width,
        height, cb);
    avcCompensateChroma(dst + crOffset, dstStride, plane + crOffset, planeStride, pictureWidth, pictureHeight, x, y,
        xFrac, yFrac, width, height, cr);
}
