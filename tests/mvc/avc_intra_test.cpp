// Intra prediction against the sample formulas of clauses 8.3.1.2, 8.3.2.2,
// 8.3.3 and 8.3.4 evaluated sample by sample through p[x, y], for every mode
// and every combination of missing neighbours.

#include "mvc/avc_intra.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace {

// A picture area with the block at (16, 16).
struct Picture {
    // The block origin at column 16 leaves room for the row above and the column to the left. The
    // 8x8 top-right samples end at column 31, and the Cr block 24 samples further on occupies
    // columns 40 to 47, so with 64 columns no access wraps into the next row.
    static constexpr int stride = 64;
    std::vector<uint8_t> samples = std::vector<uint8_t>(stride * 48);
    uint8_t* block() { return samples.data() + 16 * stride + 16; }
    // Coordinates are relative to the block, as in the clauses: x or y of -1 selects the
    // neighbouring column or row, so at(-1, -1) is the corner sample at (15, 15).
    int at(int x, int y) const { return samples[size_t((16 + y) * stride + 16 + x)]; }
};

Picture randomPicture(std::mt19937& rng, bool smooth)
{
    // The smooth variant is a random walk in raster order with steps of -4 to 4, giving small
    // differences along a row. The other variant is full-range noise, whose steep edges can push
    // the plane formulas beyond 0..255 and so exercise the clipping.
    Picture picture;
    int base = int(rng() % 256);
    for (auto& s : picture.samples) {
        if (smooth)
            base = std::clamp(base + int(rng() % 9) - 4, 0, 255);
        s = uint8_t(smooth ? base : int(rng() % 256));
    }
    return picture;
}

// Overwrites the neighbours that are marked missing, so a prediction that
// reads them differs between two fillings.
void scribbleMissing(Picture& picture, int size, int topRightWidth, unsigned missing, uint8_t value)
{
    auto put = [&](int x, int y) { picture.samples[size_t((16 + y) * Picture::stride + 16 + x)] = value; };
    if (missing & avcMissingLeft)
        for (int y = 0; y < size; ++y)
            put(-1, y);
    if (missing & avcMissingTop)
        for (int x = 0; x < size; ++x)
            put(x, -1);
    // A missing top row takes the top-right samples with it, matching the references, where
    // topRight requires top. For 16x16 and chroma the width is 0 and the loop does nothing.
    if (missing & (avcMissingTopRight | avcMissingTop))
        for (int x = size; x < size + topRightWidth; ++x)
            put(x, -1);
    if (missing & avcMissingTopLeft)
        put(-1, -1);
}

using Sample = std::function<int(int, int)>; // p[x, y] for the references

int clip1(int v)
{
    return std::clamp(v, 0, 255);
}

// ---- Intra_4x4 (8.3.1.2) and Intra_8x8 (8.3.2.2.2 to 8.3.2.2.10) ---------

