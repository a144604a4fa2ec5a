// The compensation of a macroblock's partitions against a model written
// straight from clauses 8.4.2.1 to 8.4.2.3: every predicted sample of the
// macroblock computed from the reference pictures with clamped coordinates,
// the reference picture found through the record's slot of each list, and
// the default, explicit and implicit weighting formulas; random pictures,
// vectors far outside the picture and random weight tables.

#include "mvc/avc_compensate.h"
#include "mvc/avc_mvpred.h"
#include "mvc/avc_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Random pictures, motion and weights go to the real compensation and to a slow sample-by-sample
// model, and the two results must agree. McSetup owns the pictures, the slice state and the
// macroblock record, and writes each weight twice: into Weights for the model and into the state
// for the tested code. A partition test calls randomWeights, enter and store before it compensates
// into the current slot. modelMacroblock then asks modelSample for each sample, which predicts
// from each used list and combines the predictions in weighted. The last test stands apart and
// checks only the implicit weight table.
constexpr int widthMbs = 3, heightMbs = 2;
// The rows are wider than the picture: 64 bytes for 48 luma samples, and 32 bytes for 24 samples
// in each chroma half. The rest of a row holds random bytes, so a read past the right edge that is
// not clamped shows in the prediction.
constexpr int strideY = 64, strideC = 64;  // chroma rows: Cb in the first half, Cr in the second
constexpr int lumaPlaneSize = strideY * 16 * heightMbs, chromaPlaneSize = strideC * 8 * heightMbs;
constexpr int slotCount = 4;
// The reference lists name slots 0 to 2 only, so the slot written to is never read as a reference.
constexpr int currentSlot = 3;

int clip1(int v)
{
    return std::clamp(v, 0, 255);
}

// One picture slot: luma plane, chroma rows, 16 spare bytes.
struct Picture {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(lumaPlaneSize + chromaPlaneSize + 16);
    int luma(int x, int y) const
    {
        // Clamping repeats the edge sample without end: x = -5 reads column 0 and x = 50 reads
        // column 47.
        x = std::clamp(x, 0, 16 * widthMbs - 1);
        y = std::clamp(y, 0, 16 * heightMbs - 1);
        return bytes[size_t(y * strideY + x)];
    }
    // plane 0 Cb, 1 Cr
    int chroma(int plane, int x, int y) const
    {
        x = std::clamp(x, 0, 8 * widthMbs - 1);
        y = std::clamp(y, 0, 8 * heightMbs - 1);
        // Cr sits half a stride to the right of Cb in the same row. Cr sample (1, 2) is at 2048 +
        // 2 * 64 + 32 + 1 = 2209.
        return bytes[size_t(lumaPlaneSize + y * strideC + plane * (strideC / 2) + x)];
    }
};

// The weights add up to 32 and the sum is returned unrounded, so the caller scales it: a flat area
// of 100 gives 3200, and (3200 + 16) >> 5 is 100 again. Applied in both directions the gain is
// 1024, hence the shift by 10 for j.
int sixTap(int e, int f, int g, int h, int i, int j)
{
    return e - 5 * f + 20 * g + 20 * h - 5 * i + j;
}

// 8.4.2.2.1 for the integer sample G = (x, y) and fraction (xFrac, yFrac).
int lumaPrediction(const Picture& p, int x, int y, int xFrac, int yFrac)
{
    auto G = [&](int dx, int dy) { return p.luma(x + dx, y + dy); };
    auto b1 = [&](int dy) { return sixTap(G(-2, dy), G(-1, dy), G(0, dy), G(1, dy), G(2, dy), G(3, dy)); };
    auto h1 = [&](int dx) { return sixTap(G(dx, -2), G(dx, -1), G(dx, 0), G(dx, 1), G(dx, 2), G(dx, 3)); };
    const int b = clip1((b1(0) + 16) >> 5);
    const int h = clip1((h1(0) + 16) >> 5);
    // s is b taken one row lower and m is h taken one column to the right; the quarter positions
    // next to the following row or column average with these.
    const int s = clip1((b1(1) + 16) >> 5);
    const int m = clip1((h1(1) + 16) >> 5);
    // The second pass runs over the raw sums of six rows, before any rounding or clipping. Using
    // the finished b values of those rows would round twice and give other bits.
    const int j = clip1((sixTap(b1(-2), b1(-1), b1(0), b1(1), b1(2), b1(3)) + 512) >> 10);
    auto avg = [](int u, int v) { return (u + v + 1) >> 1; };
    // The two fractions, each 0 to 3, form one decimal key: 12 means xFrac 1 and yFrac 2.
    switch (xFrac * 10 + yFrac) {
    case 0: return G(0, 0);
    case 10: return avg(G(0, 0), b);
    case 20: return b;
    case 30: return avg(b, G(1, 0));
    case 1: return avg(G(0, 0), h);
    case 2: return h;
    case 3: return avg(h, G(0, 1));
    case 11: return avg(b, h);
    case 31: return avg(b, m);
    case 13: return avg(h, s);
    case 33: return avg(s, m);
    case 21: return avg(b, j);
    case 22: return j;
    case 23: return avg(j, s);
    case 12: return avg(h, j);
    case 32: return avg(j, m);
    }
    // Not reached while both fractions are 0 to 3, since the sixteen cases cover every pair.
    return -1;
}

