// Motion vector prediction of coded partitions and P_Skip against the
// clauses (tests/mvc/avc_motion_reference.h), on hand-made neighbour
// configurations with known answers and on random pictures.

#include "mvc/avc_deblock.h"
#include "mvc/avc_mvpred.h"
#include "tests/mvc/avc_motion_fixture.h"
#include "tests/mvc/avc_motion_reference.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

namespace {

using motion_test::Fixture;

// The motion of one list over a whole macroblock or 8x8 block.
struct Motion {
    // A refIdx of -1 with intra false is also what an omitted entry of `earlier` gets, and gridOf
    // relies on that to tell given quadrants from omitted ones.
    int refIdx = -1;  // -1 with intra = false: not given (noise in the record, outside the picture)
    int mvx = 0, mvy = 0;
    bool intra = false;
};
const Motion none{};
Motion ref(int refIdx, int mvx, int mvy)
{
    return {refIdx, mvx, mvy, false};
}
// An intra macroblock is available but has no reference, so its index matches no partition and it
// enters the median as (0, 0). That differs from a neighbour outside the slice, which can let D
// stand in for C or A stand alone.
const Motion intra{-1, 0, 0, true};

// A 3x2 picture (addresses 0 1 2 / 3 4 5): the current macroblock, the first
// macroblock of its slice (earlier ones belong to another slice), the list-0
// motion of the macroblocks around it, and of the current macroblock's
// quadrants decoded before the partition; later quadrants hold a trap vector
// (index 0, vector (50, 50)) that must never be read.
struct Config {
    // Addresses below firstMb go to slice 0 and the rest to slice 1. With curr 4 and firstMb 2, B
    // (address 1) and D (address 0) are hidden, while C (address 2) and A (address 3) stay
    // available.
    int curr, firstMb;
    Motion a, b, c, d;
    Motion earlier[4];
};

// Gives all sixteen blocks of a macroblock the same list-0 motion; list 1 is not touched. The
// reference picture gets the same number as the index, so two blocks agree on the picture exactly
// when they agree on the index.
void setMb(motion_ref::Grid& g, int mbAddr, const Motion& m)
{
    for (int by = 0; by < 4; ++by) {
        for (int bx = 0; bx < 4; ++bx) {
            motion_ref::Block& b = g.inMb(mbAddr, bx, by);
            b.intra = m.intra;
            b.refIdx[0] = m.refIdx;
            b.refPic[0] = m.refIdx;
            b.mv[0][0] = m.mvx;
            b.mv[0][1] = m.mvy;
        }
    }
}

// The grid of a configuration; the current macroblock's partition order is
// left to the caller. Macroblocks that are not neighbours or are in another
// slice carry a vector of their own that must not show up.
motion_ref::Grid gridOf(const Config& c)
{
    motion_ref::Grid g(3, 2);
    g.curr = c.curr;
    // Every macroblock first gets a vector that names its address, for example (102, -102) for
    // address 2, so a wrong result shows which macroblock was read. The calls of `put` below then
    // replace the real neighbours.
    for (int a = 0; a < 6; ++a) {
        g.sliceOf[size_t(a)] = a < c.firstMb ? 0 : 1;
        setMb(g, a, ref(0, 100 + a, -100 - a));
    }
    const int x = c.curr % 3, y = c.curr / 3;
    const auto put = [&](int dx, int dy, const Motion& m) {
        // Without the column check, a neighbour beyond the right edge would land in the next row:
        // for address 5, C would be at 0 * 3 + 2 + 1 = 3, the left macroblock of the second row.
        // The row needs no upper check because dy is 0 or -1.
        if (x + dx >= 0 && x + dx < 3 && y + dy >= 0)
            setMb(g, (y + dy) * 3 + x + dx, m);
    };
    put(-1, 0, c.a);
    put(0, -1, c.b);
    put(1, -1, c.c);
    put(-1, -1, c.d);
    // The trap goes over the whole current macroblock before the earlier quadrants are filled in,
    // so whatever a case does not list keeps (50, 50).
    setMb(g, c.curr, ref(0, 50, 50));
    for (int q = 0; q < 4; ++q) {
        if (c.earlier[q].refIdx < 0 && !c.earlier[q].intra)
            continue;
        // Blocks are numbered in decoding order, four to a quadrant, while the grid is addressed
        // by column and row; the two tables convert between them.
        for (int k = 4 * q; k < 4 * q + 4; ++k) {
            motion_ref::Block& b = g.inMb(c.curr, avcBlockColumn[k], avcBlockRow[k]);
            b.refIdx[0] = c.earlier[q].refIdx;
            b.mv[0][0] = c.earlier[q].mvx;
            b.mv[0][1] = c.earlier[q].mvy;
        }
    }
    return g;
}

// The decoding-order number of the partition holding block (x, y) when every
// partition (or sub-macroblock partition) has the given size.
int orderOf(int width, int height, int x, int y)
{
    // Numbers are spaced four per quadrant to leave room for sub-macroblock partitions, so the
    // second half of a 16x8 or 8x16 macroblock is number 4, not 1.
    if (width == 16 && height == 16)
        return 0;
    if (width == 16)
        return y >= 2 ? 4 : 0;
    if (height == 16)
        return x >= 2 ? 4 : 0;
    // For 4x4 partitions, block (3, 1) lies in quadrant 1 with lx = 1 and ly = 1, which gives 1 *
    // 4 + 3 = 7. An 8x4 partition counts rows only and a 4x8 one columns only, so both of its
    // blocks get the same number.
    const int q = (y >> 1) * 2 + (x >> 1), lx = x & 1, ly = y & 1;
    const int sub = width == 8 ? (height == 8 ? 0 : ly) : (height == 8 ? lx : ly * 2 + lx);
    return q * 4 + sub;
}

// `block` is the partition's upper left 4x4 block in decoding order, so 8 is the lower half of a
// 16x8 macroblock and 4 the right half of an 8x16 one. Sizes are in luma samples and `expect` is
// the predicted vector, x then y.
struct PredictionCase {
    const char* name;
    Config config;
    int block, width, height;  // the partition predicted
    int refIdx;
    int expect[2];
};
// The case's name in test listings.
void PrintTo(const PredictionCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each entry reads: name, {curr, firstMb, A, B, C, D, earlier quadrants}, block, width, height,
// refIdx, expected vector. In the first, x is the median of 1, 5 and 3, which is 3, and y that of
// 1, -3 and 7, which is 1. In the 16x8 lower case without a matching A, B is the upper half with
// index 0 and (7, 7), C is not available and D falls in A with index 1, so B alone matches and its
// vector is taken without a median.
const PredictionCase predictionCases[] = {
    {"median of three", {4, 0, ref(0, 1, 1), ref(0, 5, -3), ref(0, 3, 7), none, {}}, 0, 16, 16, 0, {3, 1}},
    {"only A has the index", {4, 0, ref(0, 1, 1), ref(1, 5, -3), ref(1, 3, 7), none, {}}, 0, 16, 16, 0, {1, 1}},
    {"only C has the index", {4, 0, ref(1, 1, 1), ref(2, 5, -3), ref(0, 3, 7), none, {}}, 0, 16, 16, 0, {3, 7}},
    {"two with the index take the median of all three",
        {4, 0, ref(0, 1, 1), ref(0, 5, -3), ref(1, 3, 7), none, {}}, 0, 16, 16, 0, {3, 1}},
    {"none with the index take the median", {4, 0, ref(1, 1, 9), ref(2, 5, -3), ref(1, 3, 7), none, {}}, 0, 16, 16,
        0, {3, 7}},
    {"an intra neighbour counts as a zero vector", {4, 0, intra, ref(0, 4, 4), ref(0, 8, -8), none, {}}, 0, 16, 16,
        0, {4, 0}},
    {"index 1: two matches take the median", {4, 0, ref(1, 1, 1), ref(1, 2, 5), ref(0, 3, 3), none, {}}, 0, 16, 16, 1,
        {2, 3}},
    {"C present is used, not D", {4, 0, ref(1, 1, 1), ref(1, 2, 2), ref(0, 7, 7), ref(0, 9, 9), {}}, 0, 16, 16, 0,
        {7, 7}},
    {"C right of the picture: D stands in", {5, 0, ref(1, 1, 1), ref(1, 2, 2), none, ref(0, 9, 9), {}}, 0, 16, 16, 0,
        {9, 9}},
    {"first row: A alone gives its vector whatever its index", {1, 0, ref(1, 6, -2), none, none, none, {}}, 0, 16, 16,
        0, {6, -2}},
    {"first row with an intra A: zero", {1, 0, intra, none, none, none, {}}, 0, 16, 16, 0, {0, 0}},
    {"left column: A missing counts as zero", {3, 0, none, ref(0, 2, 2), ref(0, 4, -4), none, {}}, 0, 16, 16, 0,
        {2, 0}},
    {"slice boundary hides B and D, C stays", {4, 2, ref(0, 1, 1), ref(0, 90, 90), ref(0, 5, 5), ref(0, 80, 80), {}},
        0, 16, 16, 0, {1, 1}},
    {"slice boundary hides B, C and D: A alone", {4, 3, ref(2, 3, -7), ref(0, 90, 90), ref(0, 5, 5), none, {}}, 0,
        16, 16, 0, {3, -7}},
    {"first macroblock of a slice: nothing, zero", {4, 4, ref(0, 9, 9), ref(0, 9, 9), ref(0, 9, 9), ref(0, 9, 9), {}},
        0, 16, 16, 0, {0, 0}},
    {"16x8 upper takes B with the index", {4, 0, ref(0, 1, 1), ref(0, 9, -9), ref(0, 5, 5), none, {}}, 0, 16, 8, 0,
        {9, -9}},
    {"16x8 upper, B without the index: median", {4, 0, ref(0, 1, 1), ref(1, 9, -9), ref(0, 5, 5), none, {}}, 0, 16,
        8, 0, {5, 1}},
    {"16x8 lower takes A with the index", {4, 0, ref(0, 2, 3), ref(0, 9, 9), ref(0, 9, 9), none, {ref(0, 7, 7)}}, 8,
        16, 8, 0, {2, 3}},
    {"16x8 lower, A without the index: B is the upper half, C becomes D in A",
        {4, 0, ref(1, 2, 3), none, none, none, {ref(0, 7, 7), ref(0, 7, 7)}}, 8, 16, 8, 0, {7, 7}},
    {"16x8 upper, first macroblock of a slice: zero", {1, 1, ref(0, 5, 5), none, none, none, {}}, 0, 16, 8, 0,
        {0, 0}},
    {"16x8 upper in a slice's first row with A: A's vector", {2, 1, ref(1, -4, 6), none, none, none, {}}, 0, 16, 8, 0,
        {-4, 6}},
    {"8x16 left takes A with the index", {4, 0, ref(0, 2, 3), ref(0, 8, 8), ref(0, 9, 9), none, {}}, 0, 8, 16, 0,
        {2, 3}},
    {"8x16 right takes C with the index", {4, 0, ref(0, 1, 1), ref(0, 3, 3), ref(0, 6, 6), none, {ref(0, 1, 1)}}, 4,
        8, 16, 0, {6, 6}},
    {"8x16 right at the right edge: C becomes D, inside B",
        {5, 0, none, ref(0, 4, 4), none, ref(1, 8, 8), {ref(1, 1, 1)}}, 4, 8, 16, 0, {4, 4}},
    {"8x16 right, C without the index: median", {4, 0, ref(1, 0, 0), ref(0, 3, 3), ref(1, 6, 6), none, {ref(0, 9, 1)}},
        4, 8, 16, 0, {6, 3}},
    {"8x8 lower right: C not decoded, D is the upper left quadrant",
        {4, 0, none, none, none, none, {ref(0, 1, 1), ref(1, 2, 2), ref(1, 3, 3)}}, 12, 8, 8, 0, {1, 1}},
    {"8x8 lower left: C is the decoded upper right quadrant",
        {4, 0, ref(1, 3, 3), none, none, none, {ref(1, 1, 1), ref(0, 2, 2)}}, 8, 8, 8, 0, {2, 2}},
    {"8x8 upper right: C in the macroblock above right",
        {4, 0, none, ref(1, 5, 5), ref(0, 6, 6), none, {ref(1, 1, 1)}}, 4, 8, 8, 0, {6, 6}},
    {"8x4 lower half: C not decoded, D in A", {4, 0, ref(0, 7, -7), none, none, none, {ref(1, 1, 1)}}, 2, 8, 4, 0,
        {7, -7}},
    {"4x4 block 3: C in the next quadrant not decoded, D is block 0",
        {4, 0, none, none, none, none, {ref(1, 4, 4)}}, 3, 4, 4, 0, {4, 4}},
    {"4x8 right half of quadrant 1: C in the macroblock above right",
        {4, 0, none, ref(1, 1, 1), ref(0, 6, 6), none, {ref(1, 9, 9), ref(1, 2, 2)}}, 5, 4, 8, 0, {6, 6}},
};

class AvcMotionNeighbours : public ::testing::TestWithParam<PredictionCase> {};

// Checks the reference model and the decoder separately against the hand-computed answer. A
// failure marked "reference" means the model or the table is wrong; one without the mark points at
// the decoder or its fixture.
TEST_P(AvcMotionNeighbours, Configuration)
{
    const PredictionCase& c = GetParam();
    SCOPED_TRACE(c.name);
    motion_ref::Grid g = gridOf(c.config);
    // The whole macroblock is numbered as if cut into partitions of the tested size. The model
    // needs this order to treat later blocks as not yet available, as for C of the lower right 8x8
    // block.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            g.partOrder[4 * y + x] = orderOf(c.width, c.height, x, y);
    }
    g.currentPart = orderOf(c.width, c.height, avcBlockColumn[c.block], avcBlockRow[c.block]);
    std::mt19937 rng(7);
    Fixture f(3, 2);
    f.loadAll(g, nullptr, -1, rng);
    f.enter(c.config.curr, c.config.firstMb);

    int expected[2];
    // A 16-wide or 16-high partition is its own macroblock partition; anything smaller lies in an
    // 8x8 sub-macroblock. So 16x8 gives 16 and 8, while 8x4 gives 8 and 8.
    const int mbW = c.width == 16 || c.height == 16 ? c.width : 8, mbH = c.width == 16 || c.height == 16 ? c.height : 8;
    // Positions are in luma samples, four to a block: block 8 of a 16x8 split is at (0, 8). The 0
    // or 1 tells the first partition from a later one, which matters for 16x8 and 8x16, where the
    // two halves favour different neighbours.
    const motion_ref::Partition part{4 * avcBlockColumn[c.block], 4 * avcBlockRow[c.block], c.width, c.height, mbW,
        mbH, c.block == 0 ? 0 : 1, c.width};
    motion_ref::predict(g, 0, part, c.refIdx, expected);
    EXPECT_EQ(expected[0], c.expect[0]) << "reference";
    EXPECT_EQ(expected[1], c.expect[1]) << "reference";

    int16_t mvp[2];
    avcPredictMotionVector(f.state.get(), 0, c.block, c.width, c.height, c.refIdx, mvp);
    EXPECT_EQ(mvp[0], c.expect[0]);
    EXPECT_EQ(mvp[1], c.expect[1]);
}

// GoogleTest accepts only letters, digits and underscores in these names, so the index is used;
// the readable name comes from PrintTo and SCOPED_TRACE.
INSTANTIATE_TEST_SUITE_P(Table, AvcMotionNeighbours, ::testing::ValuesIn(predictionCases),
    [](const ::testing::TestParamInfo<PredictionCase>& info) { return "case" + std::to_string(info.index); });

// Random pictures, slices and macroblock types: every coded partition of the
// current macroblock, list 0 before list 1 as the parsers go, against the
// clauses applied partition by partition.
TEST(AvcMotionPrediction, RandomMacroblocksMatchTheClauses)
{
    // The fixed seed makes a failure repeatable, but an iteration depends on all the draws before
    // it, so it can't be reached by starting the loop there. Adding or removing a draw changes
    // every later picture.
    std::mt19937 rng(20261219);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const bool bSlice = iteration & 1;
        // Small pictures put the current macroblock at an edge often. With a width of 1 there is
        // no A, C or D at all.
        const int w = 1 + int(rng() % 5), h = 1 + int(rng() % 4), maxRef = 1 + int(rng() % 3);
        motion_ref::Grid g = motion_test::randomGrid(rng, w, h, bSlice, maxRef);
        g.curr = int(rng() % unsigned(w * h));
        motion_test::SubShape sub[4];
        for (auto& s : sub)
            s = motion_test::SubShape(rng() % 4);
        std::vector<motion_test::MbPartition> parts = motion_test::partitionsOf(int(rng() % 4), sub);
        motion_test::randomiseParts(parts, rng, bSlice, maxRef);

        Fixture f(w, h);
        // The decoder's records are loaded from the grid before decodePartsByClauses writes the
        // model's result into that same grid. Both sides must start from the same neighbours, so
        // the model runs last.
        f.loadAll(g, nullptr, -1, rng);
        f.enter(g.curr, motion_test::sliceStart(g, g.curr));
        motion_test::decodeParts(f.state.get(), parts, bSlice);
        motion_test::decodePartsByClauses(g, parts, nullptr, false);
        ASSERT_TRUE(motion_test::sameMacroblock(*f.state->currMb, g)) << "iteration " << iteration << motion_test::describe(parts);
    }
}

