#pragma once
// Scaling of coefficient levels, the inverse transforms and the addition of
// the residual to the prediction already in the picture (H.264 clauses 8.5.9
// to 8.5.13), for 8-bit samples.
//
// Coefficient blocks and scaling lists are column-major: the entry of row r,
// column c of a 4x4 block is at c * 4 + r, of an 8x8 block at c * 8 + r. A
// scaling list (weightScale) is indexed like the coefficients it scales.
// Every operation clears the coefficients it read, so the entropy decoders
// never clear the buffer themselves.
//
// Levels are outside data: on a corrupt stream they can be anything. The
// arithmetic wraps in 32 bits (4x4 and the DC transforms) or 16 bits (8x8)
// instead of overflowing, so a broken block gives some picture, never
// undefined behaviour; for conforming streams the results equal the clauses.

#include <array>
#include <cstddef>
#include <cstdint>

// LevelScale4x4(qP % 6, i, j) = normAdjust4x4 * weightScale, per position.
void avcLevelScale4x4(const uint8_t weightScale[16], int qp, int32_t levelScale[16]);
// LevelScale8x8(qP % 6, i, j) = normAdjust8x8 * weightScale, per position.
void avcLevelScale8x8(const uint8_t weightScale[64], int qp, int32_t levelScale[64]);

// normAdjust4x4 and normAdjust8x8 (8.5.9) per qP % 6 at each column-major
// position.
extern const std::array<std::array<uint8_t, 16>, 6> avcNormAdjust4x4Table;
extern const std::array<std::array<uint8_t, 64>, 6> avcNormAdjust8x8Table;

// Scales coeffs[0..15] with qP (0..51) and the list, replaces position 0 by
// *dc when dc is given (Intra16x16 AC and chroma AC blocks, whose DC went
// through its own transform), runs the inverse 4x4 transform and adds the
// residual to the 4x4 prediction at dst. Clears coeffs[0..15].
void avcReconstruct4x4(uint8_t* dst, ptrdiff_t stride, int32_t coeffs[16], const uint8_t weightScale[16],
    int qp, const int32_t* dc);

// The same for an 8x8 block: coeffs[0..63] scaled, inverse 8x8 transform,
// added to the 8x8 prediction at dst. Clears coeffs[0..63].
void avcReconstruct8x8(uint8_t* dst, ptrdiff_t stride, int32_t coeffs[64], const uint8_t weightScale[64],
    int qp);

// Intra16x16 luma DC (8.5.10): the 16 DC levels in coeffs[0..15] (a 4x4
// matrix, column-major) through the Hadamard transform and the DC scaling
// with the Intra list of the plane. dcValues[i] receives the DC of luma
// block i (luma4x4BlkIdx order). Clears coeffs[0..15].
void avcLumaDcTransform(int32_t coeffs[16], const uint8_t weightScale[16], int qp, int32_t dcValues[16]);

// Chroma DC for 4:2:0 (8.5.11): Cb and Cr DC levels interleaved in
// coeffs[0..7] (Cb c0, Cr c0, Cb c2, Cr c2, Cb c1, Cr c1, Cb c3, Cr c3 with
// c = [c0 c1; c2 c3]), each plane with its own qP and list. dcValues[0..3]
// receive the DC of Cb blocks 0..3, dcValues[4..7] those of Cr. Clears
// coeffs[0..7].
void avcChromaDcTransform(int32_t coeffs[8], const uint8_t weightScaleCb[16], const uint8_t weightScaleCr[16],
    int qpCb, int qpCr, int32_t dcValues[8]);

// A block whose only coefficient is its (already scaled) DC: adds the flat
// residual (dc + 32) >> 6 to the 4x4 prediction at dst with clipping.
void avcAddDc4x4(uint8_t* dst, ptrdiff_t stride, int32_t dc);

// The DC-only residuals of a whole Intra16x16 macroblock without luma AC:
// block i of the 16x16 area at dst gets dcValues[i] as avcAddDc4x4 does.
void avcAddLumaDcOnly(uint8_t* dst, ptrdiff_t stride, const int32_t dcValues[16]);

// The DC-only residuals of both chroma blocks without chroma AC: Cb block i
// gets dcValues[i], Cr block i dcValues[4 + i].
void avcAddChromaDcOnly(uint8_t* cb, uint8_t* cr, ptrdiff_t stride, const int32_t dcValues[8]);
