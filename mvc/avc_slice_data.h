#pragma once
// The slice data of a slice task: the macroblock loops of both entropy
// modes, the per-macroblock frame they share (claiming, neighbour records,
// record set-up, the deblocking that trails one row behind, advancing), the
// intra macroblocks and the residual of every block category.
//
// Everything works on the slice state of the thread decoding the slice and
// on the records and samples of that slice's macroblocks (plus, through the
// deblocking schedule, the final samples of earlier ones).

#include "mvc/avc_records.h"

// The loops: from `mbAddr` until the slice ends, the picture's last row is
// done or a macroblock is already claimed; `mbAddr` is left at the first
// macroblock not finished. decodeSliceCabac returns 1 when it stopped at an
// end_of_slice_flag of 1 (the engine's bits are then back in the reader).
int decodeSliceCabac(AvcSliceState* s);
void decodeSliceCavlc(AvcSliceState* s);

// Claims the macroblock at `mbAddr` (false: another slice decoded it for
// this picture), resolves its neighbours and prepares its record.
bool beginMacroblock(AvcSliceState* s);
// The neighbour records and `neighbourFlags` of the current macroblock
// within its slice; returns the macroblock-level missing bits.
unsigned resolveNeighbours(AvcSliceState* s);
// After a macroblock: the lagging deblocking and the step to the next one;
// false once the picture's last row is done.
bool endMacroblock(AvcSliceState* s);
// The macroblock-level missing-neighbour bits (bit 0 A, 1 B, 2 C, 3 D) of
// the current macroblock, from its `neighbourFlags` row.
inline unsigned currentMissing(const AvcSliceState* s)
{
    return (s->neighbourFlags[0] & 0xbu) | (s->neighbourFlags[5] & 4u);
}
// Points the state at macroblock `addr` of the slice's picture.
void moveToMacroblock(AvcSliceState* s, int addr);

// Filters the macroblock the state points at (nothing when its
// `deblockEdges` is 0, which it becomes afterwards).
void deblockMacroblock(AvcSliceState* s);
// Filters macroblocks first..last of the picture in order, restoring the
// state's position afterwards.
void deblockRange(AvcSliceState* s, int first, int last);

// The record of an intra macroblock before its syntax: not inter, no motion.
void setIntraRecord(AvcSliceState* s);
// An inter macroblock of mb_type `type` (P 0..4, B 0..22): its prediction
// and then its residual.
void decodeInterMacroblock(AvcSliceState* s, int type, bool cabac);
// QPY after mb_qp_delta, into the slice state and the record.
void applyQpDelta(AvcSliceState* s, int delta);
// The samples of an I_PCM macroblock from the bit reader (byte-aligned) and
// its record.
void readPcmSamples(AvcSliceState* s);

// CABAC: an intra macroblock of intra type `type` (0 I_NxN, 1..24
// Intra16x16, 25 I_PCM; mb_type already read) with prediction and residual.
void parseIntraMacroblock(AvcSliceState* s, int type);
// CABAC: coded_block_pattern, transform_size_8x8_flag (when
// `transform8x8Allowed`), mb_qp_delta and the residual of an inter
// macroblock whose prediction is in the picture.
void parseCbpAndResidual(AvcSliceState* s);

// CAVLC: the intra macroblock from mb_type on (0 I_NxN, 1..24 Intra16x16,
// 25 I_PCM).
void parseIntraMbCavlc(AvcSliceState* s, int type);
// CAVLC: coded_block_pattern, transform_size_8x8_flag and the residual of
// an inter macroblock.
void parseInterTailCavlc(AvcSliceState* s);

// The residual of a macroblock that is not Intra16x16, for coded_block_pattern
// `cbp` (luma bits 0..3, chroma in 4..5), with Intra_NxN prediction
// interleaved for an intra macroblock.
void parseResidualCabac(AvcSliceState* s, int cbp, int transform8x8);
void parseResidualCavlc(AvcSliceState* s, int cbp, int transform8x8);
// Intra16x16: mb_qp_delta, luma DC and AC (AC when `lumaCoded`), chroma.
void parseIntra16x16ResidualCabac(AvcSliceState* s, bool lumaCoded, int chroma);
void parseIntra16x16ResidualCavlc(AvcSliceState* s, bool lumaCoded, int chroma);

// Parses block `block` of the current macroblock into `coeffs` (a 4x4
// block 0..23, or 8x8 block 0..3); returns its coefficient count.
using AvcBlockParser = int (*)(AvcSliceState* s, int block);
// The luma blocks of a macroblock that is not Intra16x16, each parsed and
// reconstructed in turn, with Intra_NxN prediction before each block.
void reconstructLuma(AvcSliceState* s, int cbp, int transform8x8, AvcBlockParser parse4x4, AvcBlockParser parse8x8);
// With the Intra16x16 DC levels in `coeffs`: the DC transform, then the AC
// blocks (when luma is coded) or the DC-only residual.
void reconstructIntra16x16(AvcSliceState* s, bool lumaCoded, AvcBlockParser parseAc);
// With the chroma DC levels in `coeffs`: the DC transform, then the AC
// blocks (chroma pattern 2) or the DC-only residual.
void reconstructChroma(AvcSliceState* s, int chroma, AvcBlockParser parseAc);

// A failed slice: the n macroblocks it delivered from firstMbInSlice on are
// blended or predicted again with weights that grow towards the failure.
void concealSlice(AvcSliceState* s, int n, bool cabac);
// The weight (1/128 percent, 0..12800) of the i-th of n concealed
// macroblocks.
int concealWeightCabac(int i, int n);
int concealWeightCavlc(int i, int n);

// Scaling list of a 4x4 block of plane 0 Y, 1 Cb, 2 Cr, and of an 8x8 luma
// block, for the current macroblock's prediction kind.
inline const uint8_t* scalingList4x4(const AvcSliceState* s, int plane)
{
    return s->task.pps.scalingLists4x4[plane + (s->currMb->isInter ? 3 : 0)];
}
inline const uint8_t* scalingList8x8(const AvcSliceState* s)
{
    return s->task.pps.scalingLists8x8[s->currMb->isInter ? 1 : 0];
}
// Top-left luma sample of 4x4 block `blk` (luma4x4BlkIdx) and of chroma
// 4x4 block k (0..3) of the current macroblock.
inline uint8_t* lumaBlockPtr(const AvcSliceState* s, int blk)
{
    const int x = (blk & 1) + ((blk >> 2) & 1) * 2;
    const int y = ((blk >> 1) & 1) + ((blk >> 3) & 1) * 2;
    return s->lumaPtr + 4 * (y * s->task.strideY + x);
}
inline uint8_t* chromaBlockPtr(const AvcSliceState* s, int plane, int k)
{
    return (plane ? s->crPtr : s->cbPtr) + 4 * ((k >> 1) * s->task.strideC + (k & 1));
}
// The packed QP bytes of the slice state: QPY, QP'Cb, QP'Cr.
inline int qpOfPlane(const AvcSliceState* s, int plane) { return static_cast<int>((s->task.qp >> (8 * plane)) & 0xff); }
// The 4x4 block on the diagonal of 8x8 block b whose neighbour flags are
// those of the 8x8 block.
inline constexpr int kDiagonalBlock[4] = {0, 5, 10, 15};
// Intra_4x4 / Intra_8x8 mode predicted for block `blk` from its left and
// upper blocks (clause 8.3.1.1; a negative minimum means DC).
int predictedIntraMode(const AvcSliceState* s, int blk);
// Predicts the chroma of the macroblock with intra_chroma_pred_mode `mode`.
void predictChromaMacroblock(AvcSliceState* s, int mode);
