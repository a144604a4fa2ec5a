// CAVLC macroblock-layer elements: the coded_block_pattern mapping of Table
// 9-4, clamped exp-Golomb elements, intra modes and ref_idx with te(v) and
// its spreading over the partition shape.

#include "mvc/avc_cavlc_mb.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using avc_test::BitWriter;

namespace {

using Reader = avc_test::WrittenBits;

TEST(AvcCavlcMacroblock, CodedBlockPatternMappingIsTable94)
{
    // Each column is a permutation of 0..47; spot rows of Table 9-4.
    for (const uint8_t* column : {avcCbpIntra, avcCbpInter}) {
        // at() throws on an entry above 47, so an out-of-range value fails the test as surely as a
        // duplicate does. With 48 increments over 48 slots, a count of one everywhere proves the
        // permutation.
        std::vector<int> seen(48, 0);
        for (int i = 0; i < 48; ++i) ++seen.at(column[i]);
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
    }
    // Each row is codeNum, intra value, inter value: codeNum 3 must give 0 for intra and 2 for
    // inter.
    const int rows[][3] = {{0, 47, 0}, {1, 31, 16}, {3, 0, 2}, {12, 39, 47}, {19, 10, 31}, {29, 1, 43},
        {37, 6, 21}, {46, 38, 38}, {47, 41, 41}};
    for (const auto& row : rows) {
        BitWriter w;
        w.ue(static_cast<uint64_t>(row[0]));
        // The same codeNum is written twice because each read consumes one code: the first is read
        // as intra, the second as inter.
        w.ue(static_cast<uint64_t>(row[0]));
        Reader r(w);
        EXPECT_EQ(readCodedBlockPatternCavlc(&r.bits, true), row[1]) << row[0];
        EXPECT_EQ(readCodedBlockPatternCavlc(&r.bits, false), row[2]) << row[0];
    }
    // A codeNum beyond the table is clamped to its last row.
    BitWriter w;
    w.ue(300);
    Reader r(w);
    EXPECT_EQ(readCodedBlockPatternCavlc(&r.bits, true), 41);
    // The bits after the written ones read as ones, so 0xff here shows that the clamped code was
    // still consumed in full.
    EXPECT_EQ(readBits(&r.bits, 8), 0xffu);
    // The four luma bits move to new places: 1 to bit 5, 2 to bit 3, 4 to bit 2 and 8 to bit 7.
    // Together they give 0x20 + 0x08 + 0x04 + 0x80 = 0xac.
    EXPECT_EQ(avcCbpLumaBits(15), 0xacu);
    EXPECT_EQ(avcCbpLumaBits(1), 1u << 5);
    EXPECT_EQ(avcCbpLumaBits(2), 1u << 3);
    EXPECT_EQ(avcCbpLumaBits(4), 1u << 2);
    EXPECT_EQ(avcCbpLumaBits(8), 1u << 7);
}

TEST(AvcCavlcMacroblock, ElementsAreClampedToTheirRanges)
{
    // All elements share one stream, so the reads below must follow the order of these writes. One
    // element read with the wrong length would shift every later value.
    BitWriter w;
    w.ue(40);     // I mb_type above 25: I_PCM
    w.ue(31);     // P mb_type above 30
    w.ue(7);      // P sub_mb_type above 3
    w.se(-30);    // mb_qp_delta below -26
    w.se(25);     // mb_qp_delta at its top
    w.se(-40000); // mvd below -32768
    w.se(1234);
    w.bit(1);     // prev_intra_pred_mode_flag
    w.bit(0);
    // A rem value at or above the predicted mode is raised by one, since the predicted mode itself
    // is coded by the flag: 4 becomes 5, while 1 stays below 2 and is kept.
    w.u(3, 4);    // rem 4 with predicted 2: mode 5
    w.bit(0);
    w.u(3, 1);    // rem 1 with predicted 2: mode 1
    w.ue(9);      // intra_chroma_pred_mode clamped to 3
    Reader r(w);
    EXPECT_EQ(readMbTypeCavlc(&r.bits, 2), 25);
    EXPECT_EQ(readMbTypeCavlc(&r.bits, 0), 30);
    EXPECT_EQ(readSubMbTypeCavlc(&r.bits, 0), 3);
    EXPECT_EQ(readMbQpDeltaCavlc(&r.bits), -26);
    EXPECT_EQ(readMbQpDeltaCavlc(&r.bits), 25);
    EXPECT_EQ(readMvdCavlc(&r.bits), -32768);
    EXPECT_EQ(readMvdCavlc(&r.bits), 1234);
    EXPECT_EQ(readIntraPredModeCavlc(&r.bits, 7), 7);
    EXPECT_EQ(readIntraPredModeCavlc(&r.bits, 2), 5);
    EXPECT_EQ(readIntraPredModeCavlc(&r.bits, 2), 1);
    EXPECT_EQ(readIntraChromaPredModeCavlc(&r.bits), 3);
    EXPECT_EQ(readBits(&r.bits, 8), 0xffu);
}

TEST(AvcCavlcMacroblock, RefIdxReadsPresentQuadrantsAndSpreadsThem)
{
    struct Case {
        const char* name;
        // Both masks use bits 0..3 for the quadrants of list 0 and bits 4..7 for list 1. 0x45 thus
        // selects quadrants 0 and 2 of list 0 and quadrant 2 of list 1. The last case also sets
        // bit 8 and expects no spreading.
        unsigned mask, present;
        int max0, max1;
        std::vector<std::pair<int, int>> codes;  // (te range, value)
        int8_t want[2][4];
    };
    const Case cases[] = {
        {"P 16x16, one reference: nothing read", 0x1, 0x00, 0, -1, {}, {{0, 0, 0, 0}, {-1, -1, -1, -1}}},
        {"P 16x8, two references: inverted bits", 0x5, 0x0f, 1, -1, {{1, 1}, {1, 0}}, {{1, 1, 0, 0}, {-1, -1, -1, -1}}},
        {"P 8x16, four references", 0x3, 0x0f, 3, -1, {{3, 2}, {3, 3}}, {{2, 3, 2, 3}, {-1, -1, -1, -1}}},
        {"P 16x16, index beyond the list clamps", 0x1, 0x0f, 3, -1, {{3, 9}}, {{3, 3, 3, 3}, {-1, -1, -1, -1}}},
        {"B L0_Bi 16x8", 0x45, 0xff, 2, 1, {{2, 1}, {2, 2}, {1, 1}}, {{1, 1, 2, 2}, {-1, -1, 1, 1}}},
        {"B 8x8, quadrants 0 and 3 of list 1", 0x190, 0xf0, 0, 4, {{4, 4}, {4, 1}}, {{-1, -1, -1, -1}, {4, -1, -1, 1}}},
    };
    for (const Case& c : cases) {
        auto s = std::make_unique<AvcSliceState>();
        AvcMacroblock mb{};
        // Value-initialisation leaves zeros, which are valid indices, so the entries are set to
        // -1, the value expected in quadrants that no partition uses.
        for (auto& list : mb.refIdx) std::fill(std::begin(list), std::end(list), int8_t{-1});
        s->currMb = &mb;
        s->refIdxPresent = static_cast<uint8_t>(c.present);
        s->maxRefIdx[0] = static_cast<int8_t>(c.max0);
        s->maxRefIdx[1] = static_cast<int8_t>(c.max1);
        // Each slot encodes its list and index, so index 4 of list 1 gives slot 14 and a lookup in
        // the wrong list shows up.
        for (int list = 0; list < 2; ++list)
            for (int i = 0; i < 32; ++i) s->task.refPicList[list][i] = static_cast<int8_t>(list * 10 + i);
        BitWriter w;
        for (auto [range, value] : c.codes) {
            // With a range of 1, te(v) is a single inverted bit, so value 1 is written as 0.
            // Larger ranges use ue(v).
            if (range == 1) w.bit(1 - value);
            else w.ue(static_cast<uint64_t>(value));
        }
        Reader r(w);
        s->task.bits = r.bits;
        readRefIdx(s.get(), c.mask);
        for (int list = 0; list < 2; ++list) {
            for (int q = 0; q < 4; ++q) {
                EXPECT_EQ(mb.refIdx[list][q], c.want[list][q]) << c.name << " list " << list << " quadrant " << q;
                EXPECT_EQ(mb.refSlot[list][q], c.want[list][q] < 0 ? -1 : list * 10 + c.want[list][q]) << c.name;
            }
        }
        // The position is checked on the slice's own reader, because readRefIdx advances that copy
        // and not r.bits.
        EXPECT_EQ(readBits(&s->task.bits, 8), 0xffu) << c.name;
    }
}

}  // namespace
