/*
 * Turns the inter macroblocks of P and B slices into motion data and predicted samples.
 * avcPrepareInterSlice must run before a slice's macroblocks, because it sets up the reference
 * limits and, for B slices, the direct tables. Each macroblock then enters through
 * decodeSkippedMacroblock or decodeInterPrediction, and both reset the motion fields of currMb
 * first. Coded partitions go through codedPartition, which reads, stores and compensates one
 * vector at a time, while direct blocks are planned together and compensated from the plan. All
 * state passes through AvcSliceState.
 */
#include "mvc/avc_mb_inter.h"

#include "mvc/avc_cabac_syntax.h"
#include "mvc/avc_cavlc_mb.h"
#include "mvc/avc_compensate.h"
#include "mvc/avc_direct.h"
#include "mvc/avc_mvpred.h"

#include <cstring>

namespace {

constexpr int listL0 = 1, listL1 = 2, listBi = 3;

// Partition shapes of the macroblock types with one or two partitions.
enum Shape : uint8_t { shape16x16, shape16x8, shape8x16 };

struct MbTypeInfo {
    Shape shape;
    uint8_t lists[2];  // per partition: bit 0 list 0, bit 1 list 1
};

// Table 7-13 (P 0..2) and Table 7-14 (B 1..21).
constexpr MbTypeInfo pTypes[3] = {
    {shape16x16, {listL0, 0}}, {shape16x8, {listL0, listL0}}, {shape8x16, {listL0, listL0}}};
// Indexed directly by mb_type. From 4 on, even types are 16x8 and odd types 8x16: type 12 is 16x8
// with list 0 above and both lists below.
constexpr MbTypeInfo bTypes[22] = {
    {shape16x16, {0, 0}},  // B_Direct_16x16, not used here
    {shape16x16, {listL0, 0}}, {shape16x16, {listL1, 0}}, {shape16x16, {listBi, 0}},
    {shape16x8, {listL0, listL0}}, {shape8x16, {listL0, listL0}},
    {shape16x8, {listL1, listL1}}, {shape8x16, {listL1, listL1}},
    {shape16x8, {listL0, listL1}}, {shape8x16, {listL0, listL1}},
    {shape16x8, {listL1, listL0}}, {shape8x16, {listL1, listL0}},
    {shape16x8, {listL0, listBi}}, {shape8x16, {listL0, listBi}},
    {shape16x8, {listL1, listBi}}, {shape8x16, {listL1, listBi}},
    {shape16x8, {listBi, listL0}}, {shape8x16, {listBi, listL0}},
    {shape16x8, {listBi, listL1}}, {shape8x16, {listBi, listL1}},
    {shape16x8, {listBi, listBi}}, {shape8x16, {listBi, listBi}},
};

struct SubMbTypeInfo {
    uint8_t lists;  // 0 for B_Direct_8x8
    uint8_t width, height;
};

// Table 7-17 (P) and Table 7-18 (B).
constexpr SubMbTypeInfo pSubTypes[4] = {{listL0, 8, 8}, {listL0, 8, 4}, {listL0, 4, 8}, {listL0, 4, 4}};
constexpr SubMbTypeInfo bSubTypes[13] = {
    {0, 8, 8}, {listL0, 8, 8}, {listL1, 8, 8}, {listBi, 8, 8},
    {listL0, 8, 4}, {listL0, 4, 8}, {listL1, 8, 4}, {listL1, 4, 8},
    {listBi, 8, 4}, {listBi, 4, 8}, {listL0, 4, 4}, {listL1, 4, 4}, {listBi, 4, 4},
};

// The motion fields of the record before its motion is derived: no list
// used, zero vectors and |mvd|, so neighbours and the CABAC contexts read
// an unused list as the standard's "not available" values.
void resetInterRecord(AvcSliceState* s)
{
    AvcMacroblock* mb = s->currMb;
    mb->isInter = 1;
    // 2 is the DC mode, the value avcIntraPredMode expects from a neighbour not coded in an NxN
    // mode.
    std::memset(mb->intraModes, 2, sizeof mb->intraModes);
    std::memset(mb->absMvd, 0, sizeof mb->absMvd);
    std::memset(mb->mv, 0, sizeof mb->mv);
    std::memset(mb->refIdx, -1, sizeof mb->refIdx);
    std::memset(mb->refSlot, -1, sizeof mb->refSlot);
    mb->motionMergeMap = 0;
}

// Bits 0..3 of the mask ask for the list 0 index of each 8x8 block, bits 4..7 for list 1.
void readRefIdxes(AvcSliceState* s, unsigned mask, bool cabac)
{
    if (cabac) {
        parseRefIdx(s, mask);
    } else {
        readRefIdx(s, mask);
    }
}

// The CABAC context depends on the neighbours' stored |mvd|, so earlier partitions must be stored
// before this is called. The CABAC result is clamped to the 16-bit range.
int readMvd(AvcSliceState* s, int list, int block, int component, bool cabac)
{
    if (!cabac) return readMvdCavlc(&s->task.bits);
    const int mvd = parseMvdComponent(s, component, mvdAbsSum(s, list, block, component));
    return mvd < -32768 ? -32768 : mvd > 32767 ? 32767 : mvd;
}

// mvd of one partition, its vector from the prediction, its storage and its
// compensation.
void codedPartition(AvcSliceState* s, int list, int block, int width, int height, bool cabac)
{
    // Separate statements keep the stream order, x before y; as call arguments their evaluation
    // order would be unspecified.
    const int mvdX = readMvd(s, list, block, 0, cabac);
    const int mvdY = readMvd(s, list, block, 1, cabac);
    // Store the |mvd| of this partition before the next partition's context
    // reads it: avcStorePartitionMotion writes absMvd with the vector.
    avcStorePartitionMotion(s, list, block, width, height, s->currMb->refIdx[list][block >> 2], mvdX, mvdY);
    // Blocks 0..15 belong to list 0 and 16..31 to list 1, so block 4 of list 1 is 20.
    const int coded = block + 16 * list;
    if (width == 16) {
        compensate16xN(s, coded, height);
    } else if (height == 16) {
        compensate8x16(s, coded);
    } else {
        compensateBlock(s, coded, width, height);
    }
}

void decodePartitions(AvcSliceState* s, const MbTypeInfo& type, bool cabac)
{
    // First 4x4 block of each partition, counted four per 8x8 block: 8 starts the lower half, 4
    // the right half.
    static constexpr uint8_t firstBlocks[3][2] = {{0, 0}, {0, 8}, {0, 4}};
    static constexpr uint8_t sizes[3][2] = {{16, 16}, {16, 8}, {8, 16}};
    const int count = type.shape == shape16x16 ? 1 : 2;
    // One index is read per partition and list, at the partition's first 8x8 block. B type 12 sets
    // bit 0 for the upper half and bits 2 and 6 for the lower, giving 0x45.
    unsigned mask = 0;
    for (int p = 0; p < count; ++p) {
        const int q = firstBlocks[type.shape][p] >> 2;
        if (type.lists[p] & listL0) mask |= 1u << q;
        if (type.lists[p] & listL1) mask |= 16u << q;
    }
    readRefIdxes(s, mask, cabac);
    s->transform8x8Allowed = s->task.pps.transform_8x8_mode_flag;
    // The stream holds all list 0 vector differences before those of list 1, so the list is the
    // outer loop.
    for (int list = 0; list < 2; ++list) {
        for (int p = 0; p < count; ++p) {
            if (type.lists[p] & (1 << list))
                codedPartition(s, list, firstBlocks[type.shape][p], sizes[type.shape][0], sizes[type.shape][1], cabac);
        }
    }
}

void decodeSubMacroblocks(AvcSliceState* s, bool bSlice, bool refIdxZero, bool cabac)
{
    AvcSliceTask& t = s->task;
    SubMbTypeInfo sub[4];
    for (int b = 0; b < 4; ++b) {
        const int type = cabac ? (bSlice ? parseSubMbTypeB(s) : parseSubMbTypeP(s))
                               : readSubMbTypeCavlc(&t.bits, t.sliceType);
        sub[b] = bSlice ? bSubTypes[type] : pSubTypes[type];
    }
    bool small = false;
    int directMask = 0;
    unsigned mask = 0x100;
    for (int b = 0; b < 4; ++b) {
        if (!sub[b].lists) {
            // Four bits per 8x8 block, once in each 16-bit half for the two lists: block 1 gives
            // 0x00f000f0.
            directMask |= 0x000f000f << (4 * b);
            // Without 8x8 inference direct motion can differ between 4x4 blocks, which rules out
            // the 8x8 transform.
            small |= !t.direct8x8Inference;
            continue;
        }
        small |= sub[b].width != 8 || sub[b].height != 8;
        // Set only for P type 4, whose indices are not in the stream, so no mask bit is set.
        if (refIdxZero) {
            s->currMb->refIdx[0][b] = 0;
            continue;
        }
        if (sub[b].lists & listL0) mask |= 1u << b;
        if (sub[b].lists & listL1) mask |= 16u << b;
    }
    s->transform8x8Allowed = t.pps.transform_8x8_mode_flag && !small;
    // Direct motion comes before the coded vectors, whose prediction may use direct blocks as
    // neighbours.
    if (directMask) {
        AvcMotionPlan plan;
        predictInterMacroblock(s, directMask, &plan);
        avcCompensatePlan(s, &plan);
    }
    readRefIdxes(s, mask, cabac);
    for (int list = 0; list < 2; ++list) {
        for (int b = 0; b < 4; ++b) {
            if (!(sub[b].lists & (1 << list))) continue;
            const int w = sub[b].width, h = sub[b].height;
            // Sub-partitions in raster order inside the 8x8 block.
            for (int y = 0; y < 8; y += h) {
                // For 4x4 parts this gives offsets 0, 1, 2, 3; 8x4 gives 0 and 2, 4x8 gives 0 and
                // 1.
                for (int x = 0; x < 8; x += w) codedPartition(s, list, 4 * b + (y >> 1) + (x >> 2), w, h, cabac);
            }
        }
    }
}

void decodeDirect16x16(AvcSliceState* s)
{
    AvcMotionPlan plan;
    // -1 sets all 32 bits: every 4x4 block in both lists.
    predictInterMacroblock(s, -1, &plan);
    avcCompensatePlan(s, &plan);
}

}  // namespace

