#pragma once
// CAVLC residual blocks (H.264 clauses 9.2.1 to 9.2.4): coeff_token with the
// nC prediction from neighbouring blocks, trailing-one signs, levels with
// their escape codes, total_zeros and run_before; the levels are written
// straight into the column-major coefficient block through a scan table.
//
// Corrupt data never leaves the block: TotalCoeff is bounded by the block's
// coefficient count (16, 15 or 4), TrailingOnes by TotalCoeff, total_zeros
// by the positions left, and every run by the zeros left, so each level
// lands inside scan positions startIdx..endIdx.

#include "mvc/avc_bitreader.h"
#include "mvc/avc_block_neighbours.h"
#include "mvc/avc_records.h"

#include <cstdint>

// Chroma DC positions of Cb and Cr in the interleaved layout of
// avcChromaDcTransform.
inline constexpr uint8_t avcChromaDcScanCb[4] = {0, 4, 2, 6};
inline constexpr uint8_t avcChromaDcScanCr[4] = {1, 5, 3, 7};

// coeff_token for nC (-1 for chroma DC, 0 and above otherwise): returns
// TotalCoeff and stores TrailingOnes.
int avcReadCoeffToken(AvcBitReader* r, int nC, int* trailingOnes);

// The rest of a block after its coeff_token: levels into
// coeffs[scan[startIdx..endIdx]]. totalCoeff (1..) and trailingOnes are
// bounded to the block here as well.
void avcReadLevelsAndRuns(AvcBitReader* r, int startIdx, int endIdx, int trailingOnes, int totalCoeff,
    const uint8_t* scan, int32_t* coeffs);

// A whole residual block; returns TotalCoeff (0 for an empty block),
// bounded to endIdx + 1 - startIdx.
int avcReadResidualBlockCavlc(AvcBitReader* r, int nC, int startIdx, int endIdx, const uint8_t* scan, int32_t* coeffs);

// nC from the neighbours' counts (clause 9.2.1): the rounded mean when both
// are available (bits 0 and 1 of `missing` clear), else their sum (a
// missing neighbour counts 0).
inline int avcPredictNc(int nA, int nB, unsigned missing)
{
    return (missing & 3) == 0 ? (nA + nB + 1) >> 1 : nA + nB;
}

// The total coefficient counts of the left and upper neighbours of a block
// of the current macroblock (0..15 luma in luma4x4BlkIdx order, 16..19 Cb
// and 20..23 Cr AC), read from the `nonZero` counts of the current record
// and of mbA / mbB (unavailableMb holds 0).
void avcNeighbourCounts(const AvcSliceState* s, int block, int* nA, int* nB);

// coeff_token of the block through the slice state: nC from nA and nB,
// TotalCoeff stored in `nonZero`[block], then the levels into `coeffs` at
// `scan` positions startIdx..15. Returns TotalCoeff.
int readCoeffToken(AvcSliceState* s, int startIdx, int block, int nA, int nB);

// The same as avcReadLevelsAndRuns on the slice state's scan and coeffs.
void readLevelsAndRuns(AvcSliceState* s, int startIdx, int endIdx, int trailingOnes, int totalCoeff);

// One chroma DC block (nC -1, four positions) of plane 0 (Cb) or 1 (Cr)
// into the interleaved chroma DC layout of `coeffs`; returns TotalCoeff.
int readChromaDcCavlc(AvcSliceState* s, int plane);