// 8.4.2.2.2.
int chromaPrediction(const Picture& p, int plane, int x, int y, int xFrac, int yFrac)
{
    const int a = p.chroma(plane, x, y), b = p.chroma(plane, x + 1, y);
    const int c = p.chroma(plane, x, y + 1), d = p.chroma(plane, x + 1, y + 1);
    // The four weights add up to 64, so the result stays within 0 to 255 without clipping. For
    // fraction (2, 4) they are 24, 8, 24 and 8; with a = 100 and the others 0 the result is (2400
    // + 32) >> 6 = 38.
    return ((8 - xFrac) * (8 - yFrac) * a + xFrac * (8 - yFrac) * b + (8 - xFrac) * yFrac * c + xFrac * yFrac * d
               + 32) >> 6;
}

struct Weights {
    int mode = 0;  // 0 default, 1 explicit, 2 implicit
    int logWD[2] = {0, 0};  // luma, chroma
    int w[3][2][32], o[3][2][32];  // plane (Y, Cb, Cr), list, reference index
    // Indexed by the list-0 reference index, then the list-1 index. Only the list-1 weight is
    // kept, as the list-0 weight is 64 minus it.
    int implicitW1[32][32];
};

// 8.4.2.3 for one sample: p[list] are the predictions, used[list] the lists.
int weighted(const Weights& wt, int plane, const int p[2], const bool used[2], const int refIdx[2])
{
    // Cb and Cr have weights of their own but share one denominator.
    const int logWD = wt.logWD[plane ? 1 : 0];
    if (used[0] && used[1]) {
        if (wt.mode == 0) return (p[0] + p[1] + 1) >> 1;
        int w0, w1, o0 = 0, o1 = 0, d = logWD;
        if (wt.mode == 1) {
            w0 = wt.w[plane][0][refIdx[0]], w1 = wt.w[plane][1][refIdx[1]];
            o0 = wt.o[plane][0][refIdx[0]], o1 = wt.o[plane][1][refIdx[1]];
        } else {
            // Implicit weights add up to 64, so d is fixed at 5 whatever logWD holds, and the
            // offsets stay 0.
            w1 = wt.implicitW1[refIdx[0]][refIdx[1]], w0 = 64 - w1, d = 5;
        }
        // The shift is one more than d because two weighted predictions are added. With implicit
        // w1 = 16, predictions 100 and 20 give (100 * 48 + 20 * 16 + 32) >> 6 = 80. The offsets
        // are averaged separately, rounding up: 3 and 0 add 2.
        return clip1(((p[0] * w0 + p[1] * w1 + (1 << d)) >> (d + 1)) + ((o0 + o1 + 1) >> 1));
    }
    const int list = used[0] ? 0 : 1;
    // Implicit weighting applies to pairs only, so a single prediction passes unchanged in mode 2
    // as it does in mode 0.
    if (wt.mode != 1) return p[list];
    const int w = wt.w[plane][list][refIdx[list]], o = wt.o[plane][list][refIdx[list]];
    // A denominator of 0 needs its own path, because the rounding term would shift by -1.
    if (logWD >= 1) return clip1(((p[list] * w + (1 << (logWD - 1))) >> logWD) + o);
    return clip1(p[list] * w + o);
}

// A 4x4 block index shifted right by 2 gives the 8x8 block whose reference index it shares.
struct Motion {
    int refIdx[2][4];  // per list and 8x8 block, -1 unused
    int mv[2][16][2];  // per list and 4x4 block (luma4x4BlkIdx)
};