void avcPrepareInterSlice(AvcSliceState* s)
{
    const AvcSliceTask& t = s->task;
    const int count0 = t.pps.num_ref_idx_l0_default_active, count1 = t.pps.num_ref_idx_l1_default_active;
    const bool bSlice = t.sliceType == 1;
    s->maxRefIdx[0] = static_cast<int8_t>((count0 > 32 ? 32 : count0) - 1);
    s->maxRefIdx[1] = static_cast<int8_t>(bSlice ? (count1 > 32 ? 32 : count1) - 1 : -1);
    // A list with a single reference has no index in the stream. The nibbles match the mask of
    // readRefIdxes.
    s->refIdxPresent = static_cast<uint8_t>((count0 > 1 ? 0x0f : 0) | (bSlice && count1 > 1 ? 0xf0 : 0));
    if (!bSlice) return;
    avcPrepareDirectTables(s);
    if (t.pps.weighted_bipred_idc == 2) avcPrepareImplicitWeights(s);
}

void decodeSkippedMacroblock(AvcSliceState* s)
{
    resetInterRecord(s);
    AvcMacroblock* mb = s->currMb;
    // A skipped macroblock carries no mb_qp_delta, so it counts as zero for the next one's CABAC
    // context.
    s->prevQpDeltaNonZero = 0;
    mb->ctxContrib[1] = 1;
    if (s->task.sliceType == 1) {
        mb->ctxContrib[3] = 1;
        decodeDirect16x16(s);
        return;
    }
    predictPSkip(s);
    compensate16xN(s, 0, 16);
}

// mbType counts within the slice type's own table. In P slices negative values act as 16x16 and 3
// or more means sub-macroblocks; in B slices 0 or less is direct and 22 or more means
// sub-macroblocks.
void decodeInterPrediction(AvcSliceState* s, int mbType, bool cabac)
{
    resetInterRecord(s);
    const bool bSlice = s->task.sliceType == 1;
    if (!bSlice) {
        if (mbType >= 3) {
            decodeSubMacroblocks(s, false, mbType == 4, cabac);
        } else {
            decodePartitions(s, pTypes[mbType < 0 ? 0 : mbType], cabac);
        }
        return;
    }
    if (mbType <= 0) {
        s->currMb->ctxContrib[3] = 1;
        s->transform8x8Allowed = s->task.pps.transform_8x8_mode_flag && s->task.direct8x8Inference;
        decodeDirect16x16(s);
    } else if (mbType >= 22) {
        decodeSubMacroblocks(s, true, false, cabac);
    } else {
        decodePartitions(s, bTypes[mbType], cabac);
    }
}
