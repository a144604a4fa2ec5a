#pragma once
// The direct prediction of B slices (H.264 clause 8.4.1.2) for progressive
// frames: B_Skip, B_Direct_16x16 and the B_Direct_8x8 sub-macroblocks of
// B_8x8, spatial (8.4.1.2.2) and temporal (8.4.1.2.3), with the co-located
// block of 8.4.1.2.1 read from the records of `refPicList`[1][0]
// (`colocatedMb`). The derived motion goes into the current record
// (`refIdx`, `refSlot`, `mv`, `motionMergeMap`), where the deblocking filter,
// later macroblocks and later pictures' temporal direct read it.
//
// Equal motion is merged into the largest rectangles that keep motion
// compensation exact; they are handed back as a plan, which the caller
// compensates in order (list 0 of a block always before its list 1).

#include "mvc/avc_records.h"

#include <cstdint>

// One motion-compensated rectangle: its first 4x4 block (luma4x4BlkIdx) plus
// 16 for list 1, and its size in samples (16, 8 or 4 each).
struct AvcMotionRect {
    uint8_t block;
    uint8_t width;
    uint8_t height;
};

struct AvcMotionPlan {
    int count;
    AvcMotionRect rects[32];
};

// The tables of a B slice, made when it starts: `colZeroAllowed`
// (`refPicList`[1][0] is a short-term reference), `refIdxOfSlot` (the
// lowest list-0 index naming each slot, 0 for slots list 0 does not hold)
// and `distScaleFactor` per list-0 index (256 for long-term pictures and
// td = 0). POC distances come from the slice's `diffPocs`.
void avcPrepareDirectTables(AvcSliceState* s);

// Direct prediction of the 4x4 blocks in blockMask: -1 for the whole
// macroblock (B_Skip, B_Direct_16x16); otherwise bit k names block k of list
// 0 and bit 16 + k of list 1, whole 8x8 blocks in both lists (the direct
// sub-macroblocks of a B_8x8, predicted before the others are parsed). The
// caller has cleared motionMergeMap (or the bytes of the direct
// sub-macroblocks); the bits of the merged rectangles are ORed into it.
void predictInterMacroblock(AvcSliceState* s, int blockMask, AvcMotionPlan* plan);