// Floor division of a vector component by 4 (luma) or 8 (chroma), and its
// remainder, as 8.4.2.2 takes them for negative vectors too.
int floorDiv(int v, int d)
{
    // Plain division truncates toward zero, which would leave a negative fraction. Here -5 by 4
    // gives -((5 + 3) / 4) = -2, and the remainder is -5 + 8 = 3.
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

// One predicted sample of plane 0 (luma), 1 (Cb) or 2 (Cr) at (x, y) inside
// the macroblock, per the clauses.
int modelSample(const std::vector<Picture>& pics, const int8_t refPicList[2][32], const Motion& m,
    const Weights& wt, int mbX, int mbY, int plane, int x, int y)
{
    // Chroma uses the luma vector unscaled: at half the resolution, a quarter luma sample is an
    // eighth chroma sample, so units is 8 instead of 4.
    const int scale = plane ? 2 : 1, size = plane ? 8 : 16, units = plane ? 8 : 4;
    const int lx = x * scale, ly = y * scale;  // the luma position the sample's 4x4 block holds
    // Blocks are numbered in 2x2 groups inside each 8x8 block, not row by row: luma position (12,
    // 4) gives 0 + 4 + 2 + 1 = 7. Chroma sample (5, 2) maps to luma (10, 4), block 6, so each 2x2
    // chroma area follows its own 4x4 luma block.
    const int blk = (ly / 8) * 8 + (lx / 8) * 4 + ((ly / 4) & 1) * 2 + ((lx / 4) & 1);
    int p[2] = {0, 0};
    bool used[2];
    int refIdx[2];
    for (int list = 0; list < 2; ++list) {
        refIdx[list] = m.refIdx[list][blk >> 2];
        used[list] = refIdx[list] >= 0;
        if (!used[list]) continue;
        const Picture& ref = pics[size_t(refPicList[list][refIdx[list]])];
        const int mvx = m.mv[list][blk][0], mvy = m.mv[list][blk][1];
        // The position may lie far outside the picture, as the clamping is left to Picture. In
        // macroblock column 1, luma x = 3 with mvx = -5 gives 16 + 3 - 2 = 17 and fraction 3,
        // which is 19 - 1.25.
        const int xInt = size * mbX + x + floorDiv(mvx, units), yInt = size * mbY + y + floorDiv(mvy, units);
        const int xFrac = mvx - units * floorDiv(mvx, units), yFrac = mvy - units * floorDiv(mvy, units);
        p[list] = plane ? chromaPrediction(ref, plane - 1, xInt, yInt, xFrac, yFrac)
                        : lumaPrediction(ref, xInt, yInt, xFrac, yFrac);
    }
    // The prediction of an unused list is still 0 here, and weighted does not read it.
    return weighted(wt, plane, p, used, refIdx);
}

// The predicted macroblock (16x16 luma, two 8x8 chroma) per the clauses.
void modelMacroblock(const std::vector<Picture>& pics, const int8_t refPicList[2][32], const Motion& m,
    const Weights& wt, int mbX, int mbY, uint8_t luma[16][16], uint8_t chroma[2][8][8])
{
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) luma[y][x] = uint8_t(modelSample(pics, refPicList, m, wt, mbX, mbY, 0, x, y));
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                chroma[plane][y][x] = uint8_t(modelSample(pics, refPicList, m, wt, mbX, mbY, plane + 1, x, y));
}

// Partition layouts: the rectangles the macroblock layer hands over.
struct Layout {
    const char* name;
    int width, height;  // partition size; motion is uniform inside a partition
};
constexpr Layout layouts[] = {
    {"16x16", 16, 16}, {"16x8", 16, 8}, {"8x16", 8, 16}, {"8x8", 8, 8}, {"8x4", 8, 4}, {"4x8", 4, 8}, {"4x4", 4, 4}};

// The state holds raw pointers to the picture buffers and to mb, so a setup must stay where it was
// built and its pictures must not be resized.
struct McSetup {
    std::vector<Picture> pics = std::vector<Picture>(slotCount);
    std::unique_ptr<AvcSliceState> state{new AvcSliceState{}};
    AvcMacroblock mb{};
    Weights wt{};