// What a coded partition leaves in the record besides its vector.
TEST(AvcMotionPrediction, StoredPartitionFields)
{
    // First row of a slice with A alone: mvp = mvA, so mv = mvA + mvd.
    motion_ref::Grid g(2, 1);
    // Components near the 16-bit limits let a difference of 1000 overflow: 32000 + 1000 = 33000 is
    // above 32767.
    motion_ref::Block moving;
    moving.refIdx[0] = 1;
    moving.mv[0][0] = 32000;
    moving.mv[0][1] = -32000;
    for (auto& b : g.blocks)
        b = moving;
    std::mt19937 rng(3);
    Fixture f(2, 1);
    f.loadAll(g, nullptr, 1, rng);
    f.enter(1, 0);
    AvcMacroblock& mb = *f.state->currMb;
    // An arbitrary starting value shows that storing a 16x8 partition replaces the whole map
    // rather than adding bits to it.
    mb.motionMergeMap = 0x12345678;

    // The sum wraps at 16 bits; |mvd| is saturated to the signed byte range.
    avcStorePartitionMotion(f.state.get(), 0, 0, 16, 8, 1, 1000, -1000);
    // The results are -32536 for x and 32536 for y. Blocks 0 and 7 are the first and last of the
    // upper half, so the vector must reach across the partition.
    EXPECT_EQ(mb.mv[0][0][0], int16_t(32000 + 1000 - 65536));
    EXPECT_EQ(mb.mv[0][7][1], int16_t(-32000 - 1000 + 65536));
    // The difference is limited before its sign is dropped, so 1000 gives 127 but -1000 gives 128.
    // The two limits are not the same.
    EXPECT_EQ(mb.absMvd[0][5][0], 127);
    EXPECT_EQ(mb.absMvd[0][5][1], 128);
    EXPECT_EQ(mb.refIdx[0][0], 1);
    EXPECT_EQ(mb.refIdx[0][1], 1);
    // The two last subscripts differ in meaning: in refSlot it is quadrant 1, in refPicList it is
    // reference index 1.
    EXPECT_EQ(mb.refSlot[0][1], f.state->task.refPicList[0][1]);
    EXPECT_EQ(mb.motionMergeMap, avcMerge16x8);

    // A sub-macroblock partition changes its own byte of the map only, and
    // its own blocks and 8x8 entry.
    const int16_t before = mb.mv[1][13][0];
    // Block 10 starts the lower half of quadrant 2, so this store covers blocks 10 and 11, and
    // block 13 in quadrant 3 must keep its vector.
    avcStorePartitionMotion(f.state.get(), 1, 10, 8, 4, 2, -5, 7);
    // Quadrant 2 owns bits 16 to 23 of the map. The shift binds tighter than the OR, so the 8x4
    // pattern moves into the cleared byte while the other three keep their 16x8 bits. The store
    // was for list 1, yet it changes the one map both lists share.
    EXPECT_EQ(mb.motionMergeMap, (avcMerge16x8 & 0xff00ffff) | avcMergeSub8x4 << 16);
    EXPECT_EQ(mb.absMvd[1][10][0], 5);
    EXPECT_EQ(mb.absMvd[1][11][1], 7);
    EXPECT_EQ(mb.refIdx[1][2], 2);
    EXPECT_EQ(mb.refSlot[1][2], f.state->task.refPicList[1][2]);
    EXPECT_EQ(mb.mv[1][13][0], before);
    EXPECT_EQ(mb.mv[1][10][0], mb.mv[1][11][0]);

    // The patterns given per shape are the merge bits of their rectangles.
    EXPECT_EQ(avcMerge16x16, avcMergeBits(0, 16, 16));
    EXPECT_EQ(avcMerge16x8, avcMergeBits(0, 16, 8) | avcMergeBits(8, 16, 8));
    EXPECT_EQ(avcMerge8x16, avcMergeBits(0, 8, 16) | avcMergeBits(4, 8, 16));
    // The sub-macroblock patterns are those of quadrant 0, in the lowest byte, which is why the
    // check above shifts by 16 for quadrant 2.
    EXPECT_EQ(avcMergeSub8x4, avcMergeBits(0, 8, 4) | avcMergeBits(2, 8, 4));
    EXPECT_EQ(avcMergeSub4x8, avcMergeBits(0, 4, 8) | avcMergeBits(1, 4, 8));
}