// The directional formulas shared by both sizes, over the reference
// samples q (p for 4x4, the filtered p' for 8x8); n is 4 or 8.
std::vector<int> refDirectional(int n, const Sample& q, int mode, bool left, bool top, bool topLeft)
{
    // Prefilled with 128, so the early return below yields the flat block expected when a mode
    // lacks an edge it needs.
    std::vector<int> out(size_t(n * n), 128);
    // True as soon as one of the three is missing; modes 4, 5 and 6 run across the corner and read
    // both edges.
    const bool needsAll = !(left && top && topLeft);
    // Modes 3 and 7 test only the top row because the caller's q already substitutes missing
    // top-right samples. Mode 2 is absent because it has its own fallbacks for missing edges.
    if ((mode == 0 && !top) || (mode == 1 && !left) || ((mode == 3 || mode == 7) && !top)
        || ((mode == 4 || mode == 5 || mode == 6) && needsAll) || (mode == 8 && !left))
        return out;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int v = 0;
            switch (mode) {
            case 0: v = q(x, -1); break;
            case 1: v = q(-1, y); break;
            case 2: {
                int st = 0, sl = 0;
                for (int i = 0; i < n; ++i) {
                    st += top ? q(i, -1) : 0;
                    sl += left ? q(-1, i) : 0;
                }
                // The shift is log2(n), plus one when both edges contribute. For n = 4 that is (st
                // + sl + 4) >> 3 over eight samples, or (sl + 2) >> 2 over four.
                const int shift = n == 4 ? 2 : 3;
                v = left && top ? (st + sl + n) >> (shift + 1)
                    : left      ? (sl + n / 2) >> shift
                    : top       ? (st + n / 2) >> shift
                                : 128;
                break;
            }
            case 3:
                // The last sample would need q(2n, -1), one past the reference row, so its weight
                // moves to q(2n-1, -1). With n = 4, x = y = 3 uses q(6, -1) + 3 * q(7, -1).
                v = (x == n - 1 && y == n - 1) ? (q(2 * n - 2, -1) + 3 * q(2 * n - 1, -1) + 2) >> 2
                                               : (q(x + y, -1) + 2 * q(x + y + 1, -1) + q(x + y + 2, -1) + 2) >> 2;
                break;
            case 4:
                // The sign of x - y picks the edge where the down-right diagonal starts. At a
                // distance of 1 the first index becomes -1, which is the corner: x = 2, y = 1
                // reads q(-1, -1), q(0, -1) and q(1, -1).
                if (x > y)
                    v = (q(x - y - 2, -1) + 2 * q(x - y - 1, -1) + q(x - y, -1) + 2) >> 2;
                else if (x < y)
                    v = (q(-1, y - x - 2) + 2 * q(-1, y - x - 1) + q(-1, y - x) + 2) >> 2;
                else
                    v = (q(0, -1) + 2 * q(-1, -1) + q(-1, 0) + 2) >> 2;
                break;
            case 5: {
                const int z = 2 * x - y;
                // z >= 0 has to be tested as well as parity, since -2 % 2 is also 0 and would send
                // left-column samples to the two-tap formula. For z below -1 the left column is
                // used: x = 0, y = 2 gives z = -2 and reads q(-1, 1), q(-1, 0) and q(-1, -1).
                if (z >= 0 && z % 2 == 0)
                    v = (q(x - (y >> 1) - 1, -1) + q(x - (y >> 1), -1) + 1) >> 1;
                else if (z >= 0)
                    v = (q(x - (y >> 1) - 2, -1) + 2 * q(x - (y >> 1) - 1, -1) + q(x - (y >> 1), -1) + 2) >> 2;
                else if (z == -1)
                    v = (q(-1, 0) + 2 * q(-1, -1) + q(0, -1) + 2) >> 2;
                else
                    v = (q(-1, y - 2 * x - 1) + 2 * q(-1, y - 2 * x - 2) + q(-1, y - 2 * x - 3) + 2) >> 2;
                break;
            }
            case 6: {
                // Mode 5 mirrored about the diagonal: x and y swap roles, as do the top row and
                // the left column.
                const int z = 2 * y - x;
                if (z >= 0 && z % 2 == 0)
                    v = (q(-1, y - (x >> 1) - 1) + q(-1, y - (x >> 1)) + 1) >> 1;
                else if (z >= 0)
                    v = (q(-1, y - (x >> 1) - 2) + 2 * q(-1, y - (x >> 1) - 1) + q(-1, y - (x >> 1)) + 2) >> 2;
                else if (z == -1)
                    v = (q(-1, 0) + 2 * q(-1, -1) + q(0, -1) + 2) >> 2;
                else
                    v = (q(x - 2 * y - 1, -1) + 2 * q(x - 2 * y - 2, -1) + q(x - 2 * y - 3, -1) + 2) >> 2;
                break;
            }
            case 7:
                // Even rows average two samples and odd rows filter three, moving one sample right
                // every two rows. For n = 4 the furthest read is q(6, -1), at x = y = 3.
                if (y % 2 == 0)
                    v = (q(x + (y >> 1), -1) + q(x + (y >> 1) + 1, -1) + 1) >> 1;
                else
                    v = (q(x + (y >> 1), -1) + 2 * q(x + (y >> 1) + 1, -1) + q(x + (y >> 1) + 2, -1) + 2) >> 2;
                break;
            case 8: {
                const int z = x + 2 * y;
                // Below 2n - 3 the furthest index is n - 1, so the left column is never overrun.
                // For n = 4 the limit is 5: z = 3 at (1, 1) filters q(-1, 1) to q(-1, 3), z = 5
                // weights the last sample by three, and larger z repeats q(-1, 3).
                if (z < 2 * n - 3 && z % 2 == 0)
                    v = (q(-1, y + (x >> 1)) + q(-1, y + (x >> 1) + 1) + 1) >> 1;
                else if (z < 2 * n - 3)
                    v = (q(-1, y + (x >> 1)) + 2 * q(-1, y + (x >> 1) + 1) + q(-1, y + (x >> 1) + 2) + 2) >> 2;
                else if (z == 2 * n - 3)
                    v = (q(-1, n - 2) + 3 * q(-1, n - 1) + 2) >> 2;
                else
                    v = q(-1, n - 1);
                break;
            }
            }
            // Row by row, the same order in which readBlock collects the predicted samples.
            out[size_t(y * n + x)] = v;
        }
    return out;
}