    explicit McSetup(std::mt19937& rng)
    {
        // The current slot gets random bytes too, so a sample that the compensation fails to write
        // is likely to differ from the model.
        for (Picture& p : pics)
            for (uint8_t& b : p.bytes) b = uint8_t(rng());
        // Smooth areas too, where rounding of near-equal samples shows.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) pics[0].bytes[size_t(y * strideY + x)] = uint8_t(100 + (x + y) / 4);
        AvcSliceTask& t = state->task;
        t.sliceType = 1;
        t.widthMbs = widthMbs;
        t.heightMbs = heightMbs;
        t.strideY = strideY;
        t.strideC = strideC;
        t.strideCr = strideC;
        t.lumaPlaneSize = lumaPlaneSize;
        t.chromaPlaneSize = chromaPlaneSize;
        for (int i = 0; i < slotCount; ++i) t.samples[i] = pics[size_t(i)].bytes.data();
        // List entries name the three reference slots in different orders.
        for (int i = 0; i < 32; ++i) {
            // List 0 runs through slots 0, 1, 2 and list 1 through 2, 0, 1. The same index
            // therefore names different pictures in the two lists, and a mix-up of the lists
            // shows.
            t.refPicList[0][i] = int8_t(i % 3);
            t.refPicList[1][i] = int8_t((i + 2) % 3);
        }
        state->currMb = &mb;
    }

    void randomWeights(std::mt19937& rng, int mode)
    {
        AvcSliceTask& t = state->task;
        wt.mode = mode;
        // The mode numbers of the model are also the values of weighted_bipred_idc, so one number
        // switches both sides.
        t.pps.weighted_bipred_idc = uint8_t(mode);
        wt.logWD[0] = int(rng() % 8);
        wt.logWD[1] = int(rng() % 8);
        t.lumaLog2WeightDenom = uint8_t(wt.logWD[0]);
        t.chromaLog2WeightDenom = uint8_t(wt.logWD[1]);
        for (int plane = 0; plane < 3; ++plane)
            for (int list = 0; list < 2; ++list)
                for (int r = 0; r < 32; ++r) {
                    // A reference without sent weights has 2^logWD and 0.
                    const bool sent = rng() % 4 != 0;
                    const int d = wt.logWD[plane ? 1 : 0];
                    // An unsent weight reaches 1 << 7 = 128, one more than a signed byte holds,
                    // while sent weights and offsets stay within -128 to 127.
                    int w = sent ? int(rng() % 256) - 128 : 1 << d;
                    int o = sent ? int(rng() % 256) - 128 : 0;
                    wt.w[plane][list][r] = w;
                    wt.o[plane][list][r] = o;
                    int16_t* weights = plane == 0 ? t.lumaWeights[list] : plane == 1 ? t.cbWeights[list] : t.crWeights[list];
                    int8_t* offsets = plane == 0 ? t.lumaOffsets[list] : plane == 1 ? t.cbOffsets[list] : t.crOffsets[list];
                    weights[r] = int16_t(w);
                    offsets[r] = int8_t(o);
                }
        for (int i = 0; i < 32; ++i)
            for (int j = 0; j < 32; ++j) {
                // One draw in eight takes an end of the range, 128 or -64, because the extreme
                // weights would otherwise be rare; the others spread over -64 to 128.
                const int w1 = rng() % 8 == 0 ? (rng() % 2 ? 128 : -64) : int(rng() % 193) - 64;
                wt.implicitW1[i][j] = w1;
                // The state keeps the weight plus 64 in a byte, so -64 to 128 is stored as 0 to
                // 192.
                state->implicitWeights[i][j] = uint8_t(w1 + 64);
            }
    }

    // Points the state at macroblock (mbX, mbY) of the current slot.
    void enter(int mbX, int mbY)
    {
        AvcSliceState* s = state.get();
        s->mbX = int16_t(mbX);
        s->mbY = int16_t(mbY);
        uint8_t* cur = pics[currentSlot].bytes.data();
        // For macroblock (1, 1) the luma pointer is at byte 16 * 64 + 16 = 1040, Cb at 2048 + 8 *
        // 64 + 8 = 2568 and Cr 32 bytes after Cb.
        s->lumaPtr = cur + (16 * mbY) * strideY + 16 * mbX;
        s->cbPtr = cur + lumaPlaneSize + (8 * mbY) * strideC + 8 * mbX;
        s->crPtr = s->cbPtr + strideC / 2;
    }

