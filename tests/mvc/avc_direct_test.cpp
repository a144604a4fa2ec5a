// Direct prediction of B slices (spatial and temporal) against the clauses
// (tests/mvc/avc_motion_reference.h): named configurations of neighbours and
// co-located blocks, the slice tables, and random pictures.

#include "mvc/avc_direct.h"
#include "mvc/avc_mvpred.h"
#include "tests/mvc/avc_motion_fixture.h"
#include "tests/mvc/avc_motion_reference.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

namespace {

using motion_test::Fixture;

// The slice's lists (list 1 given whole), POC distances, long-term set and
// direct-mode flags from a context.
void loadDirectSlice(AvcSliceState* s, const motion_ref::DirectContext& ctx, bool spatial, const std::vector<int>& list1)
{
    // Every byte becomes 0xff, which is -1 in these int8_t entries, so positions beyond the given
    // lists name no picture.
    std::memset(s->task.refPicList, -1, sizeof s->task.refPicList);
    for (size_t i = 0; i < ctx.refPicList0.size(); ++i)
        s->task.refPicList[0][i] = int8_t(ctx.refPicList0[i]);
    for (size_t i = 0; i < list1.size(); ++i)
        s->task.refPicList[1][i] = int8_t(list1[i]);
    // The list lengths double as the active reference counts, so the decoder reads exactly the
    // entries filled in above.
    s->task.pps.num_ref_idx_l0_default_active = uint8_t(ctx.refPicList0.size());
    s->task.pps.num_ref_idx_l1_default_active = uint8_t(list1.size());
    s->task.longTermRefs = 0;
    for (int slot = 0; slot < 32; ++slot) {
        // Distances are stored by slot and not by list index: with the current POC 14 and slot 3
        // at POC 6, diffPocs[3] is 8. The context must therefore describe all 32 slots.
        s->task.diffPocs[slot] = int16_t(ctx.currPoc - ctx.poc[size_t(slot)]);
        if (ctx.longTerm[size_t(slot)])
            s->task.longTermRefs |= 1u << slot;
    }
    s->task.directSpatialMvPred = spatial;
    s->task.direct8x8Inference = ctx.direct8x8Inference;
}

// A B picture 3 macroblocks wide and 2 high decoding macroblock 4 (all
// neighbours present), with a co-located picture; pictures are slots.
// List 0 holds slots 3, 5, 6, 5; list 1 slots 9, 3.
struct Scene {
    motion_ref::Grid grid{3, 2};
    motion_ref::DirectContext ctx;
    Fixture fixture{3, 2};
    // The fixed seed makes the noise in the records the same on every run.
    std::mt19937 rng{99};

    Scene()
    {
        // Macroblock 4 is the middle of the lower row: 3 is to its left, 1 above, 2 above right
        // and 0 above left.
        grid.curr = 4;
        ctx.colocated = motion_ref::Grid(3, 2);
        ctx.refPicList0 = {3, 5, 6, 5};
        ctx.refPicList1First = 9;
        ctx.poc.assign(32, 0);
        ctx.longTerm.assign(32, false);
        // Slot s has POC 2 * s, so the current POC 14 lies between slot 6 (12) in list 0 and slot
        // 9 (18) at the head of list 1.
        for (int s = 0; s < 32; ++s)
            ctx.poc[size_t(s)] = 2 * s;
        ctx.currPoc = 14;
        // Intra is the default, so a test that sets no co-located motion exercises the intra rule.
        for (auto& b : ctx.colocated.blocks)
            b.intra = true;
    }

    // Motion of list `list` over a whole macroblock of the current picture.
    void neighbour(int mbAddr, int list, int refIdx, int mvx, int mvy)
    {
        // Only the given list is written, so a macroblock gets motion in both lists through two
        // calls.
        for (int k = 0; k < 16; ++k) {
            motion_ref::Block& b = grid.inMb(mbAddr, avcBlockColumn[k], avcBlockRow[k]);
            b.refIdx[list] = refIdx;
            b.mv[list][0] = mvx;
            b.mv[list][1] = mvy;
        }
    }