// No partition is given because P_Skip covers the whole macroblock with reference index 0.
struct SkipCase {
    const char* name;
    Config config;
    int expect[2];
};
// The case's name in test listings.
void PrintTo(const SkipCase& c, std::ostream* os)
{
    *os << c.name;
}

// P_Skip gives zero when A or B is missing, or when either has index 0 and a zero vector;
// otherwise it is the 16x16 prediction for index 0. In the last case C is outside the picture and
// D in slice 0, so both count as missing; A and B have index 1, nothing matches, and the median of
// 1, 2 and 0 gives (1, 1).
const SkipCase skipCases[] = {
    {"left column: A missing gives zero though B and C move", {3, 0, none, ref(0, 4, 4), ref(0, 8, 8), none, {}},
        {0, 0}},
    {"top row: B missing gives zero", {1, 0, ref(0, 4, 4), none, none, none, {}}, {0, 0}},
    {"first macroblock of a slice in mid-row: zero", {4, 4, ref(0, 4, 4), ref(0, 4, 4), ref(0, 4, 4), none, {}},
        {0, 0}},
    {"A with index 0 and a zero vector", {4, 0, ref(0, 0, 0), ref(0, 4, 4), ref(0, 8, 8), none, {}}, {0, 0}},
    {"B with index 0 and a zero vector", {4, 0, ref(0, 4, 4), ref(0, 0, 0), ref(0, 8, 8), none, {}}, {0, 0}},
    {"A with index 1 and a zero vector predicts", {4, 0, ref(1, 0, 0), ref(0, 4, 4), ref(0, 8, 0), none, {}}, {4, 0}},
    {"an intra A predicts", {4, 0, intra, ref(0, 4, 4), ref(1, 8, 8), none, {}}, {4, 4}},
    {"median of A, B and C", {4, 0, ref(0, 1, 2), ref(0, 3, -4), ref(0, -5, 6), none, {}}, {1, 2}},
    {"C right of the picture: D", {5, 0, ref(1, 1, 1), ref(1, 2, 2), none, ref(0, 3, 3), {}}, {3, 3}},
    {"C right of the picture and D in another slice", {5, 2, ref(1, 1, 1), ref(1, 2, 2), none, ref(0, 3, 3), {}},
        {1, 1}},
};

