/*
 * Smooths the block edges of a decoded macroblock in two stages. First avcMacroblockStrengths
 * compares the motion, intra and coded state of adjacent 4x4 blocks and gives each four-sample
 * edge segment a strength from 0 to 4. Then deblockEdges walks the edges, derives table indices
 * from the QPs on both sides and calls an edge kernel, which filters line by line in place. The
 * plain and SSE4 variants share that walk and differ only in the kernels, while the unsuffixed
 * functions go through the avcDsp table.
 */
#include "mvc/avc_deblock.h"

#include "mvc/avc_dsp.h"

namespace {

int clampIndex(int v)
{
    return v < 0 ? 0 : v > 51 ? 51 : v;
}

int clip3(int low, int high, int v)
{
    return v < low ? low : v > high ? high : v;
}

uint8_t clipPixel(int v)
{
    return uint8_t(clip3(0, 255, v));
}

int absDiff(int a, int b)
{
    return a > b ? a - b : b - a;
}

// Vectors are in quarter samples, so 4 is one whole luma sample: a difference of 3 in both
// components is still close, 4 in either one is not.
bool vectorsApart(const int16_t a[2], const int16_t b[2])
{
    return absDiff(a[0], b[0]) >= 4 || absDiff(a[1], b[1]) >= 4;
}

int usedLists(const AvcBlockMotion& b)
{
    return (b.refPicture[0] >= 0) + (b.refPicture[1] >= 0);
}

// The motion conditions of bS 1 (8.7.2.1).
bool motionDiffers(const AvcBlockMotion& p, const AvcBlockMotion& q)
{
    const int count = usedLists(p);
    if (count != usedLists(q))
        return true;
    if (count == 0)
        return false;
    // Pictures are compared, not lists: a block using picture 5 through list 0 matches one using
    // picture 5 through list 1 if their vectors are close.
    if (count == 1) {
        const int lp = p.refPicture[0] >= 0 ? 0 : 1, lq = q.refPicture[0] >= 0 ? 0 : 1;
        return p.refPicture[lp] != q.refPicture[lq] || vectorsApart(p.mv[lp], q.mv[lq]);
    }
    // Two vectors each: the same two pictures, in either list order.
    const bool straight = p.refPicture[0] == q.refPicture[0] && p.refPicture[1] == q.refPicture[1];
    const bool crossed = p.refPicture[0] == q.refPicture[1] && p.refPicture[1] == q.refPicture[0];
    if (!straight && !crossed)
        return true;
    const bool straightApart = vectorsApart(p.mv[0], q.mv[0]) || vectorsApart(p.mv[1], q.mv[1]);
    const bool crossedApart = vectorsApart(p.mv[0], q.mv[1]) || vectorsApart(p.mv[1], q.mv[0]);
    // With two different pictures only one pairing can hold. For p using pictures (3, 7) and q
    // using (7, 3) it is the crossed one, so p.mv[0] is compared with q.mv[1].
    if (p.refPicture[0] != p.refPicture[1])
        return straight ? straightApart : crossedApart;
    // Both vectors point into the same picture: either pairing may match.
    return straightApart && crossedApart;
}

// One line across a luma edge (8.7.2.3 and 8.7.2.4).
void filterLumaLine(uint8_t* q0p, ptrdiff_t across, int bS, int alpha, int beta, int tc0)
{
    // The samples are copied out before anything is written, because every formula below needs the
    // unfiltered values. q0p is the first sample on the q side and negative steps reach the p
    // side.
    const int p0 = q0p[-across], p1 = q0p[-2 * across], p2 = q0p[-3 * across];
    const int q0 = q0p[0], q1 = q0p[across], q2 = q0p[2 * across];
    // A step of alpha or more across the edge, or of beta or more beside it, is taken as picture
    // content and left alone.
    if (!(absDiff(p0, q0) < alpha && absDiff(p1, p0) < beta && absDiff(q1, q0) < beta))
        return;
    const int ap = absDiff(p2, p0), aq = absDiff(q2, q0);
    if (bS < 4) {
        // Each smooth side widens the limit by one. With p samples 60, q samples 68 and tc0 = 1,
        // tc is 3 and delta is 28 >> 3 = 3, giving p0 = 63 and q0 = 65; p1 and q1 then move by at
        // most tc0, to 61 and 67.
        const int tc = tc0 + (ap < beta) + (aq < beta);
        const int delta = clip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3);
        q0p[-across] = clipPixel(p0 + delta);
        q0p[0] = clipPixel(q0 - delta);
        if (ap < beta)
            q0p[-2 * across] = uint8_t(p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - p1 * 2) >> 1));
        if (aq < beta)
            q0p[across] = uint8_t(q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - q1 * 2) >> 1));
        return;
    }
    // The long filter needs a small step as well as a smooth side, and each side decides for
    // itself. With p samples 60, q samples 68 and alpha = 40, the step 8 is below 12, and the line
    // becomes 60, 61, 62, 63 | 65, 66, 67, 68. A side that fails the test changes only its sample
    // next to the edge.
    const bool strong = absDiff(p0, q0) < (alpha >> 2) + 2;
    const int p3 = q0p[-4 * across], q3 = q0p[3 * across];
    if (ap < beta && strong) {
        q0p[-across] = uint8_t((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        q0p[-2 * across] = uint8_t((p2 + p1 + p0 + q0 + 2) >> 2);
        q0p[-3 * across] = uint8_t((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        q0p[-across] = uint8_t((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (aq < beta && strong) {
        q0p[0] = uint8_t((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        q0p[across] = uint8_t((p0 + q0 + q1 + q2 + 2) >> 2);
        q0p[2 * across] = uint8_t((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        q0p[0] = uint8_t((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

// Chroma changes just one sample on each side and reads two, so there is no smoothness test to
// widen the limit and tc is tc0 + 1. With p 60, q 68 and tc0 = 1, delta is cut from 3 to 2, giving
// 62 and 66.
void filterChromaLine(uint8_t* q0p, ptrdiff_t across, int bS, int alpha, int beta, int tc0)
{
    const int p0 = q0p[-across], p1 = q0p[-2 * across];
    const int q0 = q0p[0], q1 = q0p[across];
    if (!(absDiff(p0, q0) < alpha && absDiff(p1, p0) < beta && absDiff(q1, q0) < beta))
        return;
    if (bS < 4) {
        const int tc = tc0 + 1;
        const int delta = clip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3);
        q0p[-across] = clipPixel(p0 + delta);
        q0p[0] = clipPixel(q0 - delta);
        return;
    }
    q0p[-across] = uint8_t((2 * p1 + p0 + q1 + 2) >> 2);
    q0p[0] = uint8_t((2 * q1 + q0 + p1 + 2) >> 2);
}

bool anyFiltered(const uint8_t bS[4])
{
    return (bS[0] | bS[1] | bS[2] | bS[3]) != 0;
}

} // namespace

// The tests run from strongest to weakest and the first match decides, so motion is compared only
// when neither block is intra or coded.
int avcBoundaryStrength(const AvcBlockMotion& p, const AvcBlockMotion& q, bool macroblockEdge)
{
    if (p.intra || q.intra)
        return macroblockEdge ? 4 : 3;
    if (p.coded || q.coded)
        return 2;
    return motionDiffers(p, q) ? 1 : 0;
}

// The QP average rounds up before the offset is added: QPs 26 and 29 with offset -4 give 28 - 4 =
// 24. The clamp keeps the result within 0..51, the range of the threshold tables.
int avcDeblockIndex(int qpP, int qpQ, int offset)
{
    return clampIndex(((qpP + qpQ + 1) >> 1) + offset);
}

// `across` steps from sample to sample over the edge and `along` from line to line, so one kernel
// serves vertical and horizontal edges.
void avcFilterLumaEdge(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t bS[4], int indexA, int indexB)
{
    avcDsp().filterLumaEdge(q0, across, along, bS, indexA, indexB);
}

void avcFilterLumaEdgePlain(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t bS[4], int indexA,
    int indexB)
{
    const int alpha = avcDeblockAlpha(indexA), beta = avcDeblockBeta(indexB);
    for (int line = 0; line < 16; ++line) {
        // Each strength covers four of the 16 luma lines, and 0 leaves its lines untouched.
        const int strength = bS[line >> 2];
        if (strength)
            filterLumaLine(q0 + line * along, across, strength, alpha, beta, avcDeblockTc0(indexA, strength));
    }
}

void avcFilterChromaEdge(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t bS[4], int indexA,
    int indexB)
{
    avcDsp().filterChromaEdge(q0, across, along, bS, indexA, indexB);
}

void avcFilterChromaEdgePlain(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t bS[4], int indexA,
    int indexB)
{
    const int alpha = avcDeblockAlpha(indexA), beta = avcDeblockBeta(indexB);
    for (int line = 0; line < 8; ++line) {
        // Chroma has half the lines, so each strength covers two of the eight.
        const int strength = bS[line >> 1];
        if (strength)
            filterChromaLine(q0 + line * along, across, strength, alpha, beta, avcDeblockTc0(indexA, strength));
    }
}

namespace {

// avcBoundaryStrength with the common case first: blocks of one partition
// have the same pictures and vectors, and no motion edge between them.
inline int edgeStrength(const AvcBlockMotion& p, const AvcBlockMotion& q, bool macroblockEdge)
{
    if (p.intra || q.intra)
        return macroblockEdge ? 4 : 3;
    if (p.coded || q.coded)
        return 2;
    // Identical motion always gives 0 in motionDiffers too, so this shortcut changes no result.
    // Blocks that differ only in the vector of an unused list fail it and get 0 from the full
    // test.
    if (__builtin_memcmp(p.refPicture, q.refPicture, sizeof p.refPicture) == 0
        && __builtin_memcmp(p.mv, q.mv, sizeof p.mv) == 0)
        return 0;
    return motionDiffers(p, q) ? 1 : 0;
}

} // namespace

// Blocks are indexed in raster order, row * 4 + column, not in coding order. `left` and `top` are
// the neighbours' full 16-block arrays, of which only the right column and the bottom row are
// read; a null neighbour gives strength 0 on that outer edge.
void avcMacroblockStrengths(const AvcBlockMotion current[16], const AvcBlockMotion* left, const AvcBlockMotion* top,
    uint8_t strength[2][4][4])
{
    for (int edge = 0; edge < 4; ++edge)
        for (int k = 0; k < 4; ++k) {
            // Vertical edge at x = 4 * edge, segment in block row k.
            const AvcBlockMotion& q = current[k * 4 + edge];
            const AvcBlockMotion* p = edge ? &current[k * 4 + edge - 1] : left ? &left[k * 4 + 3] : nullptr;
            strength[0][edge][k] = uint8_t(p ? edgeStrength(*p, q, edge == 0) : 0);
            // Horizontal edge at y = 4 * edge, segment in block column k.
            const AvcBlockMotion& qh = current[edge * 4 + k];
            const AvcBlockMotion* ph = edge ? &current[(edge - 1) * 4 + k] : top ? &top[12 + k] : nullptr;
            strength[1][edge][k] = uint8_t(ph ? edgeStrength(*ph, qh, edge == 0) : 0);
        }
}

namespace {

using LumaEdgeFilter = void (*)(uint8_t*, ptrdiff_t, ptrdiff_t, const uint8_t*, int, int);

// The macroblock's edges in the order of 8.7, one edge kernel call each.
inline void deblockEdges(const AvcDeblockMacroblock& mb, LumaEdgeFilter luma, LumaEdgeFilter chroma)
{
    const uint8_t* neighbourQp[2] = {mb.leftQp, mb.topQp};
    const bool outerEdge[2] = {mb.filterLeft != 0, mb.filterTop != 0};
    // Luma: dir 0 filters vertical edges (across = 1), dir 1 horizontal ones.
    for (int dir = 0; dir < 2; ++dir) {
        const ptrdiff_t across = dir ? mb.strideY : 1, along = dir ? 1 : mb.strideY;
        for (int edge = 0; edge < 4; ++edge) {
            // With the 8x8 transform, edges 1 and 3 lie inside a transform block and are skipped.
            if ((edge == 0 && !outerEdge[dir]) || (mb.transform8x8 && (edge & 1)))
                continue;
            const uint8_t* bS = mb.strength[dir][edge];
            if (!anyFiltered(bS))
                continue;
            // An outer edge averages this macroblock's QP with the neighbour's; for an inner edge
            // both sides are the same macroblock.
            const int qpP = edge ? mb.qp[0] : neighbourQp[dir][0];
            luma(mb.luma + edge * 4 * across, across, along, bS, avcDeblockIndex(qpP, mb.qp[0], mb.filterOffsetA),
                avcDeblockIndex(qpP, mb.qp[0], mb.filterOffsetB));
        }
    }
    // Chroma edges 0 and 4 take the strengths of luma edges 0 and 8.
    for (int plane = 1; plane <= 2; ++plane) {
        uint8_t* samples = plane == 1 ? mb.cb : mb.cr;
        for (int dir = 0; dir < 2; ++dir) {
            const ptrdiff_t across = dir ? mb.strideC : 1, along = dir ? 1 : mb.strideC;
            for (int edge = 0; edge < 2; ++edge) {
                // transform8x8 is not consulted here, because both chroma edges map to even luma
                // edges, which that transform keeps.
                if (edge == 0 && !outerEdge[dir])
                    continue;
                const uint8_t* bS = mb.strength[dir][edge * 2];
                if (!anyFiltered(bS))
                    continue;
                // Cb and Cr each use their own QP, at index 1 and 2, so their thresholds can
                // differ on the same edge.
                const int qpP = edge ? mb.qp[plane] : neighbourQp[dir][plane];
                chroma(samples + edge * 4 * across, across, along, bS,
                    avcDeblockIndex(qpP, mb.qp[plane], mb.filterOffsetA),
                    avcDeblockIndex(qpP, mb.qp[plane], mb.filterOffsetB));
            }
        }
    }
}

} // namespace

void avcDeblockMacroblockPlain(const AvcDeblockMacroblock& mb)
{
    deblockEdges(mb, avcFilterLumaEdgePlain, avcFilterChromaEdgePlain);
}

#if defined(__x86_64__)
void avcDeblockMacroblockSse4(const AvcDeblockMacroblock& mb)
{
    deblockEdges(mb, avcFilterLumaEdgeSse4, avcFilterChromaEdgeSse4);
}
#endif

void avcDeblockMacroblock(const AvcDeblockMacroblock& mb)
{
    avcDsp().deblockMacroblock(mb);
}
