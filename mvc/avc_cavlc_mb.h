#pragma once
// The CAVLC forms of the macroblock-layer syntax elements (H.264 clause
// 7.3.5 with the Exp-Golomb mappings of clause 9.1): mb_type, sub_mb_type,
// mb_skip_run, ref_idx te(v), mvd se(v), coded_block_pattern me(v) through
// Table 9-4, mb_qp_delta, and the prediction mode elements. Every value is
// clamped to its range, so corrupt data gives wrong values, never wrong
// indices.

#include "mvc/avc_bitreader.h"
#include "mvc/avc_records.h"

#include <cstdint>

// Table 9-4 for ChromaArrayType 1: codeNum -> coded_block_pattern of intra
// (Intra_4x4 / Intra_8x8) and inter macroblocks.
extern const uint8_t avcCbpIntra[48];
extern const uint8_t avcCbpInter[48];

// mb_type: I slices 0..25 (a larger value reads as I_PCM), P 0..30, B 0..48.
inline int readMbTypeCavlc(AvcBitReader* r, int sliceType)
{
    return static_cast<int>(readUe(r, sliceType == 2 ? 25 : (sliceType == 0 ? 30 : 48)));
}
inline int readSubMbTypeCavlc(AvcBitReader* r, int sliceType)
{
    return static_cast<int>(readUe(r, sliceType == 0 ? 3 : 12));
}
inline int readMbSkipRun(AvcBitReader* r) { return static_cast<int>(readUe(r, 139264)); }
inline int readMvdCavlc(AvcBitReader* r) { return readSe(r, -32768, 32767); }
inline int readMbQpDeltaCavlc(AvcBitReader* r) { return readSe(r, -26, 25); }

// coded_block_pattern me(v): luma in bits 0..3, chroma in bits 4..5.
inline int readCodedBlockPatternCavlc(AvcBitReader* r, bool intra)
{
    const uint32_t code = readUe(r, 47);
    return intra ? avcCbpIntra[code] : avcCbpInter[code];
}

// The luma bits of a coded_block_pattern in the `cabacBits` layout (8x8
// blocks 0, 1, 2, 3 at bits 5, 3, 2, 7).
inline uint32_t avcCbpLumaBits(int cbp)
{
    return static_cast<uint32_t>(((cbp & 1) << 5) | ((cbp & 2) << 2) | (cbp & 4) | ((cbp & 8) << 4));
}

// Intra4x4 / Intra8x8 mode from prev_intra_pred_mode_flag and
// rem_intra_pred_mode, given the predicted mode.
inline int readIntraPredModeCavlc(AvcBitReader* r, int predicted)
{
    if (readBit(r)) return predicted;
    const int rem = static_cast<int>(readU3(r));
    return rem < predicted ? rem : rem + 1;
}

inline int readIntraChromaPredModeCavlc(AvcBitReader* r) { return static_cast<int>(readUe(r, 3)); }

// ref_idx of the quadrants in `mask` (bits 0..3 list 0, 4..7 list 1, bit 8
// for B_8x8): set to 0, read with te(v) for the quadrants that
// `refIdxPresent` holds (range `maxRefIdx` of the list), spread over
// quadrants the partition shape covers, and their reference slots stored
// from `refPicList`.
void readRefIdx(AvcSliceState* s, unsigned mask);