class AvcPSkipNeighbours : public ::testing::TestWithParam<SkipCase> {};

TEST_P(AvcPSkipNeighbours, Configuration)
{
    const SkipCase& c = GetParam();
    SCOPED_TRACE(c.name);
    motion_ref::Grid g = gridOf(c.config);
    std::mt19937 rng(11);
    Fixture f(3, 2);
    f.loadAll(g, nullptr, c.config.curr, rng);
    // The record starts as noise, so the checks of both lists below hold only if predictPSkip
    // writes every one of those fields, including the ones that mark list 1 as unused.
    motion_test::fillNoise(f.record(c.config.curr), rng);
    f.enter(c.config.curr, c.config.firstMb);

    int expected[2];
    motion_ref::pSkip(g, expected);
    EXPECT_EQ(expected[0], c.expect[0]) << "reference";
    EXPECT_EQ(expected[1], c.expect[1]) << "reference";

    predictPSkip(f.state.get());
    const AvcMacroblock& mb = *f.state->currMb;
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(mb.mv[0][k][0], c.expect[0]) << "block " << k;
        EXPECT_EQ(mb.mv[0][k][1], c.expect[1]) << "block " << k;
        EXPECT_EQ(mb.mv[1][k][0], 0);
        EXPECT_EQ(mb.mv[1][k][1], 0);
    }
    for (int q = 0; q < 4; ++q) {
        EXPECT_EQ(mb.refIdx[0][q], 0);
        EXPECT_EQ(mb.refIdx[1][q], -1);
        EXPECT_EQ(mb.refSlot[0][q], f.state->task.refPicList[0][0]);
        EXPECT_EQ(mb.refSlot[1][q], -1);
    }
    EXPECT_EQ(mb.motionMergeMap, avcMerge16x16);
}

