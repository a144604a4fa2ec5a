#pragma once
// Motion vector prediction as clauses 8.4.1.1 to 8.4.1.3 of H.264 state it
// (progressive frames), over an explicit grid of the 4x4 blocks of a
// picture, for checking the decoder. Availability is decided from picture
// positions, slice numbers and decoding order (6.4.8, 6.4.12, 6.4.11.7), not
// from the decoder's neighbour tables.

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace motion_ref {

// One 4x4 luma block of a picture.
struct Block {
    bool intra = false;
    int refIdx[2] = {-1, -1};        // -1: the list is not used
    int mv[2][2] = {{0, 0}, {0, 0}}; // per list, x then y
    int refPic[2] = {-1, -1};        // the picture each list's index names
};

struct Grid {
    int widthMbs = 1, heightMbs = 1;
    std::vector<int> sliceOf;  // slice number per macroblock address
    std::vector<Block> blocks; // the picture's 4x4 blocks, row by row
    int curr = 0;              // address of the macroblock being decoded
    // Inside the current macroblock: the decoding-order number of the
    // partition holding each 4x4 block (index x + 4y), and that of the
    // partition being predicted; only earlier partitions are available.
    int partOrder[16] = {};
    int currentPart = 0;

    Grid() = default;
    Grid(int w, int h) : widthMbs(w), heightMbs(h), sliceOf(size_t(w * h), 0), blocks(size_t(16 * w * h)) {}
    Block& at(int x4, int y4) { return blocks[size_t(y4 * 4 * widthMbs + x4)]; }
    const Block& at(int x4, int y4) const { return blocks[size_t(y4 * 4 * widthMbs + x4)]; }
    // Block (bx, by) (0..3) of macroblock mbAddr.
    Block& inMb(int mbAddr, int bx, int by) { return at(mbAddr % widthMbs * 4 + bx, mbAddr / widthMbs * 4 + by); }
    const Block& inMb(int mbAddr, int bx, int by) const
    {
        return at(mbAddr % widthMbs * 4 + bx, mbAddr / widthMbs * 4 + by);
    }
};

struct Neighbour {
    bool available = false;
    int refIdx = -1;
    int mv[2] = {0, 0};
};

// Whether luma location (xN, yN), relative to the current macroblock's
// upper-left sample, lies in an available macroblock or partition.
inline bool available(const Grid& g, int xN, int yN)
{
    const int px = g.curr % g.widthMbs * 16 + xN, py = g.curr / g.widthMbs * 16 + yN;
    if (px < 0 || py < 0 || px >= 16 * g.widthMbs || py >= 16 * g.heightMbs)
        return false;
    if (xN > 15 && yN >= 0)
        return false;
    const int n = py / 16 * g.widthMbs + px / 16;
    if (n > g.curr || g.sliceOf[size_t(n)] != g.sliceOf[size_t(g.curr)])
        return false;
    if (n == g.curr)
        return g.partOrder[yN / 4 * 4 + xN / 4] < g.currentPart;
    return true;
}

// mvLXN and refIdxLXN of the partition covering (xN, yN) (8.4.1.3.2).
inline Neighbour fetch(const Grid& g, int list, int xN, int yN)
{
    Neighbour n;
    n.available = available(g, xN, yN);
    if (!n.available)
        return n;
    const int px = g.curr % g.widthMbs * 16 + xN, py = g.curr / g.widthMbs * 16 + yN;
    const Block& b = g.at(px / 4, py / 4);
    if (b.intra || b.refIdx[list] < 0)
        return n;
    n.refIdx = b.refIdx[list];
    n.mv[0] = b.mv[list][0];
    n.mv[1] = b.mv[list][1];
    return n;
}

// A partition: upper-left luma offset and size inside the macroblock, the
// macroblock partition it belongs to (for the 16x8 / 8x16 rules) and
// predPartWidth (6.4.11.7: 16 for skip and direct, else its own width).
struct Partition {
    int x, y, width, height;
    int mbPartWidth, mbPartHeight, mbPartIdx;
    int predPartWidth;
};

inline int median3(int a, int b, int c)
{
    const int lo = a < b ? a : b, hi = a < b ? b : a;
    return c < lo ? lo : c > hi ? hi : c;
}

// mvpLX (8.4.1.3, 8.4.1.3.1).
inline void predict(const Grid& g, int list, const Partition& p, int refIdx, int mvp[2])
{
    Neighbour a = fetch(g, list, p.x - 1, p.y);
    Neighbour b = fetch(g, list, p.x, p.y - 1);
    Neighbour c = fetch(g, list, p.x + p.predPartWidth, p.y - 1);
    if (!c.available)
        c = fetch(g, list, p.x - 1, p.y - 1);
    const Neighbour* pick = nullptr;
    if (p.mbPartWidth == 16 && p.mbPartHeight == 8) {
        if (p.mbPartIdx == 0 && b.refIdx == refIdx)
            pick = &b;
        if (p.mbPartIdx == 1 && a.refIdx == refIdx)
            pick = &a;
    } else if (p.mbPartWidth == 8 && p.mbPartHeight == 16) {
        if (p.mbPartIdx == 0 && a.refIdx == refIdx)
            pick = &a;
        if (p.mbPartIdx == 1 && c.refIdx == refIdx)
            pick = &c;
    }
    if (!pick) {
        if (!b.available && !c.available && a.available) {
            b = a;
            c = a;
        }
        const int matches = (a.refIdx == refIdx) + (b.refIdx == refIdx) + (c.refIdx == refIdx);
        if (matches == 1) {
            pick = a.refIdx == refIdx ? &a : b.refIdx == refIdx ? &b : &c;
        } else {
            mvp[0] = median3(a.mv[0], b.mv[0], c.mv[0]);
            mvp[1] = median3(a.mv[1], b.mv[1], c.mv[1]);
            return;
        }
    }
    mvp[0] = pick->mv[0];
    mvp[1] = pick->mv[1];
}

inline int wrap16(int v)
{
    return int(int16_t(uint16_t(unsigned(v) & 0xffff)));
}

// P_Skip (8.4.1.1): the list-0 vector.
inline void pSkip(const Grid& g, int mv[2])
{
    const Partition whole{0, 0, 16, 16, 16, 16, 0, 16};
    const Neighbour a = fetch(g, 0, -1, 0), b = fetch(g, 0, 0, -1);
    mv[0] = mv[1] = 0;
    if (!a.available || !b.available)
        return;
    if (a.refIdx == 0 && a.mv[0] == 0 && a.mv[1] == 0)
        return;
    if (b.refIdx == 0 && b.mv[0] == 0 && b.mv[1] == 0)
        return;
    predict(g, 0, whole, 0, mv);
}

// Position of luma4x4BlkIdx inside the macroblock (6.4.3), in samples.
inline void blockPosition(int idx, int& x, int& y)
{
    x = (idx / 4) % 2 * 8 + (idx % 4) % 2 * 4;
    y = (idx / 4) / 2 * 8 + (idx % 4) / 2 * 4;
}

// What direct prediction needs beyond the current picture.
struct DirectContext {
    Grid colocated;               // RefPicList1[0], same size (its blocks' refPic name pictures)
    bool direct8x8Inference = false;
    std::vector<int> refPicList0; // active list-0 entries (pictures)
    int refPicList1First = 0;     // RefPicList1[0]
    std::vector<int> poc;         // PicOrderCnt per picture number
    std::vector<bool> longTerm;   // per picture number
    int currPoc = 0;
};

// The co-located block of 4x4 block luma4x4BlkIdx of the current macroblock
// (8.4.1.2.1): its vector, reference index and picture.
struct Colocated {
    int mv[2] = {0, 0};
    int refIdx = -1;
    int refPic = -1;
};

inline Colocated colocated(const Grid& g, const DirectContext& ctx, int luma4x4BlkIdx)
{
    const int mbPartIdx = luma4x4BlkIdx / 4;
    const int idx = ctx.direct8x8Inference ? 5 * mbPartIdx : luma4x4BlkIdx;
    int x, y;
    blockPosition(idx, x, y);
    const Block& b = ctx.colocated.at(g.curr % g.widthMbs * 4 + x / 4, g.curr / g.widthMbs * 4 + y / 4);
    Colocated c;
    if (b.intra)
        return c;
    const int list = b.refIdx[0] >= 0 ? 0 : 1;
    c.mv[0] = b.mv[list][0];
    c.mv[1] = b.mv[list][1];
    c.refIdx = b.refIdx[list];
    c.refPic = b.refPic[list];
    return c;
}

// The motion of one 4x4 block as direct prediction gives it.
struct DirectBlock {
    int refIdx[2];
    int mv[2][2];
};

inline int minPositive(int x, int y)
{
    return x >= 0 && y >= 0 ? (x < y ? x : y) : (x > y ? x : y);
}

// Spatial direct (8.4.1.2.2) of luma4x4BlkIdx.
inline DirectBlock spatialDirect(const Grid& g, const DirectContext& ctx, int luma4x4BlkIdx)
{
    const Partition whole{0, 0, 16, 16, 16, 16, 0, 16};
    DirectBlock out{};
    int refIdx[2];
    for (int list = 0; list < 2; ++list) {
        const Neighbour a = fetch(g, list, -1, 0), b = fetch(g, list, 0, -1);
        Neighbour c = fetch(g, list, 16, -1);
        if (!c.available)
            c = fetch(g, list, -1, -1);
        refIdx[list] = minPositive(a.refIdx, minPositive(b.refIdx, c.refIdx));
    }
    bool directZero = false;
    if (refIdx[0] < 0 && refIdx[1] < 0) {
        refIdx[0] = refIdx[1] = 0;
        directZero = true;
    }
    const Colocated col = colocated(g, ctx, luma4x4BlkIdx);
    const bool colZero = !ctx.longTerm[size_t(ctx.refPicList1First)] && col.refIdx == 0 && std::abs(col.mv[0]) <= 1
        && std::abs(col.mv[1]) <= 1;
    for (int list = 0; list < 2; ++list) {
        out.refIdx[list] = refIdx[list];
        if (directZero || refIdx[list] < 0 || (refIdx[list] == 0 && colZero)) {
            out.mv[list][0] = out.mv[list][1] = 0;
        } else {
            predict(g, list, whole, refIdx[list], out.mv[list]);
        }
    }
    return out;
}

inline int clip3(int lo, int hi, int v)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Temporal direct (8.4.1.2.3) of luma4x4BlkIdx. A co-located reference that
// list 0 does not hold maps to index 0.
inline DirectBlock temporalDirect(const Grid& g, const DirectContext& ctx, int luma4x4BlkIdx)
{
    const Colocated col = colocated(g, ctx, luma4x4BlkIdx);
    int refIdxL0 = 0;
    if (col.refIdx >= 0) {
        for (size_t i = 0; i < ctx.refPicList0.size(); ++i) {
            if (ctx.refPicList0[i] == col.refPic) {
                refIdxL0 = int(i);
                break;
            }
        }
    }
    const int pic0 = ctx.refPicList0[size_t(refIdxL0)], pic1 = ctx.refPicList1First;
    DirectBlock out{};
    out.refIdx[0] = refIdxL0;
    out.refIdx[1] = 0;
    for (int c = 0; c < 2; ++c) {
        if (ctx.longTerm[size_t(pic0)] || ctx.poc[size_t(pic1)] - ctx.poc[size_t(pic0)] == 0) {
            out.mv[0][c] = col.mv[c];
            out.mv[1][c] = 0;
        } else {
            const int tb = clip3(-128, 127, ctx.currPoc - ctx.poc[size_t(pic0)]);
            const int td = clip3(-128, 127, ctx.poc[size_t(pic1)] - ctx.poc[size_t(pic0)]);
            const int tx = (16384 + std::abs(td / 2)) / td;
            const int scale = clip3(-1024, 1023, (tb * tx + 32) >> 6);
            out.mv[0][c] = (scale * col.mv[c] + 128) >> 8;
            out.mv[1][c] = out.mv[0][c] - col.mv[c];
        }
    }
    return out;
}

}  // namespace motion_ref
