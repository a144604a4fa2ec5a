// The CAVLC syntax of inter macroblocks as decodeInterPrediction reads it
// (clause 7.3.5.1 and 7.3.5.2 with Tables 7-13, 7-14, 7-17 and 7-18):
// sub_mb_types, then ref_idx of list 0 and list 1 per partition, then the
// mvds of every list-0 partition and sub-partition before those of list 1.
// Each case writes its elements with unique mvds and checks where each
// |mvd| lands, the reference index of every 8x8 block, whether 8x8
// transforms are allowed and that exactly the written bits were read.

#include "mvc/avc_bitreader.h"
#include "mvc/avc_mb_inter.h"
#include "tests/mvc/avc_motion_fixture.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using avc_test::BitWriter;

using Reader = avc_test::WrittenBits;

// A partition in mvd order: its list and its 4x4 blocks (luma4x4BlkIdx).
struct Partition {
    int list;
    // luma4x4BlkIdx runs through one 8x8 block before the next, so an 8x4 partition is {4, 5} but
    // the 4x8 one beside it is {8, 10}.
    std::vector<int> blocks;
};

// One macroblock: the syntax elements to write and the record expected after decoding them. The
// element lists have to agree with mbType and the reference counts by hand, as nothing here
// cross-checks them.
struct Case {
    const char* name;
    int sliceType;  // 0 P, 1 B
    int mbType;
    std::vector<int> subTypes;  // written when not empty
    // A list with a single active reference has no ref_idx in the stream, so refIdx below holds no
    // entry for it, although wantRefIdx still expects 0.
    int refs0, refs1;           // active references per list
    uint8_t direct8x8Inference;
    // The range is the list's active count minus one: five references give range 4.
    std::vector<std::pair<int, int>> refIdx;  // written ref_idx: (te range, value), list 0 first
    std::vector<Partition> partitions;        // in mvd order
    // -1 marks a list the 8x8 block does not use. Direct blocks expect 0 in both lists, because
    // spatial prediction finds no neighbour to take an index from.
    int8_t wantRefIdx[2][4];
    // False as soon as one sub-macroblock is split below 8x8, or is direct without 8x8 inference.
    bool wantTransform8x8;
};

// Consecutive indices suffice for whole 8x8 blocks and for the upper and lower halves: blocksOf(4
// * q, 4) is 8x8 block q. The left and right halves are not consecutive and are spelled out.
std::vector<int> blocksOf(int first, int count)
{
    std::vector<int> b;
    for (int i = 0; i < count; ++i) b.push_back(first + i);
    return b;
}