std::vector<int> ref4x4(const Picture& picture, int mode, unsigned missing)
{
    const bool left = !(missing & avcMissingLeft), top = !(missing & avcMissingTop);
    const bool topRight = top && !(missing & avcMissingTopRight), topLeft = !(missing & avcMissingTopLeft);
    // 8.3.1.2: missing p[4..7, -1] with p[3, -1] present are replaced by it.
    Sample p = [&](int x, int y) { return (y == -1 && x >= 4 && !topRight) ? picture.at(3, -1) : picture.at(x, y); };
    return refDirectional(4, p, mode, left, top, topLeft);
}

std::vector<int> ref8x8(const Picture& picture, int mode, unsigned missing)
{
    const bool left = !(missing & avcMissingLeft), top = !(missing & avcMissingTop);
    const bool topRight = top && !(missing & avcMissingTopRight), topLeft = !(missing & avcMissingTopLeft);
    // The substitution happens before filtering, so the smoothing of p[7, -1] already sees the
    // repeated value on its right, and topF[8..15] all equal p[7, -1].
    Sample p = [&](int x, int y) { return (y == -1 && x >= 8 && !topRight) ? picture.at(7, -1) : picture.at(x, y); };
    // 8.3.2.2.1: the filtered samples p'.
    int topF[16] = {}, leftF[8] = {}, cornerF = 0;
    if (top) {
        // Without the corner, the first sample takes over its weight and the filter becomes 3:1
        // instead of 1:2:1.
        topF[0] = topLeft ? (p(-1, -1) + 2 * p(0, -1) + p(1, -1) + 2) >> 2 : (3 * p(0, -1) + p(1, -1) + 2) >> 2;
        for (int x = 1; x <= 14; ++x)
            topF[x] = (p(x - 1, -1) + 2 * p(x, -1) + p(x + 1, -1) + 2) >> 2;
        // There is no sample to the right of p[15, -1], so it carries weight three. leftF[7] below
        // is handled the same way at the bottom.
        topF[15] = (p(14, -1) + 3 * p(15, -1) + 2) >> 2;
    }
    if (topLeft) {
        if (!top && left)
            cornerF = (3 * p(-1, -1) + p(-1, 0) + 2) >> 2;
        else if (top && !left)
            cornerF = (3 * p(-1, -1) + p(0, -1) + 2) >> 2;
        else
            cornerF = (p(0, -1) + 2 * p(-1, -1) + p(-1, 0) + 2) >> 2;
    }
    if (left) {
        leftF[0] = topLeft ? (p(-1, -1) + 2 * p(-1, 0) + p(-1, 1) + 2) >> 2 : (3 * p(-1, 0) + p(-1, 1) + 2) >> 2;
        for (int y = 1; y <= 6; ++y)
            leftF[y] = (p(-1, y - 1) + 2 * p(-1, y) + p(-1, y + 1) + 2) >> 2;
        leftF[7] = (p(-1, 6) + 3 * p(-1, 7) + 2) >> 2;
    }
    // The corner must be matched first; the y == -1 test alone would index topF with -1. Entries
    // of a missing edge stay zero and are not read, because refDirectional returns early or skips
    // that edge's sum.
    Sample filtered = [&](int x, int y) {
        if (x == -1 && y == -1)
            return cornerF;
        return y == -1 ? topF[x] : leftF[y];
    };
    return refDirectional(8, filtered, mode, left, top, topLeft);
}

// ---- Intra_16x16 (8.3.3) and chroma (8.3.4) ----------------------------------