    // One co-located 4x4 block (k in luma4x4BlkIdx order) using one list;
    // refIdx and refPic are set for its whole 8x8 block.
    void colocatedBlock(int k, int list, int refIdx, int refPic, int mvx, int mvy)
    {
        // 4 * (k >> 2) is the first block of the 8x8 block holding k: for k = 10 the loop covers 8
        // to 11.
        for (int i = 4 * (k >> 2); i < 4 * (k >> 2) + 4; ++i) {
            motion_ref::Block& b = ctx.colocated.inMb(grid.curr, avcBlockColumn[i], avcBlockRow[i]);
            b.intra = false;
            b.refIdx[list] = refIdx;
            // Dropping the other list makes the block use one list alone, whatever an earlier call
            // had set.
            b.refIdx[1 - list] = -1;
            b.refPic[list] = refPic;
        }
        motion_ref::Block& b = ctx.colocated.inMb(grid.curr, avcBlockColumn[k], avcBlockRow[k]);
        b.mv[list][0] = mvx;
        b.mv[list][1] = mvy;
    }
    void colocatedMb(int list, int refIdx, int refPic, int mvx, int mvy)
    {
        // This overwrites all sixteen vectors, so calls that single out one block have to come
        // after it.
        for (int k = 0; k < 16; ++k)
            colocatedBlock(k, list, refIdx, refPic, mvx, mvy);
    }

    // Runs the decoder on the blocks of blockMask; the current record starts
    // as noise with the B macroblock's cleared map.
    AvcMotionPlan run(bool spatial, int blockMask, int firstMb = 0)
    {
        AvcSliceState* s = fixture.state.get();
        loadDirectSlice(s, ctx, spatial, {ctx.refPicList1First, 3});
        // Macroblocks before firstMb belong to another slice and so are unavailable as neighbours.
        // With firstMb 4 that takes away all four of them at once.
        for (int a = 0; a < 6; ++a)
            grid.sliceOf[size_t(a)] = a < firstMb ? 0 : 1;
        fixture.loadAll(grid, &ctx.colocated, grid.curr, rng);
        // The noise comes after loading, so that it replaces the current record, and before
        // prediction, so that a value the decoder forgets to write shows up as a mismatch.
        motion_test::fillNoise(fixture.record(grid.curr), rng);
        fixture.enter(grid.curr, firstMb);
        // The tables are derived from the lists, distances and long-term set that loadDirectSlice
        // put into the task, so they are built after it and before any prediction.
        avcPrepareDirectTables(s);
        // The noise has also hit the merge map, which prediction expects to find cleared.
        s->currMb->motionMergeMap = 0;
        AvcMotionPlan plan{};
        predictInterMacroblock(s, blockMask, &plan);
        return plan;
    }
    // A whole macroblock intra, or inter with index 0 and vector (5, 5).
    void setIntra(int mbAddr, bool intra)
    {
        for (int k = 0; k < 16; ++k) {
            motion_ref::Block& b = grid.inMb(mbAddr, avcBlockColumn[k], avcBlockRow[k]);
            // An intra macroblock counts as available but has no reference index, which direct
            // prediction treats differently from an inter one with index 0.
            b.intra = intra;
            b.refIdx[0] = intra ? -1 : 0;
            b.mv[0][0] = b.mv[0][1] = intra ? 0 : 5;
        }
    }