TEST(AvcMbInter, CavlcElementsAreReadInTheStandardsOrder)
{
    const std::vector<int> top = blocksOf(0, 8), bottom = blocksOf(8, 8);
    const std::vector<int> left = {0, 1, 2, 3, 8, 9, 10, 11}, right = {4, 5, 6, 7, 12, 13, 14, 15};
    const Case cases[] = {
        {"P_L0_L0_16x8, five references", 0, 1, {}, 5, 0, 1, {{4, 4}, {4, 3}}, {{0, top}, {0, bottom}},
            {{4, 4, 3, 3}, {-1, -1, -1, -1}}, true},
        {"P_8x8 with 8x8, 8x4, 4x8 and 4x4 sub-macroblocks", 0, 3, {0, 1, 2, 3}, 3, 0, 1,
            {{2, 2}, {2, 0}, {2, 1}, {2, 2}},
            {{0, {0, 1, 2, 3}}, {0, {4, 5}}, {0, {6, 7}}, {0, {8, 10}}, {0, {9, 11}}, {0, {12}}, {0, {13}},
                {0, {14}}, {0, {15}}},
            {{2, 0, 1, 2}, {-1, -1, -1, -1}}, false},
        {"P_8x8ref0 reads no ref_idx", 0, 4, {0, 0, 0, 0}, 3, 0, 1, {},
            {{0, blocksOf(0, 4)}, {0, blocksOf(4, 4)}, {0, blocksOf(8, 4)}, {0, blocksOf(12, 4)}},
            {{0, 0, 0, 0}, {-1, -1, -1, -1}}, true},
        {"B_L1_Bi_16x8", 1, 14, {}, 3, 2, 1, {{2, 2}, {1, 1}, {1, 0}}, {{0, bottom}, {1, top}, {1, bottom}},
            {{-1, -1, 2, 2}, {1, 1, 0, 0}}, true},
        {"B_Bi_L0_8x16, one list-0 reference", 1, 17, {}, 1, 4, 1, {{3, 3}}, {{0, left}, {0, right}, {1, left}},
            {{0, 0, 0, 0}, {3, -1, 3, -1}}, true},
        {"B_8x8 with direct, L0_8x4, Bi_4x8 and L1_4x4", 1, 22, {0, 4, 9, 11}, 2, 1, 1, {{1, 1}, {1, 0}},
            {{0, {4, 5}}, {0, {6, 7}}, {0, {8, 10}}, {0, {9, 11}}, {1, {8, 10}}, {1, {9, 11}}, {1, {12}}, {1, {13}},
                {1, {14}}, {1, {15}}},
            {{0, 1, 0, -1}, {0, -1, 0, 0}}, false},
        {"B_8x8 all direct with 8x8 inference", 1, 22, {0, 0, 0, 0}, 2, 2, 1, {}, {}, {{0, 0, 0, 0}, {0, 0, 0, 0}},
            true},
        {"B_8x8 all direct without 8x8 inference", 1, 22, {0, 0, 0, 0}, 2, 2, 0, {}, {}, {{0, 0, 0, 0}, {0, 0, 0, 0}},
            false},
        {"B_8x8 of Bi_8x8 blocks", 1, 22, {3, 3, 3, 3}, 2, 2, 0, {{1, 0}, {1, 1}, {1, 1}, {1, 0}, {1, 1}, {1, 0}, {1, 0}, {1, 1}},
            {{0, blocksOf(0, 4)}, {0, blocksOf(4, 4)}, {0, blocksOf(8, 4)}, {0, blocksOf(12, 4)}, {1, blocksOf(0, 4)},
                {1, blocksOf(4, 4)}, {1, blocksOf(8, 4)}, {1, blocksOf(12, 4)}},
            {{0, 1, 1, 0}, {1, 0, 0, 1}}, true},
    };
    for (const Case& c : cases) {
        motion_test::Fixture f(2, 2);
        // Macroblock 0 of a slice starting at 0 has no neighbours, so nothing outside the
        // macroblock influences the result.
        f.enter(0, 0);
        AvcSliceState* s = f.state.get();
        s->task.sliceType = uint8_t(c.sliceType);
        s->task.pps.num_ref_idx_l0_default_active = uint8_t(c.refs0);
        s->task.pps.num_ref_idx_l1_default_active = uint8_t(c.refs1);
        // Switched on in each case, so that transform8x8Allowed depends on the partitioning alone.
        s->task.pps.transform_8x8_mode_flag = 1;
        s->task.direct8x8Inference = c.direct8x8Inference;
        s->task.directSpatialMvPred = 1;
        avcPrepareInterSlice(s);

        BitWriter w;
        for (int t : c.subTypes) w.ue(uint64_t(t));
        for (auto [range, value] : c.refIdx) {
            // te(v) with range 1 is a single inverted bit: index 0 is written as 1 and index 1 as
            // 0. Larger ranges are plain ue(v).
            if (range == 1) w.bit(1 - unsigned(value));
            else w.ue(uint64_t(value));
        }
        std::vector<std::pair<int, int>> mvds;
        for (size_t i = 0; i < c.partitions.size(); ++i) {
            // Partition 0 gets (3, -2), partition 1 (10, -7), partition 2 (17, -12). No two
            // partitions share a pair, so a swapped order shows, and the negative y shows whether
            // the magnitude is stored.
            const int x = 3 + 7 * int(i), y = -(2 + 5 * int(i));
            mvds.emplace_back(x, y);
            w.se(x);
            w.se(y);
        }
        // A sentinel: a decoder that stops early or late starts reading 37 at the wrong bit.
        w.ue(37);  // what follows the macroblock's prediction
        Reader r(w);
        // The decoder advances this copy, so the final position check reads from the task and not
        // from r.
        s->task.bits = r.bits;
        decodeInterPrediction(s, c.mbType, false);

        const AvcMacroblock& mb = *s->currMb;
        for (int list = 0; list < 2; ++list) {
            // Blocks that no partition of this list covers, unused or direct, keep zero.
            int want[16][2] = {};
            for (size_t i = 0; i < c.partitions.size(); ++i) {
                if (c.partitions[i].list != list) continue;
                for (int b : c.partitions[i].blocks) {
                    want[b][0] = std::abs(mvds[i].first);
                    want[b][1] = std::abs(mvds[i].second);
                }
            }
            for (int b = 0; b < 16; ++b) {
                EXPECT_EQ(mb.absMvd[list][b][0], want[b][0]) << c.name << " list " << list << " block " << b;
                EXPECT_EQ(mb.absMvd[list][b][1], want[b][1]) << c.name << " list " << list << " block " << b;
            }
            for (int q = 0; q < 4; ++q) {
                EXPECT_EQ(mb.refIdx[list][q], c.wantRefIdx[list][q]) << c.name << " list " << list << " 8x8 block " << q;
                // The fixture numbers its slots differently per list: index 1 is slot 1 in list 0
                // but slot 8 in list 1, so a lookup in the wrong list fails.
                const int wantSlot = c.wantRefIdx[list][q] < 0 ? -1 : s->task.refPicList[list][c.wantRefIdx[list][q]];
                EXPECT_EQ(mb.refSlot[list][q], wantSlot) << c.name << " list " << list << " 8x8 block " << q;
            }
        }
        EXPECT_EQ(s->transform8x8Allowed != 0, c.wantTransform8x8) << c.name;
        EXPECT_EQ(mb.isInter, 1) << c.name;
        EXPECT_EQ(readUe(&s->task.bits, 1000), 37u) << c.name << ": the macroblock read exactly its own bits";
    }
}

}  // namespace