// DC of a size x size block from whichever edges are there.
int refDc(const Picture& picture, int size, bool left, bool top)
{
    int st = 0, sl = 0;
    for (int i = 0; i < size; ++i) {
        st += top ? picture.at(i, -1) : 0;
        sl += left ? picture.at(-1, i) : 0;
    }
    const int shift = size == 16 ? 4 : 3;
    // Half the sample count is added before the shift to round. With top all 50 and left all 100
    // at size 16, (800 + 1600 + 16) >> 5 gives 75.
    if (left && top)
        return (st + sl + size) >> (shift + 1);
    if (left)
        return (sl + size / 2) >> shift;
    if (top)
        return (st + size / 2) >> shift;
    return 128;
}

std::vector<int> ref16x16(const Picture& picture, int mode, unsigned missing)
{
    const bool left = !(missing & avcMissingLeft), top = !(missing & avcMissingTop);
    std::vector<int> out(256, 128);
    // The fallbacks of the decoder's 16x16 table.
    const bool usable = (mode == 0 && top) || (mode == 1 && left) || (mode == 3 && left && top);
    if (!usable) {
        // Mode 2 comes here every time, being plain DC. Modes 0 and 1 come here when their own
        // edge is missing and average the opposite one; mode 3 averages whichever edge is left.
        // With no edge at all, refDc returns 128.
        const int dc = mode == 0 ? refDc(picture, 16, left, false)
            : mode == 1          ? refDc(picture, 16, false, top)
                                 : refDc(picture, 16, left, top);
        std::fill(out.begin(), out.end(), dc);
        return out;
    }
    auto p = [&](int x, int y) { return picture.at(x, y); };
    int h = 0, v = 0;
    // At i = 7 both differences read p[-1, -1], so the plane depends on the corner sample although
    // only left and top are checked.
    for (int i = 0; i <= 7; ++i) {
        h += (i + 1) * (p(8 + i, -1) - p(6 - i, -1));
        v += (i + 1) * (p(-1, 8 + i) - p(-1, 6 - i));
    }
    // A top row, corner included, that rises by 1 per sample gives h = 408 and b = (2040 + 32) >>
    // 6 = 32, which the final >> 5 turns back into a step of 1 per column.
    const int a = 16 * (p(-1, 15) + p(15, -1)), b = (5 * h + 32) >> 6, c = (5 * v + 32) >> 6;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            out[size_t(y * 16 + x)] =
                mode == 0 ? p(x, -1) : mode == 1 ? p(-1, y) : clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
    return out;
}

