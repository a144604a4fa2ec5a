#pragma once
// Intra prediction of 8-bit 4:2:0 pictures (H.264 clauses 8.3.1 to 8.3.4),
// written in place: the block's neighbours are read from the picture around
// dst (the row above, the column to the left, the samples above right and
// above left) and the prediction replaces the block's samples.
//
// `missing` says which neighbours may not be read, with the bits of the
// decoder's neighbour flags: avcMissingLeft, avcMissingTop,
// avcMissingTopRight, avcMissingTopLeft. A mode that needs a missing
// neighbour still gives a defined prediction: the substitutions of the
// clauses (top-right from the last top sample) where they exist, else a DC
// of the edges that are there, else 128. Missing samples are never read.

#include <cstddef>
#include <cstdint>

enum : unsigned {
    avcMissingLeft = 1,
    avcMissingTop = 2,
    avcMissingTopRight = 4,
    avcMissingTopLeft = 8,
};

// Intra_4x4 and Intra_8x8 modes 0..8.
enum AvcIntraNxNMode {
    avcIntraVertical,
    avcIntraHorizontal,
    avcIntraDc,
    avcIntraDiagonalDownLeft,
    avcIntraDiagonalDownRight,
    avcIntraVerticalRight,
    avcIntraHorizontalDown,
    avcIntraVerticalLeft,
    avcIntraHorizontalUp,
};

// Intra_16x16 modes 0..3.
enum AvcIntra16x16Mode { avcIntra16Vertical, avcIntra16Horizontal, avcIntra16Dc, avcIntra16Plane };

// intra_chroma_pred_mode 0..3.
enum AvcChromaMode { avcChromaDc, avcChromaHorizontal, avcChromaVertical, avcChromaPlane };

// Modes outside their range predict as DC.
void avcPredictIntra4x4(uint8_t* dst, ptrdiff_t stride, int mode, unsigned missing);
// Filters the reference samples (8.3.2.2.1) before predicting.
void avcPredictIntra8x8(uint8_t* dst, ptrdiff_t stride, int mode, unsigned missing);
// Uses only the left and top bits of `missing`.
void avcPredictIntra16x16(uint8_t* dst, ptrdiff_t stride, int mode, unsigned missing);
// Predicts the 8x8 Cb block at cb and the Cr block at cr (same stride);
// uses only the left and top bits of `missing`.
void avcPredictChroma(uint8_t* cb, uint8_t* cr, ptrdiff_t stride, int mode, unsigned missing);

// Intra_4x4 / Intra_8x8 mode of a block (8.3.1.1, 8.3.2.1) from the modes of
// its left and top neighbouring blocks (-2 for a block in an unavailable
// macroblock, 2 for a macroblock not coded in an NxN mode), the
// prev_intra_pred_mode_flag and rem_intra_pred_mode.
int avcIntraPredMode(int leftMode, int topMode, int prevFlag, int remMode);
