#pragma once
// Motion vector prediction of H.264 clause 8.4.1.3 for progressive frames:
// the neighbouring partitions A, B and C (D in place of a missing C) of every
// partition shape, the median with the 16x8 / 8x16 shortcuts and the
// single-match rule, the storage of a coded partition's motion in the
// macroblock record, and P_Skip (8.4.1.1). The direct modes of B slices are
// in avc_direct.h.
//
// Everything reads the slice state of the macroblock being decoded: `currMb`,
// the neighbour records `mbA`..`mbD` (unavailableMb where missing) and the
// per-4x4-block `neighbourFlags` (bit 0 A, 1 B, 2 C, 3 D missing, a C that is
// not yet decoded included). Blocks are numbered in luma4x4BlkIdx order;
// partitions are given by their first 4x4 block and their size in samples
// (16x16, 16x8, 8x16, 8x8, 8x4, 4x8, 4x4).

#include "mvc/avc_records.h"

#include <cstdint>

struct AvcBlockMotion;

// motionMergeMap patterns: two bits per 4x4 block k, bit 2k = same motion as
// the block to its right inside the macroblock, bit 2k+1 = as the block
// below it. Sub-macroblock patterns fill byte b of sub-macroblock b.
inline constexpr uint32_t avcMerge16x16 = 0x1b5fbbff;  // also P_Skip, uniform direct, intra
inline constexpr uint32_t avcMerge16x8 = 0x1b5f1b5f;
inline constexpr uint32_t avcMerge8x16 = 0x1b1bbbbb;
inline constexpr uint32_t avcMergeSub8x8 = 0x1b;
inline constexpr uint32_t avcMergeSub8x4 = 0x11;
inline constexpr uint32_t avcMergeSub4x8 = 0x0a;
inline constexpr uint32_t avcMergeSub4x4 = 0x00;

// Position of 4x4 block k inside the macroblock, in 4x4-block units.
inline constexpr int8_t avcBlockColumn[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
inline constexpr int8_t avcBlockRow[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};
// The block at column x, row y (0..3 each).
inline constexpr int avcBlockAt(int x, int y)
{
    return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1);
}

// The bits of `map` that a width x height rectangle (in samples) starting at
// block `block` holds: the right and lower bits of its blocks whose
// neighbour lies inside it.
uint32_t avcMergeBits(int block, int width, int height);

// The predictor mvp (8.4.1.3) of the partition starting at `block` with the
// given size, for reference index refIdx of list `list`. Partitions of the
// current macroblock decoded before this one must already be stored.
void avcPredictMotionVector(const AvcSliceState* s, int list, int block, int width, int height, int refIdx,
    int16_t mvp[2]);

// The reference indices of list `list` of the neighbours A, B and C (D in
// place of a missing C) of the partition starting at `block` of the given
// width; -1 for a missing or intra neighbour or one not using the list.
void avcNeighbourRefIdx(const AvcSliceState* s, int list, int block, int width, int refIdx[3]);

// A coded partition: mv = mvp + mvd (16-bit, wrapping) into each of its 4x4
// blocks, refIdx and its picture slot into the 8x8 blocks it covers, |mvd|
// (saturated to the signed 8-bit range first, so 0..128) into absMvd, and
// the partition's pattern into motionMergeMap (the whole word for 16x16,
// 16x8 and 8x16, the sub-macroblock's byte otherwise).
void avcStorePartitionMotion(AvcSliceState* s, int list, int block, int width, int height, int refIdx, int mvdX,
    int mvdY);

// P_Skip (8.4.1.1): list 0 index 0, its picture `refPicList`[0][0], the
// predicted vector or zero (A or B missing, or one of them with index 0 and a
// zero vector) in all 16 blocks; list 1 unused with zero vectors. The caller
// then predicts the 16x16 block from list 0.
void predictPSkip(AvcSliceState* s);

// The motion of the 16 blocks of a record as the deblocking filter's
// boundary strength reads it, in raster order (block (x, y) at 4y + x):
// reference pictures as slots (-1 for a list the block does not use),
// vectors, intra, and `coded` from the luma nonZero entries (which the
// caller has spread over 8x8 blocks for 8x8 transforms).
void avcRecordBlockMotion(const AvcMacroblock& mb, AvcBlockMotion out[16]);