    void store(const Motion& m)
    {
        for (int list = 0; list < 2; ++list) {
            for (int q = 0; q < 4; ++q) {
                mb.refIdx[list][q] = int8_t(m.refIdx[list][q]);
                // The record carries the slot as well as the index, looked up in the same list, so
                // the reference lists must be filled before this runs. An unused list gets -1 in
                // both.
                mb.refSlot[list][q] = m.refIdx[list][q] < 0 ? int8_t(-1) : state->task.refPicList[list][m.refIdx[list][q]];
            }
            for (int k = 0; k < 16; ++k) {
                mb.mv[list][k][0] = int16_t(m.mv[list][k][0]);
                mb.mv[list][k][1] = int16_t(m.mv[list][k][1]);
            }
        }
    }
};

// Components are in quarter luma samples and stay within -32000 to 32000, so store can narrow them
// to 16 bits without loss.
int randomVector(std::mt19937& rng)
{
    switch (rng() % 4) {
    case 0: return int(rng() % 65) - 32;        // near, every fraction
    case 1: return int(rng() % 1025) - 512;     // reaching over the edges of the small picture
    case 2: return int(rng() % 64001) - 32000;  // far outside
    // Very short vectors of at most two luma samples, with zero drawn more often than any other
    // value.
    default: return int(rng() % 9) * (rng() % 2 ? 1 : -1);
    }
}

// Runs one layout through the wrappers the way the macroblock layer calls
// them: all list-0 partitions, then all list-1 partitions.
void compensateLayout(AvcSliceState* s, const Layout& layout)
{
    for (int list = 0; list < 2; ++list)
        for (int y = 0; y < 16; y += layout.height)
            for (int x = 0; x < 16; x += layout.width) {
                const int blk = (y / 8) * 8 + (x / 8) * 4 + ((y / 4) & 1) * 2 + ((x / 4) & 1);
                // Every 8x8 block a partition covers has the same reference index, so its first
                // block decides whether the list is used.
                if (s->currMb->refIdx[list][blk >> 2] < 0) continue;
                if (layout.width == 16) {
                    // Adding 16 to the block index selects list 1: block 8 is passed as 24 there.
                    compensate16xN(s, blk + 16 * list, layout.height);
                } else if (layout.height == 16) {
                    compensate8x16(s, blk + 16 * list);
                } else {
                    compensateBlock(s, blk + 16 * list, layout.width, layout.height);
                }
            }
}

