// Streams x264 never writes, made from x264 streams by rewriting their
// headers: memory management operations, long-term references, reference
// list modifications, frame_num gaps, picture order count type 1, explicit
// bi-prediction weights, slices out of order and deblocking across slice
// edges switched off. Each decodes to FFmpeg's pictures of the same file.

#include "tests/media_fixtures.h"
#include "tests/mvc/avc_stream_compare.h"
#include "tests/mvc/avc_stream_rewriter.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace avc_test;

namespace {

// The slices of picture `picture` (decoding order).
void forPicture(std::vector<StreamUnit>& units, int picture, const std::function<void(StreamUnit&)>& edit)
{
    for (StreamUnit& u : units)
        if (u.picture == picture) edit(u);
}

void forSlices(std::vector<StreamUnit>& units, const std::function<void(StreamUnit&)>& edit)
{
    for (StreamUnit& u : units)
        if (u.picture >= 0) edit(u);
}

SpsFields& spsOf(std::vector<StreamUnit>& units)
{
    for (StreamUnit& u : units)
        if (u.type == 7) return u.sps;
    ADD_FAILURE() << "no sequence parameter set";
    return units.front().sps;
}

PpsFields& ppsOf(std::vector<StreamUnit>& units)
{
    for (StreamUnit& u : units)
        if (u.type == 8) return u.pps;
    ADD_FAILURE() << "no picture parameter set";
    return units.front().pps;
}

void markAdaptively(std::vector<StreamUnit>& units, int picture, const std::vector<Mmco>& mmcos)
{
    forPicture(units, picture, [&](StreamUnit& u) {
        ASSERT_NE(u.slice.refIdc, 0u);
        u.slice.adaptive = true;
        u.slice.mmcos = mmcos;
    });
}

bool isB(const StreamUnit& u) { return u.slice.sliceType % 5 == 1; }
bool isP(const StreamUnit& u) { return u.slice.sliceType % 5 == 0; }

struct RewriteCase {
    const char* name;
    std::string x264Params;
    int frames;
    std::function<void(std::vector<StreamUnit>&)> edit;
    // The rewrite leaves every picture as it was: the digests also equal
    // those of the source stream.
    bool samePictures = false;
    int droppedPictures = 0;  // pictures the rewrite leaves out
};

void expectSameAsFfmpeg(const RewriteCase& c)
{
    SCOPED_TRACE(c.name);
    const auto source = x264Source(c.x264Params, c.frames);
    ASSERT_FALSE(source.empty());
    const auto file = rewriteStream(source, c.name, c.edit);
    ASSERT_FALSE(file.empty());
    const std::vector<std::string> expected = ffmpegMd5s(file);
    // FFmpeg takes the rewritten stream without a complaint: it is valid.
    const std::vector<uint8_t> log = readFile(file.string() + ".framemd5.log");
    EXPECT_TRUE(log.empty()) << std::string(log.begin(), log.end());
    ASSERT_EQ(expected.size(), size_t(c.frames - c.droppedPictures));
    if (c.samePictures) {
        EXPECT_EQ(expected, ffmpegMd5s(source));
    } else {
        EXPECT_NE(expected, ffmpegMd5s(source)) << "the rewrite leaves the pictures as they were";
    }
    expectSamePictures(file, expected);
    // Slice workers wait for the references each picture's lists name.
    expectSamePictures(file, expected, 3);
}

// Remove the oldest short-term reference of three, and then make the newest
// one long-term (or the current picture), with the operations that free a
// long-term index again.
std::vector<RewriteCase> markingCases(const char* entropy)
{
    const std::string threeRefs = std::string("keyint=60:scenecut=0:bframes=0:ref=3:") + entropy;
    const std::string oneRef = std::string("keyint=60:scenecut=0:bframes=0:ref=1:") + entropy;
    const std::string withB =
        std::string("keyint=60:scenecut=0:bframes=1:b-adapt=0:b-pyramid=none:weightb=0:ref=2:") + entropy;
    // Implicit weights and temporal direct treat long-term references apart.
    const std::string implicitB =
        std::string("keyint=60:scenecut=0:bframes=1:b-adapt=0:b-pyramid=none:weightb=1:ref=2:") + entropy;
    const std::string temporalB =
        std::string("keyint=60:scenecut=0:bframes=1:b-adapt=0:b-pyramid=none:direct=temporal:ref=2:") + entropy;
    const auto longTermInB = [](std::vector<StreamUnit>& units) {
        int picture = -1;
        forSlices(units, [&](StreamUnit& u) {
            if (picture < 0 && isP(u) && u.slice.frameNum == 3) picture = u.picture;
        });
        ASSERT_GE(picture, 0);
        markAdaptively(units, picture, {{1, 1}, {4, 1}, {3, 0, 0}});
    };
    return {
        {"mark short-term unused", threeRefs, 12,
         [](std::vector<StreamUnit>& units) {
             markAdaptively(units, 4, {{1, 2}});
             markAdaptively(units, 7, {{1, 0}});
         }},
        {"short-term to long-term", threeRefs, 12,
         [](std::vector<StreamUnit>& units) {
             // Picture 3 becomes long-term index 0; the later P slices refer
             // to it as their last reference until index 0 is withdrawn.
             markAdaptively(units, 4, {{1, 2}, {4, 1}, {3, 0, 0}});
             markAdaptively(units, 9, {{4, 0}});
         }},
        {"long-term moved to the front", threeRefs, 12,
         [](std::vector<StreamUnit>& units) {
             markAdaptively(units, 4, {{1, 2}, {4, 1}, {3, 0, 0}});
             forPicture(units, 6, [](StreamUnit& u) { u.slice.modsL0 = {{2, 0}}; });
             forPicture(units, 7, [](StreamUnit& u) { u.slice.modsL0 = {{0, 0}, {2, 0}}; });
         }},
        {"current picture long-term", threeRefs, 14,
         [](std::vector<StreamUnit>& units) {
             markAdaptively(units, 4, {{1, 2}, {4, 1}, {6, 0}});
             markAdaptively(units, 8, {{6, 0}});  // replaces picture 4 at index 0
             markAdaptively(units, 10, {{2, 0}});
         }},
        {"two long-term indices", threeRefs, 12,
         [](std::vector<StreamUnit>& units) {
             markAdaptively(units, 4, {{4, 2}, {3, 0, 1}, {3, 1, 0}, {6, 1}});
             forPicture(units, 5, [](StreamUnit& u) { u.slice.modsL0 = {{2, 1}, {2, 0}}; });
             markAdaptively(units, 8, {{4, 1}});  // index 1 goes
         }},
        {"long-term IDR picture", threeRefs, 10,
         [](std::vector<StreamUnit>& units) {
             // The IDR picture stays as long-term index 0 behind the two
             // newest short-term references.
             forPicture(units, 0, [](StreamUnit& u) { u.slice.longTermIdr = true; });
         }},
        {"clear all with picture order count type 0", oneRef, 12,
         [](std::vector<StreamUnit>& units) {
             SpsFields& sps = spsOf(units);
             sps.pocType = 0;
             sps.log2MaxPocLsb = 5;  // the counts wrap as well
             markAdaptively(units, 5, {{5}});
             unsigned first = 0;
             forPicture(units, 5, [&](StreamUnit& u) { first = u.slice.frameNum; });
             const unsigned maxFrameNum = 1u << sps.log2MaxFrameNum;
             forSlices(units, [&](StreamUnit& u) {
                 const int n = u.picture > 5 ? u.picture - 5 : u.picture;
                 u.slice.pocLsb = static_cast<unsigned>(2 * n + 6) % 32;
                 if (u.picture > 5) u.slice.frameNum = (u.slice.frameNum + maxFrameNum - first) % maxFrameNum;
             });
         },
         true},
        {"clear all", oneRef, 12,
         [](std::vector<StreamUnit>& units) {
             markAdaptively(units, 5, {{5}});
             // The pictures after it count their frame_num from 0 again.
             unsigned first = 0;
             forPicture(units, 5, [&](StreamUnit& u) { first = u.slice.frameNum; });
             const unsigned maxFrameNum = 1u << spsOf(units).log2MaxFrameNum;
             forSlices(units, [&](StreamUnit& u) {
                 if (u.picture > 5) u.slice.frameNum = (u.slice.frameNum + maxFrameNum - first) % maxFrameNum;
             });
         },
         true},
        {"long-term in B lists", withB, 14,
         [](std::vector<StreamUnit>& units) {
             // The P picture with frame_num 3 keeps only the one with
             // frame_num 2, as long-term: the next B pictures find it at
             // the end of both lists.
             int picture = -1;
             forSlices(units, [&](StreamUnit& u) {
                 if (picture < 0 && isP(u) && u.slice.frameNum == 3) picture = u.picture;
             });
             ASSERT_GE(picture, 0);
             markAdaptively(units, picture, {{1, 1}, {4, 1}, {3, 0, 0}});
         }},
        {"long-term in B lists with implicit weights", implicitB, 14, longTermInB},
        {"long-term in B lists with temporal direct", temporalB, 14, longTermInB},
        {"long-term first in B lists", withB, 14,
         [](std::vector<StreamUnit>& units) {
             int picture = -1;
             forSlices(units, [&](StreamUnit& u) {
                 if (picture < 0 && isP(u) && u.slice.frameNum == 3) picture = u.picture;
             });
             ASSERT_GE(picture, 0);
             markAdaptively(units, picture, {{1, 1}, {4, 1}, {3, 0, 0}});
             forSlices(units, [&](StreamUnit& u) {
                 if (u.picture <= picture || !isB(u)) return;
                 u.slice.modsL0 = {{2, 0}};  // the long-term picture first
                 u.slice.modsL1 = {{0, 0}};  // the newest short-term one first
             });
         }},
    };
}

TEST(AvcRewrittenStreams, MemoryManagementAndLongTermReferences)
{
    for (const char* entropy : {"cabac=0", "cabac=1"}) {
        SCOPED_TRACE(entropy);
        for (const RewriteCase& c : markingCases(entropy)) expectSameAsFfmpeg(c);
    }
}

TEST(AvcRewrittenStreams, ReferenceListModification)
{
    const auto reverseP = [](std::vector<StreamUnit>& units) {
        forSlices(units, [](StreamUnit& u) {
            // [k-1, k-2, k-3] becomes [k-3, k-2, k-1].
            if (isP(u) && u.activeL0 == 3) u.slice.modsL0 = {{0, 2}, {1, 0}};
        });
    };
    const auto swapB = [](std::vector<StreamUnit>& units) {
        forSlices(units, [](StreamUnit& u) {
            if (!isB(u)) return;
            // The newest reference (the later P picture) first in list 0,
            // the one before it first in list 1.
            u.slice.modsL0 = {{0, 0}};
            u.slice.modsL1 = {{0, 1}};
        });
    };
    // Slices of one picture with their lists in different orders: the
    // deblocking filter compares the pictures that blocks predict from, not
    // their indices.
    const auto reverseSomeSlices = [](std::vector<StreamUnit>& units) {
        int slice = 0;
        forSlices(units, [&](StreamUnit& u) {
            if (u.slice.firstMb == 0) slice = 0;
            if (isP(u) && u.activeL0 == 3 && slice++ % 2 == 1) u.slice.modsL0 = {{0, 2}, {1, 0}};
            if (isB(u) && slice++ % 2 == 0) {
                u.slice.modsL0 = {{0, 0}};
                u.slice.modsL1 = {{0, 1}};
            }
        });
    };
    const RewriteCase cases[] = {
        {"P alternate slices CAVLC", "keyint=60:scenecut=0:bframes=0:ref=3:cabac=0:slices=4:qp=32", 10,
         reverseSomeSlices},
        {"P alternate slices CABAC", "keyint=60:scenecut=0:bframes=0:ref=3:cabac=1:slices=4:qp=32", 10,
         reverseSomeSlices},
        {"B alternate slices CABAC",
         "keyint=60:scenecut=0:bframes=2:b-pyramid=none:weightb=0:ref=2:cabac=1:slices=3:qp=32", 10,
         reverseSomeSlices},
        {"P reversed CAVLC", "keyint=60:scenecut=0:bframes=0:ref=3:cabac=0", 10, reverseP},
        {"P reversed CABAC", "keyint=60:scenecut=0:bframes=0:ref=3:cabac=1", 10, reverseP},
        {"P same order", "keyint=60:scenecut=0:bframes=0:ref=3:cabac=1", 10,
         [](std::vector<StreamUnit>& units) {
             forSlices(units, [](StreamUnit& u) {
                 if (isP(u)) u.slice.modsL0 = {{0, 0}};  // the first entry stays first
             });
         },
         true},
        {"B swapped CAVLC", "keyint=60:scenecut=0:bframes=2:b-pyramid=none:weightb=0:ref=2:cabac=0", 10, swapB},
        {"B swapped CABAC", "keyint=60:scenecut=0:bframes=2:b-pyramid=none:weightb=0:ref=2:cabac=1", 10, swapB},
        {"B swapped temporal direct",
         "keyint=60:scenecut=0:bframes=2:b-pyramid=none:weightb=0:ref=2:cabac=1:direct=temporal", 10, swapB},
    };
    for (const RewriteCase& c : cases) expectSameAsFfmpeg(c);
}

TEST(AvcRewrittenStreams, FrameNumGaps)
{
    // From picture 5 on frame_num jumps by 2: two frames that do not exist
    // take places in the sliding window, and picture 5 finds its real
    // predecessor behind them with a list modification.
    const auto gap = [](std::vector<StreamUnit>& units) {
        SpsFields& sps = spsOf(units);
        sps.gapsAllowed = 1;
        sps.maxRefFrames = 3;
        const unsigned maxFrameNum = 1u << sps.log2MaxFrameNum;
        forSlices(units, [&](StreamUnit& u) {
            if (u.picture >= 5) u.slice.frameNum = (u.slice.frameNum + 2) % maxFrameNum;
            if (u.picture == 5) u.slice.modsL0 = {{0, 2}};
        });
    };
    const RewriteCase cases[] = {
        {"gap CAVLC", "keyint=60:scenecut=0:bframes=0:ref=1:cabac=0", 10, gap, true},
        {"gap CABAC", "keyint=60:scenecut=0:bframes=0:ref=1:cabac=1", 10, gap, true},
        {"gap across wrap", "keyint=60:scenecut=0:bframes=0:ref=1:cabac=1", 20, gap, true},
        {"dropped picture", "keyint=60:scenecut=0:bframes=0:ref=1:cabac=1", 10,
         [](std::vector<StreamUnit>& units) {
             // Picture 4 is left out: one frame that does not exist stands
             // in for it, and picture 5 predicts from picture 3 instead.
             SpsFields& sps = spsOf(units);
             sps.gapsAllowed = 1;
             sps.maxRefFrames = 2;
             forPicture(units, 5, [](StreamUnit& u) { u.slice.modsL0 = {{0, 1}}; });
             units.erase(std::remove_if(units.begin(), units.end(), [](const StreamUnit& u) { return u.picture == 4; }),
                         units.end());
         },
         false, 1},
        {"non-reference P picture", "keyint=60:scenecut=0:bframes=0:ref=1:cabac=0", 10,
         [](std::vector<StreamUnit>& units) {
             // Picture 4 is not kept for reference; the next ones count on
             // from picture 3 and picture 5 predicts from it.
             const unsigned maxFrameNum = 1u << spsOf(units).log2MaxFrameNum;
             forSlices(units, [&](StreamUnit& u) {
                 if (u.picture == 4) u.slice.refIdc = 0;
                 if (u.picture > 4) u.slice.frameNum = (u.slice.frameNum + maxFrameNum - 1) % maxFrameNum;
             });
         }},
    };
    for (const RewriteCase& c : cases) expectSameAsFfmpeg(c);
}

TEST(AvcRewrittenStreams, PictureOrderCountType1)
{
    // Reference frames count 2 per frame_num, the B pictures between them
    // one less: the same display order as the source.
    const auto alwaysZero = [](std::vector<StreamUnit>& units) {
        SpsFields& sps = spsOf(units);
        sps.pocType = 1;
        sps.deltaAlwaysZero = 1;
        sps.offsetNonRef = -1;
        sps.refFrameOffsets = {2};
    };
    const auto withDeltas = [](std::vector<StreamUnit>& units) {
        SpsFields& sps = spsOf(units);
        sps.pocType = 1;
        sps.deltaAlwaysZero = 0;
        sps.offsetNonRef = 0;
        sps.refFrameOffsets = {2};
        forSlices(units, [](StreamUnit& u) { u.slice.deltaPoc0 = u.slice.refIdc ? 0 : -1; });
    };
    const auto twoOffsets = [](std::vector<StreamUnit>& units) {
        // P only: the frame offsets 1 and 3 alternate.
        SpsFields& sps = spsOf(units);
        sps.pocType = 1;
        sps.deltaAlwaysZero = 1;
        sps.refFrameOffsets = {1, 3};
    };
    const char* withB = "keyint=60:scenecut=0:bframes=1:b-adapt=0:b-pyramid=none:weightb=0:ref=1";
    const char* pOnly = "keyint=60:scenecut=0:bframes=0:ref=2";
    const RewriteCase cases[] = {
        {"always zero", withB, 11, alwaysZero, true},
        {"deltas", withB, 11, withDeltas, true},
        {"two offsets", pOnly, 10, twoOffsets, true},
    };
    for (const RewriteCase& c : cases) expectSameAsFfmpeg(c);
}

// Picture order counts sent in 4 bits (MaxPicOrderCntLsb 16), so that
// reference pictures lie exactly half the range apart: a step of 8 always
// goes forwards, whether the low bits grow (0 to 8) or wrap (8 to 0).
TEST(AvcRewrittenStreams, PictureOrderCountStepOfHalfItsRange)
{
    const auto fourBits = [](std::vector<StreamUnit>& units) {
        SpsFields& sps = spsOf(units);
        ASSERT_EQ(sps.pocType, 0u);
        ASSERT_GE(sps.log2MaxPocLsb, 5u) << "the source's counts (up to 24) must not wrap";
        sps.log2MaxPocLsb = 4;
        forSlices(units, [](StreamUnit& u) { u.slice.pocLsb %= 16; });
    };
    // P pictures only, made 4 frames apart in display time (x264 writes
    // type 2); without the VUI's reordering limit pictures leave in order of
    // their counts, so a count that goes backwards shows.
    const auto pOnly = [](std::vector<StreamUnit>& units) {
        SpsFields& sps = spsOf(units);
        sps.pocType = 0;
        sps.log2MaxPocLsb = 4;
        sps.vuiBits.clear();
        sps.vui = false;
        forSlices(units, [](StreamUnit& u) { u.slice.pocLsb = static_cast<unsigned>(8 * u.picture) % 16; });
    };
    const RewriteCase cases[] = {
        // Three B pictures between P pictures: the P pictures are 8 apart.
        {"half range three B", "keyint=60:scenecut=0:bframes=3:b-adapt=0:b-pyramid=none:ref=2:cabac=1", 13,
         fourBits, true},
        {"half range P only", "keyint=60:scenecut=0:bframes=0:ref=2:cabac=0", 10, pOnly, true},
    };
    for (const RewriteCase& c : cases) expectSameAsFfmpeg(c);
}

// Frames whose bottom field order count differs from the top one: a
// frame's order count is the smaller of the two, which temporal direct
// prediction and implicit weights scale by.
TEST(AvcRewrittenStreams, BottomFieldOrderCounts)
{
    const auto type0 = [](std::vector<StreamUnit>& units) {
        ppsOf(units).bottomFieldPocPresent = 1;
        forSlices(units, [](StreamUnit& u) { u.slice.deltaPocBottom = isB(u) ? -1 : 1; });
    };
    const auto type1 = [](std::vector<StreamUnit>& units) {
        // Reference frames 4 apart, B frames 2 before the next reference
        // frame; the bottom fields of P frames one earlier still.
        SpsFields& sps = spsOf(units);
        sps.pocType = 1;
        sps.deltaAlwaysZero = 0;
        sps.offsetNonRef = -2;
        sps.offsetTopToBottom = 0;
        sps.refFrameOffsets = {4};
        ppsOf(units).bottomFieldPocPresent = 1;
        forSlices(units, [](StreamUnit& u) { u.slice.deltaPoc1 = isP(u) ? -1 : 1; });
    };
    const char* temporal = "keyint=60:scenecut=0:bframes=1:b-adapt=0:b-pyramid=none:ref=1:direct=temporal:weightb=1";
    const RewriteCase cases[] = {
        {"bottom delta type 0 CABAC", std::string(temporal) + ":cabac=1", 11, type0},
        {"bottom delta type 0 CAVLC", std::string(temporal) + ":cabac=0", 11, type0},
        {"bottom delta type 1", std::string(temporal) + ":cabac=1", 11, type1},
    };
    for (const RewriteCase& c : cases) expectSameAsFfmpeg(c);
}

TEST(AvcRewrittenStreams, ExplicitBiPredictionWeights)
{
    const auto defaults = [](std::vector<StreamUnit>& units) {
        ppsOf(units).weightedBipred = 1;
        forSlices(units, [](StreamUnit& u) {
            if (!isB(u)) return;
            WeightTable& t = u.slice.weights;
            t.lumaLog2Denom = 5;
            t.chromaLog2Denom = 3;
            WeightEntry e;
            e.lumaFlag = 1;
            e.lumaWeight = 32;
            e.chromaFlag = 1;
            e.chromaWeight[0] = e.chromaWeight[1] = 8;
            t.l0.assign(u.activeL0, e);
            t.l1.assign(u.activeL1, e);
        });
    };
    const auto others = [](std::vector<StreamUnit>& units) {
        ppsOf(units).weightedBipred = 1;
        forSlices(units, [](StreamUnit& u) {
            if (!isB(u)) return;
            WeightTable& t = u.slice.weights;
            t.lumaLog2Denom = 5;
            t.chromaLog2Denom = 4;
            t.l0.assign(u.activeL0, WeightEntry{});
            t.l1.assign(u.activeL1, WeightEntry{});
            for (size_t i = 0; i < t.l0.size(); ++i) {
                WeightEntry& e = t.l0[i];
                e.lumaFlag = 1;
                e.lumaWeight = 30 + 3 * int(i);
                e.lumaOffset = -4 + int(i);
                e.chromaFlag = i == 0;
                e.chromaWeight[0] = 20;
                e.chromaOffset[0] = -2;
                e.chromaWeight[1] = 12;
                e.chromaOffset[1] = 5;
            }
            for (size_t i = 0; i < t.l1.size(); ++i) {
                WeightEntry& e = t.l1[i];
                e.lumaFlag = i == 0;
                e.lumaWeight = 40 - 4 * int(i);
                e.lumaOffset = 3;
                e.chromaFlag = 1;
                e.chromaWeight[0] = 10;
                e.chromaOffset[0] = 1;
                e.chromaWeight[1] = -6;
                e.chromaOffset[1] = 7;
            }
        });
    };
    const auto extremes = [](std::vector<StreamUnit>& units) {
        // Denominators 7 and 0, the sum of weights at its limits, large
        // offsets.
        ppsOf(units).weightedBipred = 1;
        forSlices(units, [](StreamUnit& u) {
            if (!isB(u)) return;
            WeightTable& t = u.slice.weights;
            t.lumaLog2Denom = 7;
            t.chromaLog2Denom = 0;
            WeightEntry a, b;
            a.lumaFlag = b.lumaFlag = 1;
            a.lumaWeight = 127;
            a.lumaOffset = -128;
            b.lumaWeight = -1;
            b.lumaOffset = 127;
            a.chromaFlag = b.chromaFlag = 1;
            a.chromaWeight[0] = 2;
            a.chromaWeight[1] = -1;
            b.chromaWeight[0] = -1;
            b.chromaWeight[1] = 2;
            a.chromaOffset[0] = 60;
            b.chromaOffset[1] = -90;
            t.l0.assign(u.activeL0, a);
            t.l1.assign(u.activeL1, b);
        });
    };
    const char* cabacB = "keyint=60:scenecut=0:bframes=2:b-pyramid=none:weightb=0:weightp=0:ref=2:cabac=1";
    const char* cavlcB = "keyint=60:scenecut=0:bframes=3:b-pyramid=normal:weightb=0:weightp=0:ref=3:cabac=0";
    const RewriteCase cases[] = {
        {"default weights CABAC", cabacB, 10, defaults, true},
        {"default weights CAVLC", cavlcB, 10, defaults, true},
        {"other weights CABAC", cabacB, 10, others},
        {"other weights CAVLC", cavlcB, 10, others},
        {"extreme weights CABAC", cabacB, 10, extremes},
    };
    for (const RewriteCase& c : cases) expectSameAsFfmpeg(c);
}

// Weights for P pictures that x264 does not choose: negative weights,
// offsets near their limits, a chroma weight above the denominator's one.
TEST(AvcRewrittenStreams, ExplicitPredictionWeightsOfPPictures)
{
    const auto weights = [](std::vector<StreamUnit>& units) {
        ppsOf(units).weightedPred = 1;
        forSlices(units, [](StreamUnit& u) {
            if (!isP(u)) return;
            WeightTable& t = u.slice.weights;
            t.lumaLog2Denom = 6;
            t.chromaLog2Denom = 2;
            t.l0.assign(u.activeL0, WeightEntry{});
            for (size_t i = 0; i < t.l0.size(); ++i) {
                WeightEntry& e = t.l0[i];
                e.lumaFlag = i != 1;
                e.lumaWeight = i == 0 ? -20 : 90;
                e.lumaOffset = i == 0 ? 127 : -100;
                e.chromaFlag = 1;
                e.chromaWeight[0] = 7;
                e.chromaOffset[0] = -128;
                e.chromaWeight[1] = -3;
                e.chromaOffset[1] = 120 - int(i) * 30;
            }
        });
    };
    const RewriteCase cases[] = {
        {"P weights CAVLC", "keyint=60:scenecut=0:bframes=0:ref=3:cabac=0", 8, weights},
        {"P weights CABAC", "keyint=60:scenecut=0:bframes=0:ref=3:cabac=1", 8, weights},
        {"P weights four slices", "keyint=60:scenecut=0:bframes=0:ref=2:cabac=1:slices=4", 8, weights},
        {"P weights of each slice", "keyint=60:scenecut=0:bframes=0:ref=2:cabac=0:slices=4", 8,
         [&](std::vector<StreamUnit>& units) {
             weights(units);
             forSlices(units, [](StreamUnit& u) {
                 if (!isP(u)) return;
                 const int k = static_cast<int>(u.slice.firstMb % 7);
                 for (WeightEntry& e : u.slice.weights.l0) {
                     e.lumaWeight += 10 * k;
                     e.lumaOffset = -60 + 20 * k;
                 }
             });
         }},
    };
    for (const RewriteCase& c : cases) expectSameAsFfmpeg(c);
}

// B pictures predicted in the other direct mode than x264 chose: the same
// syntax, other motion.
TEST(AvcRewrittenStreams, OtherDirectMode)
{
    const auto flip = [](std::vector<StreamUnit>& units) {
        forSlices(units, [](StreamUnit& u) {
            if (isB(u)) u.slice.directSpatial = !u.slice.directSpatial;
        });
    };
    // With one reference for P pictures, the picture a co-located block
    // refers to is always in list 0 of the B pictures.
    const RewriteCase cases[] = {
        {"spatial to temporal CABAC", "keyint=60:scenecut=0:bframes=2:b-pyramid=none:ref=1:direct=spatial:cabac=1",
         10, flip},
        {"spatial to temporal CAVLC", "keyint=60:scenecut=0:bframes=2:b-pyramid=none:ref=1:direct=spatial:cabac=0",
         10, flip},
        {"temporal to spatial CABAC", "keyint=60:scenecut=0:bframes=2:b-pyramid=none:ref=2:direct=temporal:cabac=1",
         10, flip},
        {"temporal to spatial 4x4 inference",
         "keyint=60:scenecut=0:bframes=2:b-pyramid=none:ref=2:direct=temporal:cabac=1:8x8dct=0", 10, flip},
    };
    for (const RewriteCase& c : cases) expectSameAsFfmpeg(c);
}

TEST(AvcRewrittenStreams, DeblockingOffWithinSlicesOnlyWithOffsets)
{
    const auto idc2 = [](std::vector<StreamUnit>& units) {
        forSlices(units, [](StreamUnit& u) {
            u.slice.disableDeblocking = 2;
            const int k = static_cast<int>(u.slice.firstMb % 5);
            u.slice.alphaOffset = k - 2;
            u.slice.betaOffset = 3 - k;
        });
    };
    // Each slice filters its own macroblocks' edges as its own header says,
    // the edges on the upper and left slice boundaries included (or not).
    const auto mixed = [](std::vector<StreamUnit>& units) {
        int slice = 0;
        forSlices(units, [&](StreamUnit& u) {
            if (u.slice.firstMb == 0) slice = 0;
            const int k = slice++ + u.picture;
            u.slice.disableDeblocking = static_cast<unsigned>(k % 3);
            u.slice.alphaOffset = k % 2 ? 4 : -1;
            u.slice.betaOffset = k % 2 ? -3 : 2;
        });
    };
    // Every edge filtered, with offsets that differ from slice to slice.
    const auto offsetsOfEachSlice = [](std::vector<StreamUnit>& units) {
        int slice = 0;
        forSlices(units, [&](StreamUnit& u) {
            if (u.slice.firstMb == 0) slice = 0;
            const int k = slice++ + u.picture;
            u.slice.disableDeblocking = 0;
            u.slice.alphaOffset = k % 2 ? 4 : -1;
            u.slice.betaOffset = k % 2 ? -3 : 2;
        });
    };
    const RewriteCase cases[] = {
        {"offsets of each slice CABAC", "keyint=60:scenecut=0:bframes=2:slices=4:ref=2:cabac=1:qp=36", 10,
         offsetsOfEachSlice},
        {"offsets of each slice CAVLC", "keyint=60:scenecut=0:bframes=0:slices=4:ref=2:cabac=0:qp=36", 10,
         offsetsOfEachSlice},
        {"mixed idc CABAC", "keyint=60:scenecut=0:bframes=2:slices=4:ref=2:cabac=1:qp=36", 10, mixed},
        {"mixed idc CAVLC", "keyint=60:scenecut=0:bframes=0:slices=3:ref=2:cabac=0:qp=38:8x8dct=1", 10, mixed},
        {"idc 2 CABAC", "keyint=60:scenecut=0:bframes=2:slices=4:ref=2:cabac=1:qp=34", 10, idc2},
        {"idc 2 CAVLC", "keyint=60:scenecut=0:bframes=2:slices=4:ref=2:cabac=0:qp=34", 10, idc2},
    };
    for (const RewriteCase& c : cases) expectSameAsFfmpeg(c);
}

// Slices of a picture sent out of order (Baseline arbitrary slice order)
// give the pictures of the same slices in order, deblocked across their
// edges as well.
TEST(AvcRewrittenStreams, SlicesOutOfOrder)
{
    struct Case {
        const char* name;
        const char* x264Params;
        std::vector<int> order;  // slice positions of a picture as sent
    };
    const Case cases[] = {
        {"reversed", "keyint=60:scenecut=0:bframes=0:slices=4:ref=2:cabac=0", {3, 2, 1, 0}},
        {"shuffled", "keyint=60:scenecut=0:bframes=0:slices=4:ref=2:cabac=0", {2, 0, 3, 1}},
        {"shuffled intra", "keyint=1:slices=3:cabac=0", {1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = x264Source(c.x264Params, 8, "176x144", {"-profile:v", "baseline"});
        ASSERT_FALSE(source.empty());
        const auto file = rewriteStream(source, std::string("slice order ") + c.name, [&](std::vector<StreamUnit>& units) {
            std::vector<StreamUnit> out;
            for (size_t i = 0; i < units.size();) {
                if (units[i].picture < 0) {
                    out.push_back(units[i++]);
                    continue;
                }
                std::vector<StreamUnit> slices;
                const int picture = units[i].picture;
                while (i < units.size() && units[i].picture == picture) slices.push_back(units[i++]);
                ASSERT_EQ(slices.size(), c.order.size());
                for (int k : c.order) out.push_back(slices[size_t(k)]);
            }
            units = out;
        });
        ASSERT_FALSE(file.empty());
        // The reference: FFmpeg's pictures of the source, whose slices come
        // in order (FFmpeg itself takes a picture's first slice for the one
        // at macroblock 0). Slice workers finish the slices in any order.
        const std::vector<std::string> expected = ffmpegMd5s(source);
        ASSERT_EQ(expected.size(), 8u);
        expectSamePictures(file, expected);
        expectSamePictures(file, expected, 4);
    }
}

// A slice sent again (here with another QP, so that decoding it would show)
// stops at its first macroblock, which the first copy decoded: the picture
// stays as the first copy made it, and the repeated slice fails with 74.
TEST(AvcRewrittenStreams, RepeatedSliceLeavesThePictureAsItWas)
{
    const auto source = x264Source("keyint=30:scenecut=0:bframes=0:slices=3:ref=2:cabac=0", 6, "176x144",
                                   {"-profile:v", "baseline"});
    ASSERT_FALSE(source.empty());
    for (const int repeated : {0, 1, 2}) {
        SCOPED_TRACE(repeated);
        const auto file = rewriteStream(source, "repeated slice " + std::to_string(repeated),
                                  [&](std::vector<StreamUnit>& units) {
                                      std::vector<StreamUnit> out;
                                      int inPicture = 0;
                                      for (size_t i = 0; i < units.size(); ++i) {
                                          out.push_back(units[i]);
                                          if (units[i].picture < 0) continue;
                                          if (inPicture++ == repeated) {
                                              StreamUnit again = units[i];
                                              again.slice.qpDelta += 9;
                                              out.push_back(again);
                                          }
                                          if (i + 1 == units.size() || units[i + 1].picture != units[i].picture)
                                              inPicture = 0;
                                      }
                                      units = out;
                                  });
        ASSERT_FALSE(file.empty());
        const std::vector<std::string> expected = ffmpegMd5s(source);
        ASSERT_EQ(expected.size(), 6u);
        int status = 0;
        const std::vector<Picture> pictures = decodeStream(file, 0, &status);
        EXPECT_EQ(status, 74);
        ASSERT_EQ(pictures.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(pictures[i].md5, expected[i]) << "picture " << i;
    }
}

// Parsing and writing again without a change gives every unit back bit for
// bit: the reader and the writer agree on every field they carry.
TEST(AvcStreamRewriter, UnchangedRewriteGivesTheSourceBack)
{
    struct Case {
        const char* params;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        {"keyint=60:bframes=0:ref=3:cabac=0", {}},
        {"keyint=5:bframes=3:b-pyramid=normal:ref=3:cabac=1:weightp=2", {}},
        {"keyint=30:bframes=2:weightb=1:slices=4:cabac=1:deblock=-2,1:direct=temporal", {}},
        {"keyint=30:bframes=2:cabac=0:8x8dct=1:chroma-qp-offset=3:weightp=1", {}},
        {"keyint=30:slices=3:cabac=0", {"-profile:v", "baseline"}},
        {"keyint=30:bframes=2:no-deblock=1:cabac=1:qp=20", {"-profile:v", "main"}},
        {"keyint=30:bframes=1:cabac=0:qp=1", {}},
        {"keyint=30:bframes=1:cabac=1:qp=1", {}},
    };
    int escapedUnits = 0;  // units with an emulation prevention byte
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const auto source = x264Source(c.params, 12, "174x142", c.extra);
        ASSERT_FALSE(source.empty());
        const std::vector<uint8_t> bytes = readFile(source.string());
        std::string error;
        const std::vector<StreamUnit> units = parseStream(bytes, &error);
        ASSERT_TRUE(error.empty()) << error;
        const std::vector<std::vector<uint8_t>> original = splitAnnexB(bytes);
        ASSERT_EQ(units.size(), original.size());
        int slices = 0;
        SpsFields sps;
        PpsFields pps;
        for (size_t i = 0; i < units.size(); ++i) {
            if (units[i].type == 7) sps = units[i].sps;
            if (units[i].type == 8) pps = units[i].pps;
            slices += units[i].picture >= 0;
            for (size_t k = 2; k < original[i].size(); ++k) {
                if (original[i][k - 2] == 0 && original[i][k - 1] == 0 && original[i][k] == 3) {
                    ++escapedUnits;
                    break;
                }
            }
            EXPECT_EQ(writeUnit(units[i], sps, pps), original[i]) << "unit " << i << " type " << units[i].type;
        }
        EXPECT_GE(slices, 12);
        EXPECT_EQ(units.back().picture, 11);
    }
    EXPECT_GT(escapedUnits, 0);
    // A stream the reader leaves out is refused with the reason.
    const auto matrices = x264Source("cqm=jvt", 2, "64x64");
    std::string error;
    EXPECT_TRUE(parseStream(readFile(matrices.string()), &error).empty());
    EXPECT_EQ(error, "scaling matrix in the picture parameter set");
}

// A changed field reaches the written header: the reader of the rewritten
// unit finds the new values and the same slice data.
TEST(AvcStreamRewriter, ChangedFieldsAreWritten)
{
    const auto source = x264Source("keyint=60:bframes=2:ref=2:cabac=1:weightb=0", 6, "64x64");
    ASSERT_FALSE(source.empty());
    std::string error;
    std::vector<StreamUnit> units = parseStream(readFile(source.string()), &error);
    ASSERT_TRUE(error.empty()) << error;
    ppsOf(units).weightedBipred = 1;
    spsOf(units).pocType = 1;
    spsOf(units).refFrameOffsets = {2, 5};
    forSlices(units, [](StreamUnit& u) {
        u.slice.deltaPoc0 = -3;
        u.slice.disableDeblocking = 2;
        u.slice.alphaOffset = -5;
        if (isB(u)) {
            u.slice.weights.lumaLog2Denom = 3;
            u.slice.weights.l0.assign(u.activeL0, WeightEntry{1, 9, -7, 0, {0, 0}, {0, 0}});
            u.slice.weights.l1.assign(u.activeL1, WeightEntry{0, 0, 0, 1, {3, -2}, {4, 5}});
        }
        if (u.slice.refIdc && u.slice.nalType == 1) {
            u.slice.adaptive = true;
            u.slice.mmcos = {{1, 0}, {4, 2}, {3, 1, 1}, {2, 0}, {6, 0}};
        }
    });
    const std::vector<uint8_t> bytes = writeStream(units);
    const std::vector<StreamUnit> again = parseStream(bytes, &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(again.size(), units.size());
    int bSlices = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const StreamUnit& a = units[i];
        const StreamUnit& b = again[i];
        if (a.type == 7) {
            EXPECT_EQ(b.sps.pocType, 1u);
            EXPECT_EQ(b.sps.refFrameOffsets, (std::vector<int>{2, 5}));
        }
        if (a.type == 8) {
            EXPECT_EQ(b.pps.weightedBipred, 1u);
        }
        if (a.picture < 0) continue;
        EXPECT_EQ(b.slice.deltaPoc0, -3);
        EXPECT_EQ(b.slice.disableDeblocking, 2u);
        EXPECT_EQ(b.slice.alphaOffset, -5);
        EXPECT_EQ(b.slice.frameNum, a.slice.frameNum);
        EXPECT_EQ(b.slice.mmcos.size(), a.slice.mmcos.size());
        if (isB(a)) {
            ++bSlices;
            ASSERT_EQ(b.slice.weights.l0.size(), a.activeL0);
            EXPECT_EQ(b.slice.weights.lumaLog2Denom, 3u);
            EXPECT_EQ(b.slice.weights.l0[0].lumaOffset, -7);
            EXPECT_EQ(b.slice.weights.l1[0].chromaWeight[1], -2);
            EXPECT_EQ(b.slice.weights.l1[0].chromaOffset[1], 5);
        }
        if (!a.slice.mmcos.empty()) {
            EXPECT_EQ(b.slice.mmcos[2].op, 3u);
            EXPECT_EQ(b.slice.mmcos[2].b, 1u);
        }
        // The data bits are the source's.
        ASSERT_EQ(b.dataEnd - b.dataStart, a.dataEnd - a.dataStart);
        for (size_t k = 0; k < a.dataEnd - a.dataStart; ++k) {
            const size_t x = a.dataStart + k, y = b.dataStart + k;
            ASSERT_EQ((a.rbsp[x / 8] >> (7 - x % 8)) & 1, (b.rbsp[y / 8] >> (7 - y % 8)) & 1) << k;
        }
    }
    EXPECT_GT(bSlices, 0);
}

}  // namespace
