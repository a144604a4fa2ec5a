#pragma once
// Motion compensation of the partitions of the current macroblock (H.264
// clause 8.4.2): the reference picture of a partition from its record's
// `refSlot`, its vector from `mv`, luma and both chroma planes predicted
// straight into the picture being decoded, weighted as the slice asks
// (default, explicit or implicit, 8.4.2.3).
//
// A block argument is the partition's first 4x4 block (luma4x4BlkIdx) plus
// 16 for list 1. The first prediction of a block is written as it is (or
// with its single-list weight); the list-1 prediction of a block that uses
// both lists combines with the list-0 samples already in place, so list 0 of
// every block is compensated before its list 1.

#include "mvc/avc_direct.h"
#include "mvc/avc_records.h"

// 16x16 and 16x8 partitions (also P_Skip and uniform direct); height 16 or 8.
void compensate16xN(AvcSliceState* s, int block, int height);
// 8x16 partitions.
void compensate8x16(AvcSliceState* s, int block);
// Any width x height rectangle of 4x4 blocks aligned in the macroblock
// (width and height 16, 8 or 4): sub-macroblock partitions and the merged
// rectangles of direct prediction.
void compensateBlock(AvcSliceState* s, int block, int width, int height);

// The rectangles of a direct prediction, in their order.
void avcCompensatePlan(AvcSliceState* s, const AvcMotionPlan* plan);

// `implicitWeights` of a B slice (8.4.2.3.1): per list-0 and list-1 index,
// the list-1 weight w1 plus 64; 96 (32 / 32) where either picture is a
// long-term reference, both have the same POC or the scaled distance falls
// outside -64..128. POC distances come from the slice's `diffPocs`.
void avcPrepareImplicitWeights(AvcSliceState* s);
