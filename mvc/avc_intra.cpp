#include "mvc/avc_intra.h"

#include <cstring>
#include <initializer_list>

namespace {

uint8_t clipPixel(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Rows of a fixed size, so that the copies compile to plain stores.
template <int Size>
void fillRows(uint8_t* dst, ptrdiff_t stride, int value)
{
    for (int y = 0; y < Size; ++y)
        std::memset(dst + y * stride, value, Size);
}

void fill(uint8_t* dst, ptrdiff_t stride, int size, int value)
{
    switch (size) {
    case 4: return fillRows<4>(dst, stride, value);
    case 8: return fillRows<8>(dst, stride, value);
    default: return fillRows<16>(dst, stride, value);
    }
}

// The neighbours of an NxN block (N = 4 or 8) laid out on one line, so
// that every directional mode is a walk along it: e[0..N-1] the left column
// from the bottom up, e[N] the top-left sample, e[N+1..3N] the top row with
// its top-right samples, e[3N+1] the last top sample once more (the
// diagonal-down-left corner reads one past the end).
struct EdgeLine {
    int size;
    uint8_t e[26];

    int left(int y) const { return e[size - 1 - y]; }
    int top(int x) const { return e[size + 1 + x]; }
    // Index of p[-1, y] and p[x, -1] on the line.
    int leftIndex(int y) const { return size - 1 - y; }
    int topIndex(int x) const { return size + 1 + x; }
    int average(int i) const { return (e[i] + e[i + 1] + 1) >> 1; }
    int filtered(int i) const { return (e[i - 1] + 2 * e[i] + e[i + 1] + 2) >> 2; }
};

// Reads the neighbours that are there; missing top-right samples repeat the
// last top sample (8.3.1.2, 8.3.2.2). Entries of missing edges stay 0 and
// are never used.
EdgeLine gatherEdges(const uint8_t* dst, ptrdiff_t stride, int size, unsigned missing)
{
    EdgeLine line{};
    line.size = size;
    if (!(missing & avcMissingLeft))
        for (int y = 0; y < size; ++y)
            line.e[line.leftIndex(y)] = dst[y * stride - 1];
    if (!(missing & avcMissingTop)) {
        const uint8_t* above = dst - stride;
        for (int x = 0; x < size; ++x)
            line.e[line.topIndex(x)] = above[x];
        for (int x = size; x < 2 * size; ++x)
            line.e[line.topIndex(x)] = (missing & avcMissingTopRight) ? above[size - 1] : above[x];
        line.e[line.topIndex(2 * size)] = line.e[line.topIndex(2 * size - 1)];
    }
    if (!(missing & avcMissingTopLeft))
        line.e[size] = dst[-stride - 1];
    return line;
}

// Reference sample filtering of Intra_8x8 (8.3.2.2.1).
EdgeLine filterEdges8x8(const EdgeLine& raw, unsigned missing)
{
    EdgeLine out = raw;
    const bool hasLeft = !(missing & avcMissingLeft);
    const bool hasTop = !(missing & avcMissingTop);
    const bool hasCorner = !(missing & avcMissingTopLeft);
    const int corner = raw.e[8];
    if (hasTop) {
        out.e[raw.topIndex(0)] = uint8_t(hasCorner ? (corner + 2 * raw.top(0) + raw.top(1) + 2) >> 2
                                                   : (3 * raw.top(0) + raw.top(1) + 2) >> 2);
        for (int x = 1; x < 15; ++x)
            out.e[raw.topIndex(x)] = uint8_t(raw.filtered(raw.topIndex(x)));
        out.e[raw.topIndex(15)] = uint8_t((raw.top(14) + 3 * raw.top(15) + 2) >> 2);
        out.e[raw.topIndex(16)] = out.e[raw.topIndex(15)];
    }
    if (hasCorner) {
        if (hasTop && hasLeft)
            out.e[8] = uint8_t((raw.top(0) + 2 * corner + raw.left(0) + 2) >> 2);
        else if (hasTop)
            out.e[8] = uint8_t((3 * corner + raw.top(0) + 2) >> 2);
        else if (hasLeft)
            out.e[8] = uint8_t((3 * corner + raw.left(0) + 2) >> 2);
    }
    if (hasLeft) {
        out.e[raw.leftIndex(0)] = uint8_t(hasCorner ? (corner + 2 * raw.left(0) + raw.left(1) + 2) >> 2
                                                    : (3 * raw.left(0) + raw.left(1) + 2) >> 2);
        for (int y = 1; y < 7; ++y)
            out.e[raw.leftIndex(y)] = uint8_t(raw.filtered(raw.leftIndex(y)));
        out.e[raw.leftIndex(7)] = uint8_t((raw.left(6) + 3 * raw.left(7) + 2) >> 2);
    }
    return out;
}

// Whether an NxN mode has the neighbours it needs; those that do not fall
// back to DC 128 (DC itself adapts to the edges that are there).
bool hasNeighboursFor(int mode, unsigned missing)
{
    switch (mode) {
    case avcIntraVertical:
    case avcIntraDiagonalDownLeft:
    case avcIntraVerticalLeft:
        return !(missing & avcMissingTop);
    case avcIntraHorizontal:
    case avcIntraHorizontalUp:
        return !(missing & avcMissingLeft);
    case avcIntraDiagonalDownRight:
    case avcIntraVerticalRight:
    case avcIntraHorizontalDown:
        return !(missing & (avcMissingLeft | avcMissingTop | avcMissingTopLeft));
    default:
        return true;
    }
}

inline int predictNxNSample(const EdgeLine& line, int mode, int x, int y)
{
    const int n = line.size;
    switch (mode) {
    case avcIntraVertical:
        return line.top(x);
    case avcIntraHorizontal:
        return line.left(y);
    case avcIntraDiagonalDownLeft:
        return line.filtered(line.topIndex(x + y + 1));
    case avcIntraDiagonalDownRight:
        return line.filtered(n + x - y);
    case avcIntraVerticalRight: {
        const int z = 2 * x - y;
        if (z >= 0 && (z & 1) == 0)
            return line.average(line.topIndex(x - (y >> 1) - 1));
        if (z >= -1)
            return line.filtered(line.topIndex(x - (y >> 1) - 1));
        return line.filtered(line.leftIndex(y - 2 * x - 2));
    }
    case avcIntraHorizontalDown: {
        const int z = 2 * y - x;
        if (z >= 0 && (z & 1) == 0)
            return line.average(line.leftIndex(y - (x >> 1)));
        if (z >= -1)
            return line.filtered(line.leftIndex(y - (x >> 1) - 1));
        return line.filtered(line.topIndex(x - 2 * y - 2));
    }
    case avcIntraVerticalLeft:
        if ((y & 1) == 0)
            return line.average(line.topIndex(x + (y >> 1)));
        return line.filtered(line.topIndex(x + (y >> 1) + 1));
    case avcIntraHorizontalUp: {
        const int z = x + 2 * y;
        const int a = y + (x >> 1);
        if (z > 2 * n - 3)
            return line.left(n - 1);
        if (z == 2 * n - 3)
            return (line.left(n - 2) + 3 * line.left(n - 1) + 2) >> 2;
        if ((z & 1) == 0)
            return line.average(line.leftIndex(a + 1));
        return line.filtered(line.leftIndex(a + 1));
    }
    default:
        return 128;
    }
}

int dcNxN(const EdgeLine& line, unsigned missing)
{
    const int n = line.size;
    const int shift = n == 4 ? 2 : 3;
    int sumLeft = 0, sumTop = 0;
    for (int i = 0; i < n; ++i) {
        sumLeft += line.left(i);
        sumTop += line.top(i);
    }
    const bool hasLeft = !(missing & avcMissingLeft), hasTop = !(missing & avcMissingTop);
    if (hasLeft && hasTop)
        return (sumLeft + sumTop + n) >> (shift + 1);
    if (hasLeft)
        return (sumLeft + n / 2) >> shift;
    if (hasTop)
        return (sumTop + n / 2) >> shift;
    return 128;
}

// The samples of one directional mode of an N x N block, the mode and size
// fixed so that each sample's case is settled when compiling.
template <int N, int Mode>
void predictMode(uint8_t* dst, ptrdiff_t stride, const EdgeLine& line)
{
    EdgeLine sized = line;
    sized.size = N;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            dst[y * stride + x] = uint8_t(predictNxNSample(sized, Mode, x, y));
}

void predictNxN(uint8_t* dst, ptrdiff_t stride, const EdgeLine& line, int mode, unsigned missing)
{
    const int n = line.size;
    if (mode < avcIntraVertical || mode > avcIntraHorizontalUp)
        mode = avcIntraDc;
    if (!hasNeighboursFor(mode, missing)) {
        fill(dst, stride, n, 128);
        return;
    }
    if (mode == avcIntraDc) {
        fill(dst, stride, n, dcNxN(line, missing));
        return;
    }
    using ModeLoop = void (*)(uint8_t*, ptrdiff_t, const EdgeLine&);
    constexpr ModeLoop loops4[9] = {predictMode<4, 0>, predictMode<4, 1>, predictMode<4, 2>, predictMode<4, 3>,
        predictMode<4, 4>, predictMode<4, 5>, predictMode<4, 6>, predictMode<4, 7>, predictMode<4, 8>};
    constexpr ModeLoop loops8[9] = {predictMode<8, 0>, predictMode<8, 1>, predictMode<8, 2>, predictMode<8, 3>,
        predictMode<8, 4>, predictMode<8, 5>, predictMode<8, 6>, predictMode<8, 7>, predictMode<8, 8>};
    (n == 4 ? loops4 : loops8)[mode](dst, stride, line);
}

// Sums of the top row and left column of a size x size area.
int sumTop(const uint8_t* dst, ptrdiff_t stride, int count)
{
    int sum = 0;
    for (int x = 0; x < count; ++x)
        sum += dst[x - stride];
    return sum;
}

int sumLeft(const uint8_t* dst, ptrdiff_t stride, int count)
{
    int sum = 0;
    for (int y = 0; y < count; ++y)
        sum += dst[y * stride - 1];
    return sum;
}

template <int Size>
void copyTopRow(uint8_t* dst, ptrdiff_t stride)
{
    uint8_t top[Size];
    std::memcpy(top, dst - stride, Size);
    for (int y = 0; y < Size; ++y)
        std::memcpy(dst + y * stride, top, Size);
}

template <int Size>
void copyLeftColumn(uint8_t* dst, ptrdiff_t stride)
{
    for (int y = 0; y < Size; ++y)
        std::memset(dst + y * stride, dst[y * stride - 1], Size);
}

// Plane prediction of 8.3.3.4 (size 16) and 8.3.4.4 (size 8, 4:2:0).
void predictPlane(uint8_t* dst, ptrdiff_t stride, int size)
{
    const int half = size / 2;
    const uint8_t* above = dst - stride;
    auto left = [&](int y) { return int(dst[y * stride - 1]); };
    int h = 0, v = 0;
    for (int i = 0; i < half; ++i) {
        // Index -1 on either edge is the top-left sample.
        const int topBefore = half - 2 - i >= 0 ? above[half - 2 - i] : above[-1];
        const int leftBefore = half - 2 - i >= 0 ? left(half - 2 - i) : above[-1];
        h += (i + 1) * (above[half + i] - topBefore);
        v += (i + 1) * (left(half + i) - leftBefore);
    }
    const int a = 16 * (left(size - 1) + above[size - 1]);
    const int factor = size == 16 ? 5 : 34;
    const int b = (factor * h + 32) >> 6;
    const int c = (factor * v + 32) >> 6;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            dst[y * stride + x] = clipPixel((a + b * (x - (half - 1)) + c * (y - (half - 1)) + 16) >> 5);
}

// Chroma DC of 8.3.4.1 to 8.3.4.3: each 4x4 block of the 8x8 block takes
// the edges the clause names for its position, as far as they are there.
void predictChromaDc(uint8_t* dst, ptrdiff_t stride, unsigned missing)
{
    const bool hasLeft = !(missing & avcMissingLeft), hasTop = !(missing & avcMissingTop);
    for (int block = 0; block < 4; ++block) {
        const int xO = (block & 1) * 4, yO = (block >> 1) * 4;
        // The top edge is always the row above the macroblock, the left edge
        // the column beside it, at the block's own columns and rows.
        const int top = hasTop ? sumTop(dst + xO, stride, 4) : 0;
        const int leftSum = hasLeft ? sumLeft(dst + yO * stride, stride, 4) : 0;
        int value = 128;
        if ((xO == 0) == (yO == 0)) {
            if (hasLeft && hasTop)
                value = (top + leftSum + 4) >> 3;
            else if (hasLeft)
                value = (leftSum + 2) >> 2;
            else if (hasTop)
                value = (top + 2) >> 2;
        } else if (xO > 0) {
            if (hasTop)
                value = (top + 2) >> 2;
            else if (hasLeft)
                value = (leftSum + 2) >> 2;
        } else {
            if (hasLeft)
                value = (leftSum + 2) >> 2;
            else if (hasTop)
                value = (top + 2) >> 2;
        }
        fill(dst + yO * stride + xO, stride, 4, value);
    }
}

// DC of a 16x16 or 8x8 area from the edges that are there (the 16x16 DC of
// 8.3.3.3; also the fallback of chroma and 16x16 modes whose edge is
// missing, which the chroma DC rule reduces to for one edge).
void predictDcFromEdges(uint8_t* dst, ptrdiff_t stride, int size, bool useLeft, bool useTop)
{
    const int shift = size == 16 ? 4 : 3;
    int value = 128;
    if (useLeft && useTop)
        value = (sumLeft(dst, stride, size) + sumTop(dst, stride, size) + size) >> (shift + 1);
    else if (useLeft)
        value = (sumLeft(dst, stride, size) + size / 2) >> shift;
    else if (useTop)
        value = (sumTop(dst, stride, size) + size / 2) >> shift;
    fill(dst, stride, size, value);
}

} // namespace

void avcPredictIntra4x4(uint8_t* dst, ptrdiff_t stride, int mode, unsigned missing)
{
    predictNxN(dst, stride, gatherEdges(dst, stride, 4, missing), mode, missing);
}

void avcPredictIntra8x8(uint8_t* dst, ptrdiff_t stride, int mode, unsigned missing)
{
    const EdgeLine raw = gatherEdges(dst, stride, 8, missing);
    predictNxN(dst, stride, filterEdges8x8(raw, missing), mode, missing);
}

void avcPredictIntra16x16(uint8_t* dst, ptrdiff_t stride, int mode, unsigned missing)
{
    const bool hasLeft = !(missing & avcMissingLeft), hasTop = !(missing & avcMissingTop);
    switch (mode) {
    case avcIntra16Vertical:
        if (hasTop)
            copyTopRow<16>(dst, stride);
        else
            predictDcFromEdges(dst, stride, 16, hasLeft, false);
        return;
    case avcIntra16Horizontal:
        if (hasLeft)
            copyLeftColumn<16>(dst, stride);
        else
            predictDcFromEdges(dst, stride, 16, false, hasTop);
        return;
    case avcIntra16Plane:
        if (hasLeft && hasTop)
            predictPlane(dst, stride, 16);
        else
            predictDcFromEdges(dst, stride, 16, hasLeft, hasTop);
        return;
    default:
        predictDcFromEdges(dst, stride, 16, hasLeft, hasTop);
        return;
    }
}

void avcPredictChroma(uint8_t* cb, uint8_t* cr, ptrdiff_t stride, int mode, unsigned missing)
{
    const bool hasLeft = !(missing & avcMissingLeft), hasTop = !(missing & avcMissingTop);
    for (uint8_t* dst : {cb, cr}) {
        switch (mode) {
        case avcChromaHorizontal:
            if (hasLeft)
                copyLeftColumn<8>(dst, stride);
            else
                predictChromaDc(dst, stride, missing);
            break;
        case avcChromaVertical:
            if (hasTop)
                copyTopRow<8>(dst, stride);
            else
                predictChromaDc(dst, stride, missing);
            break;
        case avcChromaPlane:
            if (hasLeft && hasTop)
                predictPlane(dst, stride, 8);
            else
                predictChromaDc(dst, stride, missing);
            break;
        default:
            predictChromaDc(dst, stride, missing);
            break;
        }
    }
}

int avcIntraPredMode(int leftMode, int topMode, int prevFlag, int remMode)
{
    int predMode = leftMode < topMode ? leftMode : topMode;
    if (predMode < 0)
        predMode = avcIntraDc;
    if (prevFlag)
        return predMode;
    return remMode < predMode ? remMode : remMode + 1;
}