INSTANTIATE_TEST_SUITE_P(Table, AvcPSkipNeighbours, ::testing::ValuesIn(skipCases),
    [](const ::testing::TestParamInfo<SkipCase>& info) { return "case" + std::to_string(info.index); });

// Compares P_Skip with the model on random P pictures, reaching mixes of edges, slices and
// neighbours that the table does not list.
TEST(AvcPSkip, RandomPicturesMatchTheClauses)
{
    std::mt19937 rng(1219);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const int w = 1 + int(rng() % 5), h = 1 + int(rng() % 4);
        motion_ref::Grid g = motion_test::randomGrid(rng, w, h, false, 2);
        g.curr = int(rng() % unsigned(w * h));
        Fixture f(w, h);
        f.loadAll(g, nullptr, -1, rng);
        f.enter(g.curr, motion_test::sliceStart(g, g.curr));
        predictPSkip(f.state.get());
        int expected[2];
        motion_ref::pSkip(g, expected);
        // One block is enough here, since the table test already checks that all sixteen get the
        // same vector.
        ASSERT_EQ(f.state->currMb->mv[0][9][0], expected[0]) << "iteration " << iteration;
        ASSERT_EQ(f.state->currMb->mv[0][9][1], expected[1]) << "iteration " << iteration;
    }
}

