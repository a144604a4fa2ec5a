#pragma once
// The macroblock-layer syntax elements of CABAC slices (H.264 clauses
// 9.3.2 and 9.3.3.1): binarisations and context indices over the engine of
// avc_cabac.h. Neighbour-dependent increments come from the slice state's
// `ctxIncSums` (A's plus B's `ctxContrib`, prepared per macroblock by
// avcCabacPrepareNeighbours), from the current record's `cabacBits`
// (8x8-block pairs) or as plain values for block-level elements.

#include "mvc/avc_records.h"

#include <cstdint>

// Per macroblock, before its first bin: `ctxIncSums` from A's and B's
// `ctxContrib` (B's counted twice for bytes 6..10) and the neighbour bits of
// the current record's `cabacBits` (A's blocks 1 and 3, B's blocks 2 and 3 of
// each of the three groups), its own bits 0.
void avcCabacPrepareNeighbours(AvcSliceState* s);

// mb_skip_flag of a P (sliceType 0) or B slice.
int parseMbSkipFlag(AvcSliceState* s);
// mb_type of an I slice: 0 I_NxN, 1..24 Intra16x16, 25 I_PCM.
int parseMbTypeI(AvcSliceState* s);
// mb_type of a P slice: 0..3 (P_L0_16x16, 16x8, 8x16, P_8x8), 5 + intra type.
int parseMbTypeP(AvcSliceState* s);
// mb_type of a B slice: 0..22 (Table 7-14), 23 + intra type.
int parseMbTypeB(AvcSliceState* s);
// sub_mb_type of a P (0..3) or B (0..12) slice.
int parseSubMbTypeP(AvcSliceState* s);
int parseSubMbTypeB(AvcSliceState* s);

// ref_idx with ctxIdxInc (A > 0) + 2 * (B > 0) of its first bin; unary,
// at most 32 bins. Not clamped.
int parseRefIdxValue(AvcSliceState* s, int ctxInc);
// The ctxIdxInc of ref_idx for 8x8 block b (0..3) of `list` from the pairs
// of the current record's `cabacBits`.
int refIdxCtxInc(const AvcSliceState* s, int list, int b);
// Records that 8x8 block b of `list` has ref_idx > 0 (for later blocks and
// macroblocks).
void setRefIdxBit(AvcSliceState* s, int list, int b);

// ref_idx of the quadrants in `mask` (bits 0..3 list 0, 4..7 list 1, bit 8
// for B_8x8), list 0 first: read for the quadrants that `refIdxPresent`
// holds, clamped to `maxRefIdx` of the list, 0 for the others; spread over
// the quadrants a 16x16, 16x8 or 8x16 partition covers (with their > 0
// bits); reference slots from `refPicList`.
void parseRefIdx(AvcSliceState* s, unsigned mask);

// One mvd component (0 x, 1 y) from the sum of the neighbours' |mvd|.
int parseMvdComponent(AvcSliceState* s, int component, int absSum);
// The |mvd| sum of the left and upper 4x4 blocks of `block` (luma4x4BlkIdx)
// for `list` and component.
int mvdAbsSum(const AvcSliceState* s, int list, int block, int component);
// |mvd| as stored in `absMvd`: saturated at 127 (128 for -128 and below).
inline uint8_t absMvdByte(int mvd)
{
    const int a = mvd < 0 ? -mvd : mvd;
    return static_cast<uint8_t>(a > 127 ? (mvd <= -128 ? 128 : 127) : a);
}

// mb_qp_delta (-26..25); updates `prevQpDeltaNonZero`.
int parseMbQpDelta(AvcSliceState* s);
// QPY after a delta, wrapped into 0..51.
inline int avcApplyQpDelta(int qp, int delta)
{
    int q = qp + delta;
    if (q < 0) q += 52;
    if (q > 51) q -= 52;
    return q;
}

// Intra4x4 / Intra8x8 mode from prev_intra_pred_mode_flag and
// rem_intra_pred_mode, given the predicted mode.
int parseIntraPredMode(AvcSliceState* s, int predicted);
// intra_chroma_pred_mode 0..3 (ctxIdxInc from `ctxIncSums` byte 5).
int parseIntraChromaPredMode(AvcSliceState* s);

// coded_block_pattern: luma bits 0..3 through the pairs of `cabacBits`,
// chroma 0..2 in bits 4..5. Sets the current record's own luma bits and
// `ctxContrib` bytes 6 and 7.
int parseCodedBlockPattern(AvcSliceState* s);

// transform_size_8x8_flag.
int parseTransformSize8x8Flag(AvcSliceState* s);

// end_of_slice_flag.
int parseEndOfSlice(AvcSliceState* s);

// Residual block categories (Table 9-42 numbering).
enum AvcBlockCat { avcCatLumaDc = 0, avcCatLumaAc = 1, avcCatLuma4x4 = 2, avcCatChromaDc = 3, avcCatChromaAc = 4, avcCatLuma8x8 = 5 };

// coded_block_flag of a block of category `cat` with the neighbours'
// condition flags.
int parseCodedBlockFlag(AvcSliceState* s, int cat, int condA, int condB);

// The condition flags of coded_block_flag for 4x4 block `block` (0..15
// luma in luma4x4BlkIdx order, 16..19 Cb and 20..23 Cr AC): the left and
// upper blocks' non-zero flags; a block in a missing macroblock counts 1
// for an intra macroblock and 0 for an inter one (clause 9.3.3.1.1.9).
void cbfNeighbourFlags(const AvcSliceState* s, int block, int intra, int* condA, int* condB);
// coded_block_flag of a DC block: k 0 Intra16x16 luma DC, 1 Cb DC, 2 Cr DC,
// from `ctxIncSums` byte 8 + k (condTermFlagA + 2 * condTermFlagB). For an
// intra macroblock with a missing neighbour the slice set-up has added that
// neighbour's term (avcCabacIntraMissingTerms).
int parseCodedBlockFlagDc(AvcSliceState* s, int k);
// Adds the DC coded_block_flag terms of missing neighbours of an intra
// macroblock (bit 0 A, bit 1 B of the macroblock-level missing flags).
void avcCabacIntraMissingTerms(AvcSliceState* s, unsigned missing);

// The significance map of a block of `cat` (not 8x8): bit i set for each
// significant scan position i in first..last.
uint64_t parseSignificanceMap4x4(AvcSliceState* s, int cat, int first, int last);
// The same for an 8x8 block (positions 0..63, Table 9-43 increments).
uint64_t parseSignificanceMap8x8(AvcSliceState* s);

// The levels of the significant positions, highest first, into
// coeffs[scan[position]]; returns the number of levels.
int parseLevels(AvcSliceState* s, int cat, uint64_t mask, const uint8_t* scan, int32_t* coeffs);

// A whole residual block of `cat`: coded_block_flag (not for 8x8 blocks),
// significance map and levels. Returns the number of coefficients (0 when
// the block is not coded).
int parseResidualBlockCabac(
    AvcSliceState* s, int cat, int condA, int condB, const uint8_t* scan, int32_t* coeffs);