TEST(AvcCompensate, PartitionsMatchTheClausesInEveryWeightingMode)
{
    // One generator with a fixed seed runs through all the cases, so a failure repeats, but a
    // trial's data depends on every draw before it.
    std::mt19937 rng(8423);
    for (int mode = 0; mode < 3; ++mode)
        for (const Layout& layout : layouts)
            for (int trial = 0; trial < 40; ++trial) {
                McSetup setup(rng);
                setup.randomWeights(rng, mode);
                // Six trials in a row visit all six macroblocks, so vectors leave the picture from
                // each position.
                const int mbX = trial % widthMbs, mbY = (trial / widthMbs) % heightMbs;
                setup.enter(mbX, mbY);
                Motion m{};
                // Reference indices per partition (8x8 blocks share one for
                // smaller partitions), both lists, one of them or the other.
                for (int q = 0; q < 4; ++q) {
                    // src is the first 8x8 block of the partition that holds q: 16x8 gives 0, 0,
                    // 2, 2 and 8x16 gives 0, 1, 0, 1. It is never after q, so its indices are
                    // already drawn when they are copied.
                    const int src = layout.width == 16 && layout.height == 16 ? 0
                        : layout.width == 16 && layout.height == 8           ? (q & 2)
                        : layout.width == 8 && layout.height == 16           ? (q & 1)
                                                                             : q;
                    if (src != q) {
                        m.refIdx[0][q] = m.refIdx[0][src];
                        m.refIdx[1][q] = m.refIdx[1][src];
                        continue;
                    }
                    // The value is 1 to 3, never 0, so each partition is predicted from at least
                    // one list.
                    const int use = int(rng() % 3) + 1;  // bit 0 list 0, bit 1 list 1
                    for (int list = 0; list < 2; ++list) m.refIdx[list][q] = use & (1 << list) ? int(rng() % 3) : -1;
                }
                for (int list = 0; list < 2; ++list)
                    for (int y = 0; y < 16; y += layout.height)
                        for (int x = 0; x < 16; x += layout.width) {
                            // Vectors are drawn for unused lists as well; neither the model nor
                            // compensateLayout looks at them.
                            const int mvx = randomVector(rng), mvy = randomVector(rng);
                            for (int yy = y; yy < y + layout.height; yy += 4)
                                for (int xx = x; xx < x + layout.width; xx += 4) {
                                    const int blk = (yy / 8) * 8 + (xx / 8) * 4 + ((yy / 4) & 1) * 2 + ((xx / 4) & 1);
                                    m.mv[list][blk][0] = mvx;
                                    m.mv[list][blk][1] = mvy;
                                }
                        }
                setup.store(m);
                // The compensation writes in place, so the slot is copied first to find bytes
                // changed outside the macroblock.
                const std::vector<uint8_t> before = setup.pics[currentSlot].bytes;
                compensateLayout(setup.state.get(), layout);

                uint8_t luma[16][16], chroma[2][8][8];
                modelMacroblock(setup.pics, setup.state->task.refPicList, m, setup.wt, mbX, mbY, luma, chroma);
                const std::vector<uint8_t>& after = setup.pics[currentSlot].bytes;
                const std::string where = std::string(layout.name) + " mode " + std::to_string(mode) + " trial "
                    + std::to_string(trial);
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        ASSERT_EQ(after[size_t((16 * mbY + y) * strideY + 16 * mbX + x)], luma[y][x])
                            << where << " luma " << x << "," << y;
                for (int plane = 0; plane < 2; ++plane)
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x)
                            ASSERT_EQ(after[size_t(lumaPlaneSize + (8 * mbY + y) * strideC + plane * (strideC / 2)
                                          + 8 * mbX + x)],
                                chroma[plane][y][x])
                                << where << " chroma " << plane << " " << x << "," << y;
                // Nothing outside the macroblock changes.
                size_t changedOutside = 0;
                // The walk covers the whole buffer, including the unused end of each row and the
                // spare bytes after the chroma rows.
                for (size_t i = 0; i < before.size(); ++i) {
                    const bool inLuma = i < size_t(lumaPlaneSize) && int(i) / strideY / 16 == mbY
                        && int(i) % strideY / 16 == mbX && int(i) % strideY < 16 * widthMbs;
                    // Negative for luma bytes, so c >= 0 has to be tested before the divisions,
                    // which truncate toward zero.
                    const int c = int(i) - lumaPlaneSize;
                    // The second remainder folds Cr onto Cb, so one test serves both planes: c =
                    // 42 is Cr column 10, which belongs to macroblock column 1.
                    const bool inChroma = c >= 0 && c < chromaPlaneSize && c / strideC / 8 == mbY
                        && (c % strideC) % (strideC / 2) / 8 == mbX && (c % strideC) % (strideC / 2) < 8 * widthMbs;
                    if (!inLuma && !inChroma && before[i] != after[i]) ++changedOutside;
                }
                EXPECT_EQ(changedOutside, 0u) << where;
            }
}

// A direct plan is compensated rectangle by rectangle in its order.
TEST(AvcCompensate, PlanRectanglesMatchTheClauses)
{
    std::mt19937 rng(5);
    McSetup setup(rng);
    setup.randomWeights(rng, 0);
    setup.enter(1, 1);
    Motion m{};
    for (int q = 0; q < 4; ++q) {
        // The bottom-right 8x8 block uses list 1 only and the others use both lists. Index 0 of
        // list 0 and index 1 of list 1 both name slot 0, so a pair averages two places of one
        // picture.
        m.refIdx[0][q] = q == 3 ? -1 : 0;
        m.refIdx[1][q] = 1;
    }
    for (int list = 0; list < 2; ++list)
        for (int k = 0; k < 16; ++k) {
            // 16x8 on top, 8x8 bottom-left, 4x4 bottom-right.
            const int v = k < 8 ? 5 : k < 12 ? -9 : 13 * k;
            // The lists get different vectors, so swapping them shows: block 12 has v = 156 and
            // its list-1 vector is (-156, 157).
            m.mv[list][k][0] = v * (list ? -1 : 1);
            m.mv[list][k][1] = v + list;
        }
    setup.store(m);
    AvcMotionPlan plan{};
    // A rectangle is its first 4x4 block, plus 16 for list 1, then width and height. The
    // rectangles must agree with the motion stored above, so list 0 has none for the bottom-right
    // 8x8 block.
    plan.rects[plan.count++] = {0, 16, 8};
    plan.rects[plan.count++] = {8, 8, 8};
    plan.rects[plan.count++] = {16, 16, 8};
    plan.rects[plan.count++] = {16 + 8, 8, 8};
    for (int k = 12; k < 16; ++k) plan.rects[plan.count++] = {uint8_t(16 + k), 4, 4};
    avcCompensatePlan(setup.state.get(), &plan);
    uint8_t luma[16][16], chroma[2][8][8];
    modelMacroblock(setup.pics, setup.state->task.refPicList, m, setup.wt, 1, 1, luma, chroma);
    const std::vector<uint8_t>& after = setup.pics[currentSlot].bytes;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(after[size_t((16 + y) * strideY + 16 + x)], luma[y][x]) << x << "," << y;
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(after[size_t(lumaPlaneSize + (8 + y) * strideC + plane * (strideC / 2) + 8 + x)],
                    chroma[plane][y][x]);
}