// The deblocking filter reads the stored motion: two P_Skip macroblocks with
// the same motion have no edge between them, a coded neighbour whose vector
// is 4 quarter samples off has bS 1 there, and the motion inside a uniform
// macroblock gives no internal edge.
TEST(AvcMotionPrediction, DeblockingReadsTheRecords)
{
    motion_ref::Grid g(3, 1);
    std::mt19937 rng(5);
    Fixture f(3, 1);
    for (int a = 0; a < 3; ++a)
        motion_test::fillNoise(f.record(a), rng);
    // This has to follow the noise, which would otherwise overwrite the flag.
    for (int a = 0; a < 3; ++a)
        f.record(a).isInter = 1;
    // Both skipped macroblocks get a zero vector: the first has no A, and the second has an A but
    // no B in a one-row picture.
    f.enter(0, 0);
    predictPSkip(f.state.get());
    f.enter(1, 0);
    predictPSkip(f.state.get());
    f.enter(2, 0);
    // The store below is for list 0, so list 1 is marked unused by hand; otherwise the noise in
    // its indices could pass for a second reference.
    for (int q = 0; q < 4; ++q) {
        f.record(2).refIdx[0][q] = 0;
        f.record(2).refIdx[1][q] = -1;
    }
    // The left neighbour has index 0 and a zero vector, and there is no row above, so the
    // prediction is zero and the stored vector is exactly the difference, (4, 0).
    avcStorePartitionMotion(f.state.get(), 0, 0, 16, 16, 0, 4, 0);
    AvcBlockMotion blocks[3][16];
    for (int a = 0; a < 3; ++a) {
        // Coefficients in either block would raise the strength to 2 and hide the comparison of
        // motion, so the noise in these fields is cleared.
        std::memset(f.record(a).nonZero, 0, sizeof f.record(a).nonZero);
        avcRecordBlockMotion(f.record(a), blocks[a]);
    }
    EXPECT_EQ(blocks[1][4].refPicture[0], f.state->task.refPicList[0][0]);
    EXPECT_EQ(blocks[1][4].refPicture[1], -1);
    EXPECT_EQ(blocks[2][4].mv[0][0], 4);
    for (int row = 0; row < 4; ++row) {
        // These arrays are in raster order, unlike the records' decoding order: 4 * row + 3 is the
        // right column of one macroblock and 4 * row the left column of the next.
        EXPECT_EQ(avcBoundaryStrength(blocks[0][4 * row + 3], blocks[1][4 * row], true), 0);
        // A difference of 4 quarter samples is the smallest that gives strength 1; with 3 it would
        // be 0.
        EXPECT_EQ(avcBoundaryStrength(blocks[1][4 * row + 3], blocks[2][4 * row], true), 1);
    }
    uint8_t strength[2][4][4];
    avcMacroblockStrengths(blocks[2], blocks[1], nullptr, strength);
    // Edge 0 is left out because it is the border with the neighbouring macroblock, where the
    // vertical edge has strength 1 as checked above.
    for (int edge = 1; edge < 4; ++edge) {
        for (int seg = 0; seg < 4; ++seg) {
            EXPECT_EQ(strength[0][edge][seg], 0);
            EXPECT_EQ(strength[1][edge][seg], 0);
        }
    }
}

}  // namespace