std::vector<int> refChroma(const Picture& picture, int mode, unsigned missing)
{
    const bool left = !(missing & avcMissingLeft), top = !(missing & avcMissingTop);
    auto p = [&](int x, int y) { return picture.at(x, y); };
    std::vector<int> out(64, 128);
    // Chroma numbers its modes differently from 16x16: 1 copies the left column, 2 copies the top
    // row, and mode 0 always takes the DC path below.
    const bool usable = (mode == 1 && left) || (mode == 2 && top) || (mode == 3 && left && top);
    if (!usable) {
        // 8.3.4.1 to 8.3.4.3, block by block.
        for (int blk = 0; blk < 4; ++blk) {
            const int xO = 4 * (blk % 2), yO = 4 * (blk / 2);
            int st = 0, sl = 0;
            for (int i = 0; i < 4; ++i) {
                st += top ? p(i + xO, -1) : 0;
                sl += left ? p(-1, i + yO) : 0;
            }
            int dc = 128;
            // The two diagonal blocks average both edges, the top-right one prefers the top, and
            // the bottom-left one prefers the left. With top all 40 and left all 80, the blocks in
            // raster order become 60, 40, 80 and 60.
            if ((xO == 0 && yO == 0) || (xO > 0 && yO > 0))
                dc = left && top ? (st + sl + 4) >> 3 : left ? (sl + 2) >> 2 : top ? (st + 2) >> 2 : 128;
            else if (xO > 0 && yO == 0)
                dc = top ? (st + 2) >> 2 : left ? (sl + 2) >> 2 : 128;
            else
                dc = left ? (sl + 2) >> 2 : top ? (st + 2) >> 2 : 128;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    out[size_t((yO + y) * 8 + xO + x)] = dc;
        }
        return out;
    }
    int h = 0, v = 0;
    for (int i = 0; i <= 3; ++i) {
        h += (i + 1) * (p(4 + i, -1) - p(2 - i, -1));
        v += (i + 1) * (p(-1, 4 + i) - p(-1, 2 - i));
    }
    // The factor 34 does for four differences what 5 does for eight: a rise of 1 per sample gives
    // h = 60 and again b = 32.
    const int a = 16 * (p(-1, 7) + p(7, -1)), b = (34 * h + 32) >> 6, c = (34 * v + 32) >> 6;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            out[size_t(y * 8 + x)] =
                mode == 1 ? p(-1, y) : mode == 2 ? p(x, -1) : clip1((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
    return out;
}

std::vector<int> readBlock(Picture& picture, int size)
{
    std::vector<int> out;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            out.push_back(picture.at(x, y));
    return out;
}

using Predict = void (*)(uint8_t*, ptrdiff_t, int, unsigned);
using Reference = std::vector<int> (*)(const Picture&, int, unsigned);

// One row per block type, so both table-driven tests can run the same loops over predictors and
// references with matching signatures.
struct BlockCase {
    const char* name;
    int size;
    int modes;
    int topRightWidth; // samples read above right
    // The plane formulas read p[-1, -1] whatever the top-left bit says. Masking that bit keeps
    // scribbleMissing from altering a sample that the expected result depends on.
    unsigned flagsUsed; // 16x16 and chroma look at the left and top bits only
    Predict predict;
    Reference reference;
};

// Adapts the two-plane call to the Predict signature. The generic checks then see Cb only, so the
// main test compares Cr separately.
void predictChromaCb(uint8_t* dst, ptrdiff_t stride, int mode, unsigned missing)
{
    // Cr lies 24 samples to the right, in the same rows.
    avcPredictChroma(dst, dst + 24, stride, mode, missing);
}

const BlockCase blockCases[] = {
    {"4x4", 4, 9, 4, 15, avcPredictIntra4x4, ref4x4},
    {"8x8", 8, 9, 8, 15, avcPredictIntra8x8, ref8x8},
    {"16x16", 16, 4, 0, 3, avcPredictIntra16x16, ref16x16},
    {"chroma", 8, 4, 0, 3, predictChromaCb, refChroma},
};

} // namespace

TEST(AvcIntra, EveryModeMatchesTheClausesWithEveryNeighbourCombination)
{
    // A fixed seed makes a failing combination reproducible from its trace.
    std::mt19937 rng(110);
    for (const BlockCase& block : blockCases)
        for (int mode = 0; mode < block.modes; ++mode)
            for (unsigned missing = 0; missing < 16; ++missing)
                for (int trial = 0; trial < 6; ++trial) {
                    SCOPED_TRACE(testing::Message()
                        << block.name << " mode " << mode << " missing " << missing << " trial " << trial);
                    Picture picture = randomPicture(rng, trial % 2 == 0);
                    // Computed from the unscribbled picture, so a reference that used a missing
                    // neighbour would disagree with the scribbled copies too.
                    const std::vector<int> expected = block.reference(picture, mode, missing);
                    Picture first = picture, second = picture;
                    // Whatever lies where a neighbour is missing must not matter.
                    scribbleMissing(first, block.size, block.topRightWidth, missing & block.flagsUsed, 0);
                    scribbleMissing(second, block.size, block.topRightWidth, missing & block.flagsUsed, 255);
                    block.predict(first.block(), Picture::stride, mode, missing);
                    block.predict(second.block(), Picture::stride, mode, missing);
                    ASSERT_EQ(readBlock(first, block.size), expected);
                    ASSERT_EQ(readBlock(second, block.size), expected);
                    if (block.predict == predictChromaCb) {
                        // The Cr block, predicted from its own neighbours.
                        Picture cr = first;
                        // Shifts the Cr block to the position where readBlock and refChroma look,
                        // column 40 being 16 + 24. Starting at -1 brings along the neighbours.
                        // scribbleMissing touches only the Cb edges, so Cr keeps its random
                        // samples there.
                        for (int y = -1; y < 8; ++y)
                            for (int x = -1; x < 8; ++x)
                                cr.samples[size_t((16 + y) * Picture::stride + 16 + x)] =
                                    first.samples[size_t((16 + y) * Picture::stride + 40 + x)];
                        // The reference input comes from the picture before prediction, while the
                        // copy above holds the predicted Cr samples.
                        Picture crSource = picture;
                        for (int y = -1; y < 8; ++y)
                            for (int x = -1; x < 8; ++x)
                                crSource.samples[size_t((16 + y) * Picture::stride + 16 + x)] =
                                    picture.samples[size_t((16 + y) * Picture::stride + 40 + x)];
                        ASSERT_EQ(readBlock(cr, 8), refChroma(crSource, mode, missing));
                    }
                }
}

TEST(AvcIntra, FirstMacroblockOfAPicturePredicts128)
{
    const unsigned none = avcMissingLeft | avcMissingTop | avcMissingTopRight | avcMissingTopLeft;
    for (const BlockCase& block : blockCases)
        for (int mode = 0; mode < block.modes; ++mode) {
            Picture picture;
            // With a fill of 7, a sample left unwritten or a prediction derived from a neighbour
            // cannot pass for 128.
            std::fill(picture.samples.begin(), picture.samples.end(), 7);
            block.predict(picture.block(), Picture::stride, mode, none);
            for (int v : readBlock(picture, block.size))
                ASSERT_EQ(v, 128) << block.name << " mode " << mode;
        }
}

TEST(AvcIntra, MissingTopRightRepeatsTheFourthTopSample)
{
    // Right picture edge: modes 3 and 7 of a 4x4 block see p[3, -1] four
    // times in place of the top-right samples.
    Picture picture;
    // The row above the block becomes 40, 80, 120, 160, followed by four samples of 1 that would
    // pull the result down if they were read.
    for (int x = 0; x < 4; ++x)
        picture.samples[size_t(15 * Picture::stride + 16 + x)] = uint8_t(40 * (x + 1));
    for (int x = 4; x < 8; ++x)
        picture.samples[size_t(15 * Picture::stride + 16 + x)] = 1;
    for (int mode : {3, 7}) {
        Picture withRight = picture, repeated = picture;
        for (int x = 4; x < 8; ++x)
            repeated.samples[size_t(15 * Picture::stride + 16 + x)] = 160;
        withRight.block();
        // The left edge is marked missing in both calls, which modes 3 and 7 tolerate, so the
        // calls differ only in the top-right flag.
        avcPredictIntra4x4(withRight.block(), Picture::stride, mode, avcMissingLeft | avcMissingTopRight);
        avcPredictIntra4x4(repeated.block(), Picture::stride, mode, avcMissingLeft);
        EXPECT_EQ(readBlock(withRight, 4), readBlock(repeated, 4)) << "mode " << mode;
        // The bottom-right sample depends purely on top-right positions: (160 + 3 * 160 + 2) >> 2
        // in mode 3 and (160 + 2 * 160 + 160 + 2) >> 2 in mode 7, both 160. Reading the ones
        // instead would give 1.
        EXPECT_EQ(withRight.at(3, 3), 160) << "mode " << mode;
    }
}

TEST(AvcIntra, PredModeTakesTheSmallerNeighbourModeOrDc)
{
    struct Case {
        // A neighbour of -2 is unavailable and forces the prediction to 2. With prevFlag 1 the
        // prediction is the result and rem is ignored, as the row with rem 7 shows. With prevFlag
        // 0, rem 0..7 names one of the eight other modes, so values from the prediction upwards
        // are raised by one: prediction 4 with rem 4 gives 5.
        int left, top, prevFlag, rem, expected;
    };
    const Case cases[] = {
        {-2, 5, 1, 0, 2}, // unavailable neighbour: DC
        {5, -2, 1, 7, 2},
        {2, 0, 1, 0, 0},  // an inter or 16x16 neighbour counts as DC (2)
        {1, 2, 1, 0, 1},
        {7, 4, 1, 0, 4},
        {7, 4, 0, 3, 3},  // rem below predMode
        {7, 4, 0, 4, 5},  // rem at predMode and above skip it
        {7, 4, 0, 7, 8},
        {-2, -2, 0, 2, 3},
        {8, 8, 0, 7, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(avcIntraPredMode(c.left, c.top, c.prevFlag, c.rem), c.expected)
            << c.left << " " << c.top << " " << c.prevFlag << " " << c.rem;
}