// The implicit weight table from the POC distances (8.4.2.3.1 with the
// DistScaleFactor of 8.4.1.2.3), per pair of list entries.
TEST(AvcCompensate, ImplicitWeightsFollowThePictureDistances)
{
    struct Case {
        const char* name;
        int currPoc, poc0, poc1;
        bool longTerm0, longTerm1;
        int w1;
    };
    // Halfway, the distances are tb = 4 and td = 8: tx = (16384 + 4) / 8 = 2048, the scale factor
    // is (4 * 2048 + 32) >> 6 = 128, and a quarter of it is the weight 32. At POC -12 the result
    // would be -96, outside -64 to 128, so the pair falls back to 32 each; -64 and 128 themselves
    // are kept.
    const Case cases[] = {
        {"halfway", 4, 0, 8, false, false, 32},
        {"a quarter of the way", 2, 0, 8, false, false, 16},
        {"beyond list 1", 12, 0, 8, false, false, 96},
        {"same POC in both lists", 4, 8, 8, false, false, 32},
        {"long-term list 0", 4, 0, 8, true, false, 32},
        {"long-term list 1", 4, 0, 8, false, true, 32},
        {"inter-view list 0 (tb = 0)", 8, 8, 16, false, false, 0},
        {"scaled weight above 128", 40, 0, 8, false, false, 32},
        {"scaled weight -64", -8, 0, 8, false, false, -64},
        {"scaled weight below -64", -12, 0, 8, false, false, 32},
        {"scaled weight 128", 16, 0, 8, false, false, 128},
        {"backward pair", 4, 8, 0, false, false, 32},
        {"far POCs clipped to 127 each", 1000, 0, 300, false, false, 64},
    };
    for (const Case& c : cases) {
        std::unique_ptr<AvcSliceState> s(new AvcSliceState{});
        s->task.sliceType = 1;
        s->task.pps.num_ref_idx_l0_default_active = 2;
        s->task.pps.num_ref_idx_l1_default_active = 1;
        // Entries that are not set below stay at -1, which names no slot.
        for (int i = 0; i < 32; ++i) s->task.refPicList[0][i] = s->task.refPicList[1][i] = -1;
        s->task.refPicList[0][0] = 5;
        // Slot 6 is also entry 0 of list 1, so this pair has no distance between its pictures,
        // whatever the POCs of the case.
        s->task.refPicList[0][1] = 6;
        s->task.refPicList[1][0] = 6;
        // Distances are current minus reference and are indexed by slot, not by list entry. Their
        // difference gives the distance between the two references: 4 - (-4) = 8 in the halfway
        // case.
        s->task.diffPocs[5] = int16_t(c.currPoc - c.poc0);
        s->task.diffPocs[6] = int16_t(c.currPoc - c.poc1);
        // Bit n marks slot n as long-term, and one such picture in a pair is enough for equal
        // weights.
        s->task.longTermRefs = (c.longTerm0 ? 1u << 5 : 0) | (c.longTerm1 ? 1u << 6 : 0);
        avcPrepareImplicitWeights(s.get());
        // Taking away 64 undoes the bias of the stored byte, so a stored 0 reads as the weight
        // -64.
        EXPECT_EQ(int(s->implicitWeights[0][0]) - 64, c.w1) << c.name;
        // List-0 entry 1 is the list-1 picture itself: td = 0.
        EXPECT_EQ(int(s->implicitWeights[1][0]) - 64, 32) << c.name;
    }
}

}  // namespace