    // The clauses' result for block k.
    motion_ref::DirectBlock expected(bool spatial, int k) const
    {
        // The reference works from the grid and the context alone and never looks at the decoder's
        // record, so an error in the record cannot hide itself.
        return spatial ? motion_ref::spatialDirect(grid, ctx, k) : motion_ref::temporalDirect(grid, ctx, k);
    }
    const AvcMacroblock& mb() { return *fixture.state->currMb; }
};

// Block k of the record holds the clauses' motion.
::testing::AssertionResult holds(const AvcMacroblock& mb, const motion_ref::DirectBlock& d, int k)
{
    for (int list = 0; list < 2; ++list) {
        // Reference indices are kept per 8x8 block and vectors per 4x4 block, hence k >> 2 here
        // and k below.
        if (mb.refIdx[list][k >> 2] != d.refIdx[list])
            return ::testing::AssertionFailure() << "block " << k << " list " << list << " refIdx "
                                                 << int(mb.refIdx[list][k >> 2]) << ", expected " << d.refIdx[list];
        // A list with a negative index is unused, so its vector is not compared. The reference
        // calculates in int, and wrap16 brings its result to the 16 bits of the record.
        if (d.refIdx[list] >= 0
            && (mb.mv[list][k][0] != motion_ref::wrap16(d.mv[list][0])
                || mb.mv[list][k][1] != motion_ref::wrap16(d.mv[list][1])))
            return ::testing::AssertionFailure() << "block " << k << " list " << list << " mv (" << mb.mv[list][k][0]
                                                 << ", " << mb.mv[list][k][1] << "), expected (" << d.mv[list][0]
                                                 << ", " << d.mv[list][1] << ")";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult matchesClauses(Scene& scene, bool spatial, uint16_t blocks)
{
    // Bit k of the mask selects block k, and the first block that differs ends the check with its
    // own message.
    for (int k = 0; k < 16; ++k) {
        if ((blocks >> k) & 1) {
            const ::testing::AssertionResult r = holds(scene.mb(), scene.expected(spatial, k), k);
            if (!r)
                return r;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(AvcSpatialDirect, NoNeighbourIndexGivesIndexZeroAndZeroVectorsInBothLists)
{
    // There are two ways to have no index nearby: intra neighbours in the same slice, or inter
    // neighbours cut off by a slice that starts at macroblock 4.
    for (const bool intraNeighbours : {false, true}) {
        Scene scene;
        // Index 1 and vector (6, 6) keep colZeroFlag at 0, so the zero vectors can only come from
        // the rule for missing neighbour indices.
        scene.colocatedMb(0, 1, 3, 6, 6);
        for (int a : {0, 1, 2, 3})
            scene.setIntra(a, intraNeighbours);
        const AvcMotionPlan plan = scene.run(true, -1, intraNeighbours ? 0 : 4);
        for (int k = 0; k < 16; ++k) {
            for (int list = 0; list < 2; ++list) {
                EXPECT_EQ(scene.mb().refIdx[list][k >> 2], 0);
                EXPECT_EQ(scene.mb().mv[list][k][0], 0);
                EXPECT_EQ(scene.mb().mv[list][k][1], 0);
            }
        }
        EXPECT_TRUE(matchesClauses(scene, true, 0xffff));
        EXPECT_EQ(scene.mb().refSlot[0][2], 3);
        EXPECT_EQ(scene.mb().refSlot[1][2], 9);
        // One 16x16 rectangle is planned for each list. Blocks of list 1 are numbered from 16, so
        // 16 is its block 0.
        ASSERT_EQ(plan.count, 2);
        EXPECT_EQ(plan.rects[0].block, 0);
        EXPECT_EQ(plan.rects[1].block, 16);
        EXPECT_EQ(plan.rects[1].width, 16);
        EXPECT_EQ(plan.rects[1].height, 16);
        EXPECT_EQ(scene.mb().motionMergeMap, avcMerge16x16);
    }
}

TEST(AvcSpatialDirect, OnlyList1IndexPredictsFromList1Alone)
{
    Scene scene;
    // The co-located macroblock is still and colZeroFlag is 1, yet nothing may be zeroed, because
    // the flag only acts on a list whose index is 0 and list 1 ends up with index 1.
    scene.colocatedMb(0, 0, 3, 0, 0);
    scene.neighbour(3, 1, 1, 4, 4);
    // The result takes the smallest index of 1, 2 and 1. The vectors (4, 4), (8, -8) and (12, 0)
    // then have the median (8, 0).
    scene.neighbour(1, 1, 2, 8, -8);
    scene.neighbour(2, 1, 1, 12, 0);
    const AvcMotionPlan plan = scene.run(true, -1);
    EXPECT_EQ(scene.mb().refIdx[0][0], -1);
    EXPECT_EQ(scene.mb().refSlot[0][3], -1);
    EXPECT_EQ(scene.mb().refIdx[1][3], 1);
    EXPECT_EQ(scene.mb().refSlot[1][3], 3);
    EXPECT_EQ(scene.mb().mv[1][7][0], 8);  // two neighbours with index 1: median of all three
    EXPECT_EQ(scene.mb().mv[1][7][1], 0);
    EXPECT_TRUE(matchesClauses(scene, true, 0xffff));
    // List 0 is unused, so only the rectangle of list 1 remains.
    ASSERT_EQ(plan.count, 1);
    EXPECT_EQ(plan.rects[0].block, 16);
    EXPECT_EQ(plan.rects[0].width, 16);
}

// colZeroFlag zeroes the vector of a list with index 0 and leaves a list
// with another index alone.
struct ColZeroCase {
    const char* name;
    int list, refIdx, mvx, mvy;  // the co-located macroblock, list -1 intra
    bool longTermList1;
    bool zero;
};
// The case's name in test listings.
void PrintTo(const ColZeroCase& c, std::ostream* os)
{
    *os << c.name;
}

// The flag needs index 0 and both vector components within -1 to 1, and the co-located list 1
// counts only where list 0 is unused. Each failing case breaks a single condition and keeps the
// others.
const ColZeroCase colZeroCases[] = {
    {"index 0, vector within one quarter sample", 0, 0, 1, -1, false, true},
    {"index 1", 0, 1, 0, 0, false, false},
    {"vector 2 quarter samples", 0, 0, 2, 0, false, false},
    {"vertical -2", 0, 0, 0, -2, false, false},
    {"list 1 when list 0 is unused", 1, 0, 0, 1, false, true},
    {"intra", -1, 0, 0, 0, false, false},
    {"long-term RefPicList1[0]", 0, 0, 0, 0, true, false},
};

class AvcSpatialDirectColZero : public ::testing::TestWithParam<ColZeroCase> {};

TEST_P(AvcSpatialDirectColZero, Case)
{
    const ColZeroCase& c = GetParam();
    SCOPED_TRACE(c.name);
    Scene scene;
    // List -1 leaves the co-located picture as Scene built it, which is intra everywhere; setting
    // any motion would clear that.
    if (c.list >= 0)
        scene.colocatedMb(c.list, c.refIdx, 5, c.mvx, c.mvy);
    // Slot 9 is RefPicList1[0], the picture that must be short-term for vectors to be zeroed.
    scene.ctx.longTerm[9] = c.longTermList1;
    // List 0: index 0 everywhere, median (5, 3); list 1: index 1, (7, -7).
    scene.neighbour(3, 0, 0, 5, 3);
    scene.neighbour(1, 0, 0, 6, 2);
    scene.neighbour(2, 0, 0, 1, 9);
    scene.neighbour(3, 1, 1, 7, -7);
    scene.neighbour(1, 1, 1, 7, -7);
    scene.neighbour(2, 1, 1, 7, -7);
    const AvcMotionPlan plan = scene.run(true, -1);
    EXPECT_TRUE(matchesClauses(scene, true, 0xffff));
    for (int k = 0; k < 16; ++k) {
        // Only list 0 has index 0, so only its vector changes with the flag, while list 1 with
        // index 1 keeps (7, -7) in every case.
        EXPECT_EQ(scene.mb().mv[0][k][0], c.zero ? 0 : 5);
        EXPECT_EQ(scene.mb().mv[0][k][1], c.zero ? 0 : 3);
        EXPECT_EQ(scene.mb().mv[1][k][0], 7);
        EXPECT_EQ(scene.mb().mv[1][k][1], -7);
    }
    EXPECT_TRUE(motion_test::soundPlan(scene.mb(), plan, 0xffff));
    // The flag is the same for all sixteen blocks, so each list still needs just one rectangle.
    EXPECT_EQ(plan.count, 2);
}

// Test names may hold only letters, digits and underscores, so the index is used here and the
// readable name goes to PrintTo and the trace.
INSTANTIATE_TEST_SUITE_P(Table, AvcSpatialDirectColZero, ::testing::ValuesIn(colZeroCases),
    [](const ::testing::TestParamInfo<ColZeroCase>& info) { return "case" + std::to_string(info.index); });

// With direct_8x8_inference each 8x8 block takes colZeroFlag from its corner
// block; without, every 4x4 block has its own.
TEST(AvcSpatialDirect, ColZeroPerCornerWithInferencePerBlockWithout)
{
    for (const bool inference : {false, true}) {
        SCOPED_TRACE(inference ? "inference" : "no inference");
        Scene scene;
        scene.ctx.direct8x8Inference = inference;
        // All blocks start still, and the next three calls then set blocks 1, 5 and 10 moving. The
        // corner blocks are 0, 5, 10 and 15, so block 1 is the only one of the three that
        // inference ignores.
        scene.colocatedMb(0, 0, 3, 0, 0);
        scene.colocatedBlock(1, 0, 0, 3, 8, 8);   // quadrant 0: corner still
        scene.colocatedBlock(5, 0, 0, 3, 0, 4);   // quadrant 1: corner moving
        scene.colocatedBlock(10, 0, 0, 3, -3, 0); // quadrant 2: corner moving
        scene.neighbour(3, 0, 0, 5, 3);
        scene.neighbour(1, 0, 0, 5, 3);
        scene.neighbour(2, 0, 0, 5, 3);
        const AvcMotionPlan plan = scene.run(true, -1);
        EXPECT_TRUE(matchesClauses(scene, true, 0xffff));
        // All three neighbours hold (5, 3), so a block that is not zeroed has 5 here and the x
        // component alone tells the two apart.
        const auto zeroed = [&](int k) { return scene.mb().mv[0][k][0] == 0; };
        EXPECT_TRUE(zeroed(0));
        // Block 1 follows the still corner 0 with inference and its own moving vector without.
        // Blocks 4 and 11 are the reverse: still themselves, but tied to the moving corners 5 and
        // 10.
        EXPECT_EQ(zeroed(1), inference);
        EXPECT_FALSE(zeroed(5));
        EXPECT_EQ(zeroed(4), !inference);
        EXPECT_FALSE(zeroed(10));
        EXPECT_EQ(zeroed(11), !inference);
        EXPECT_TRUE(zeroed(15));
        EXPECT_TRUE(motion_test::soundPlan(scene.mb(), plan, 0xffff));
        if (inference) {
            // Quadrants 0 and 3 still, 1 and 2 moving: four 8x8 rectangles.
            EXPECT_EQ(plan.count, 4);
            // The map has one byte for each 8x8 block. All four are equal here, because each block
            // is uniform inside but differs from those beside and below it.
            EXPECT_EQ(scene.mb().motionMergeMap, 0x1b1b1b1bu);
        }
    }
}

TEST(AvcTemporalDirect, IntraColocatedPredictsFromTheFirstPicturesWithZeroVectors)
{
    Scene scene;
    const AvcMotionPlan plan = scene.run(false, -1);
    // Temporal prediction uses both lists even for an intra co-located block: index 0 names slot 3
    // in list 0 and slot 9 in list 1.
    for (int q = 0; q < 4; ++q) {
        EXPECT_EQ(scene.mb().refIdx[0][q], 0);
        EXPECT_EQ(scene.mb().refIdx[1][q], 0);
        EXPECT_EQ(scene.mb().refSlot[0][q], 3);
        EXPECT_EQ(scene.mb().refSlot[1][q], 9);
    }
    EXPECT_TRUE(matchesClauses(scene, false, 0xffff));
    EXPECT_EQ(scene.mb().mv[0][6][0], 0);
    EXPECT_EQ(scene.mb().mv[1][6][1], 0);
    ASSERT_EQ(plan.count, 2);
    EXPECT_EQ(plan.rects[0].width, 16);
    EXPECT_EQ(plan.rects[1].block, 16);
    EXPECT_EQ(scene.mb().motionMergeMap, avcMerge16x16);
}

// One row holds the input and the expected motion. For the first, tb = 4 and td = 8 give tx =
// (16384 + 4) / 8 = 2048 and a factor of (4 * 2048 + 32) >> 6 = 128. From mvCol (9, -9) follow
// mvL0 = (128 * 9 + 128) >> 8 = 5 and (-1152 + 128) >> 8 = -4, and mvL1 = mvL0 - mvCol = (-4, 5).
struct TemporalCase {
    const char* name;
    int colList, colRefPic, mvx, mvy;
    int currPoc, poc0, poc1;  // POCs of the current picture, the picture colRefPic and RefPicList1[0]
    bool longTerm0;
    int refIdxL0, mvL0[2], mvL1[2];
    int distScaleFactor;
};
// The case's name in test listings.
void PrintTo(const TemporalCase& c, std::ostream* os)
{
    *os << c.name;
}

// Slot 5 sits at list-0 indices 1 and 3, slot 6 at 2, slot 7 nowhere.
const TemporalCase temporalCases[] = {
    {"halfway: half the vector", 0, 5, 9, -9, 4, 0, 8, false, 1, {5, -4}, {-4, 5}, 128},
    {"the lowest list-0 index naming the picture", 0, 5, 8, 8, 4, 0, 8, false, 1, {4, 4}, {-4, -4}, 128},
    {"a picture list 0 lacks maps to index 0", 0, 7, 8, 8, 4, 0, 8, false, 0, {4, 4}, {-4, -4}, 128},
    {"co-located list 1 when its list 0 is unused", 1, 6, -16, 4, 12, 8, 16, false, 2, {-8, 2}, {8, -2}, 128},
    {"long-term list-0 picture: mvCol and zero", 0, 5, 9, -9, 4, 0, 8, true, 1, {9, -9}, {0, 0}, 256},
    {"same POC in both lists: mvCol and zero", 0, 5, 9, -9, 4, 8, 8, false, 1, {9, -9}, {0, 0}, 256},
    {"DistScaleFactor clipped at 1023", 0, 5, 4, -4, 300, 0, 1, false, 1, {16, -16}, {12, -12}, 1023},
    {"DistScaleFactor clipped at -1024", 0, 5, 4, -4, -200, 0, 1, false, 1, {-16, 16}, {-20, 20}, -1024},
    {"td clipped to 127", 0, 5, 64, 0, 100, 0, 200, false, 1, {51, 0}, {-13, 0}, 202},
    {"inter-view reference: tb 0", 0, 5, 12, 6, 10, 10, 20, false, 1, {0, 0}, {-12, -6}, 0},
};

class AvcTemporalDirectCases : public ::testing::TestWithParam<TemporalCase> {};

TEST_P(AvcTemporalDirectCases, Case)
{
    const TemporalCase& c = GetParam();
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.ctx.refPicList0 = {3, 5, 6, 5};
    scene.ctx.currPoc = c.currPoc;
    // Slot 7 is in no list, so its block falls back to index 0. The POC and the long-term mark
    // then belong to slot 3, the picture found there.
    const int pic0 = c.colRefPic == 7 ? 3 : c.colRefPic;
    scene.ctx.poc[size_t(pic0)] = c.poc0;
    scene.ctx.poc[9] = c.poc1;
    scene.ctx.longTerm[size_t(pic0)] = c.longTerm0;
    // The co-located index 2 is not carried over: the picture it names is looked up in the current
    // list 0, so slot 5 gives index 1.
    scene.colocatedMb(c.colList, 2, c.colRefPic, c.mvx, c.mvy);
    const AvcMotionPlan plan = scene.run(false, -1);
    EXPECT_TRUE(matchesClauses(scene, false, 0xffff));
    // The factor is stored per list-0 index, so it is read at the index the lookup is expected to
    // give.
    EXPECT_EQ(scene.fixture.state->distScaleFactor[c.refIdxL0], c.distScaleFactor);
    EXPECT_EQ(scene.mb().refIdx[0][1], c.refIdxL0);
    EXPECT_EQ(scene.mb().refSlot[0][1], scene.ctx.refPicList0[size_t(c.refIdxL0)]);
    EXPECT_EQ(scene.mb().refIdx[1][1], 0);
    // The co-located macroblock is uniform, so any block will do. Block 13 lies in the last 8x8
    // block, away from the one whose index was checked.
    EXPECT_EQ(scene.mb().mv[0][13][0], c.mvL0[0]);
    EXPECT_EQ(scene.mb().mv[0][13][1], c.mvL0[1]);
    EXPECT_EQ(scene.mb().mv[1][13][0], c.mvL1[0]);
    EXPECT_EQ(scene.mb().mv[1][13][1], c.mvL1[1]);
    EXPECT_TRUE(motion_test::soundPlan(scene.mb(), plan, 0xffff));
}

INSTANTIATE_TEST_SUITE_P(Table, AvcTemporalDirectCases, ::testing::ValuesIn(temporalCases),
    [](const ::testing::TestParamInfo<TemporalCase>& info) { return "case" + std::to_string(info.index); });

// Vectors beyond 16 bits: mvL0 saturates, mvL1 = mvL0 - mvCol wraps.
TEST(AvcTemporalDirect, ScaledVectorsSaturate)
{
    Scene scene;
    scene.ctx.currPoc = 300;
    scene.ctx.poc[3] = 0;
    scene.ctx.poc[9] = 1;
    // tb is clipped from 300 to 127 and td is 1, which gives the largest factor, 1023. (1023 *
    // 32767 + 128) >> 8 is 130940, far above 32767. The saturated mvL0 equals mvCol, so mvL1
    // becomes 0.
    scene.colocatedMb(0, 0, 3, 32767, -32768);
    scene.run(false, -1);
    EXPECT_EQ(scene.fixture.state->distScaleFactor[0], 1023);
    EXPECT_EQ(scene.mb().mv[0][0][0], 32767);
    EXPECT_EQ(scene.mb().mv[0][0][1], -32768);
    EXPECT_EQ(scene.mb().mv[1][0][0], 0);
    EXPECT_EQ(scene.mb().mv[1][0][1], 0);
}

// Only the blocks named change; the map's example of a uniform co-located
// macroblock without its last 8x8 block.
TEST(AvcTemporalDirect, SubMacroblocksLeaveTheOthersAlone)
{
    Scene scene;
    scene.colocatedMb(0, 0, 6, 12, -4);
    // The low 16 bits of the mask select blocks of list 0 and the high 16 those of list 1. 0x0fff
    // in both halves leaves out blocks 12 to 15, so the top byte of the map stays 0.
    scene.run(false, 0x0fff0fff);
    EXPECT_EQ(scene.mb().motionMergeMap, 0x001b1b5fu);
    EXPECT_TRUE(matchesClauses(scene, false, 0x0fff));

    Scene partial;
    partial.colocatedMb(0, 0, 6, 12, -4);
    // Block 6 is in one of the two 8x8 blocks being predicted and gets a vector that differs from
    // the blocks around it.
    partial.colocatedBlock(6, 0, 0, 6, 0, 0);
    const AvcMotionPlan plan = partial.run(false, 0x0ff00ff0);
    EXPECT_TRUE(matchesClauses(partial, false, 0x0ff0));
    EXPECT_TRUE(motion_test::soundPlan(partial.mb(), plan, 0x0ff0));
    // run cleared the map beforehand, so a nonzero byte for the first or last 8x8 block would mean
    // that prediction wrote outside its mask.
    for (int q : {0, 3})
        EXPECT_EQ((partial.mb().motionMergeMap >> (8 * q)) & 0xff, 0u);
}

// Zero vectors into different pictures are different motion.
TEST(AvcTemporalDirect, EqualVectorsOfDifferentPicturesStayApart)
{
    Scene scene;
    // Slot 5 is first found at list-0 index 1 and slot 6 at index 2, so the right upper quarter
    // differs from the rest in its picture alone.
    scene.colocatedMb(0, 0, 5, 0, 0);
    for (int k = 4; k < 8; ++k)
        scene.colocatedBlock(k, 0, 0, 6, 0, 0);
    const AvcMotionPlan plan = scene.run(false, -1);
    EXPECT_TRUE(matchesClauses(scene, false, 0xffff));
    EXPECT_EQ(scene.mb().refIdx[0][0], 1);
    EXPECT_EQ(scene.mb().refIdx[0][1], 2);
    EXPECT_TRUE(motion_test::soundPlan(scene.mb(), plan, 0xffff));
    // Merging on vectors only would give one 16x16 rectangle and fetch that quarter from the wrong
    // picture.
    EXPECT_NE(scene.mb().motionMergeMap, avcMerge16x16);
}

TEST(AvcDirectTables, SliceTables)
{
    Scene scene;
    scene.ctx.refPicList0 = {4, 8, 4, 2};
    scene.ctx.longTerm[2] = true;
    scene.ctx.poc[4] = 10;
    scene.ctx.poc[8] = 10;
    scene.ctx.poc[9] = 10;
    // The prediction itself does not matter here; run is called because it fills the slice tables
    // on the way.
    scene.run(false, -1);
    const AvcSliceState& s = *scene.fixture.state;
    // Slot 4 stands at indices 0 and 2 and keeps the lower one. Slot 5 is not in the list and
    // reads as 0, the same value as a slot found at index 0.
    EXPECT_EQ(s.refIdxOfSlot[4], 0);
    EXPECT_EQ(s.refIdxOfSlot[8], 1);
    EXPECT_EQ(s.refIdxOfSlot[2], 3);
    EXPECT_EQ(s.refIdxOfSlot[5], 0);
    // A factor of 256 leaves a vector unchanged, since (256 * mv + 128) >> 8 is mv. Here slots 4
    // and 9 both have POC 10, which would otherwise mean a division by zero.
    EXPECT_EQ(s.distScaleFactor[0], 256);  // td = 0
    EXPECT_EQ(s.distScaleFactor[3], 256);  // long-term
    EXPECT_EQ(s.distScaleFactor[4], 256);  // no picture
    EXPECT_EQ(s.colZeroAllowed, 1);

    Scene longTerm;
    // The long-term mark on the first picture of list 1 rules out zeroing for the whole slice, so
    // one flag is enough.
    longTerm.ctx.longTerm[9] = true;
    longTerm.run(true, -1);
    EXPECT_EQ(longTerm.fixture.state->colZeroAllowed, 0);
}

// Random pictures, co-located pictures, lists, POCs and macroblock types:
// B_Skip / B_Direct_16x16 and B_8x8 mixing direct and coded
// sub-macroblocks, spatial and temporal, with and without
// direct_8x8_inference, against the clauses; every plan sound.
TEST(AvcDirect, RandomMacroblocksMatchTheClauses)
{
    // The seed is fixed, so the iteration number in a failure message is enough to find the same
    // picture again.
    std::mt19937 rng(5151);
    for (int iteration = 0; iteration < 4000; ++iteration) {
        const bool spatial = iteration & 1;
        const int w = 1 + int(rng() % 5), h = 1 + int(rng() % 4), maxRef = 1 + int(rng() % 3);
        // maxRef is the highest index and not a count, so the lists filled below have maxRef + 1
        // entries.
        motion_ref::Grid g = motion_test::randomGrid(rng, w, h, true, maxRef);
        g.curr = int(rng() % unsigned(w * h));
        motion_ref::DirectContext ctx;
        ctx.colocated = motion_test::randomGrid(rng, w, h, true, 3, 4096);
        ctx.direct8x8Inference = rng() & 1;
        // Slots: list 0 entries drawn from 0..7 (repeats allowed), the
        // co-located picture's references name slots 0..9.
        for (int i = 0; i <= maxRef; ++i)
            ctx.refPicList0.push_back(int(rng() % 8));
        // Slots 8 and 9 are outside the range list 0 draws from, so the co-located picture never
        // appears in list 0.
        ctx.refPicList1First = 8 + int(rng() % 2);
        // POCs range from -32 to 31, so distances of either sign and of zero occur, and about one
        // slot in six is long-term.
        for (int s = 0; s < 32; ++s) {
            ctx.poc.push_back(int(rng() % 64) - 32);
            ctx.longTerm.push_back(rng() % 6 == 0);
        }
        ctx.currPoc = int(rng() % 64) - 32;
        for (auto& b : ctx.colocated.blocks) {
            for (int list = 0; list < 2; ++list)
                b.refPic[list] = b.refIdx[list] < 0 ? -1 : int(rng() % 10);
        }
        // Keep each co-located 8x8 block's picture uniform, as its index is.
        for (int a = 0; a < w * h; ++a) {
            for (int k = 0; k < 16; ++k) {
                motion_ref::Block& b = ctx.colocated.inMb(a, avcBlockColumn[k], avcBlockRow[k]);
                // k & ~3 is the first block of the 8x8 block: blocks 4 to 7 all copy from block 4,
                // which is itself visited first.
                const motion_ref::Block& first = ctx.colocated.inMb(a, avcBlockColumn[k & ~3], avcBlockRow[k & ~3]);
                b.refPic[0] = first.refPic[0];
                b.refPic[1] = first.refPic[1];
            }
        }
        motion_test::SubShape sub[4];
        const bool whole = rng() % 3 == 0;
        // Half of the sub-macroblocks are direct on average; the others take one of the four coded
        // shapes.
        for (auto& s : sub)
            s = rng() % 2 ? motion_test::subDirect : motion_test::SubShape(rng() % 4);
        std::vector<motion_test::MbPartition> parts = motion_test::partitionsOf(3, sub);
        // In about a third of the iterations all four become direct, which stands for B_Skip and
        // B_Direct_16x16.
        if (whole) {
            for (auto& s : sub)
                s = motion_test::subDirect;
            parts = motion_test::partitionsOf(3, sub);
        }
        motion_test::randomiseParts(parts, rng, true, maxRef);

        Fixture f(w, h);
        AvcSliceState* s = f.state.get();
        std::vector<int> list1{ctx.refPicList1First};
        // The further entries are slots 11 to 13, which neither list 0 nor the head of list 1 can
        // name.
        for (int i = 1; i <= maxRef; ++i)
            list1.push_back(10 + i);
        loadDirectSlice(s, ctx, spatial, list1);
        f.loadAll(g, &ctx.colocated, -1, rng);
        f.enter(g.curr, motion_test::sliceStart(g, g.curr));
        avcPrepareDirectTables(s);

        AvcMotionPlan plan{};
        uint16_t directBlocks = 0;
        if (whole) {
            // A wholly direct macroblock has no coded indices, so they are set to -1 before
            // prediction fills in both lists.
            for (int q = 0; q < 4; ++q) {
                s->currMb->refIdx[0][q] = s->currMb->refIdx[1][q] = -1;
            }
            s->currMb->motionMergeMap = 0;
            predictInterMacroblock(s, -1, &plan);
            directBlocks = 0xffff;
        } else {
            plan = motion_test::decodeParts(s, parts, true);
            for (const auto& p : parts)
                directBlocks = uint16_t(directBlocks | (p.direct ? 0xf << p.block : 0));
        }
        // The reference writes its motion into g, so it has to run after the fixture was loaded
        // from it; otherwise the decoder would start from the expected result.
        motion_test::decodePartsByClauses(g, parts, &ctx, spatial);
        ASSERT_TRUE(motion_test::sameMacroblock(*s->currMb, g)) << "iteration " << iteration << motion_test::describe(parts);
        // Passing only the direct blocks limits this check to them, as the coded partitions are
        // not planned by direct prediction.
        ASSERT_TRUE(motion_test::soundPlan(*s->currMb, plan, directBlocks)) << "iteration " << iteration;
    }
}

}  // namespace
