#pragma once
// The decoder's hot pixel kernels behind one table of function pointers,
// filled once: the portable versions first, then the versions for wider
// instruction sets override them when the processor has those sets. The
// kernels' callers go through avcDsp(); tests fill tables for each level and
// compare them with the portable one.

#include "mvc/avc_inter.h"

#include <cstddef>
#include <cstdint>

struct AvcDeblockMacroblock;
struct AvcMacroblock;

// Instruction-set levels: the x86-64 baseline, x86-64-v2 (up to SSE4.2 and
// POPCNT) and x86-64-v3 (AVX2, FMA, BMI1/2).
enum AvcCpuLevel { avcCpuBaseline, avcCpuX86_64V2, avcCpuX86_64V3 };

struct AvcDsp {
    // Inverse 4x4 transform of scaled coefficients (column-major), added to
    // the prediction at dst with clipping.
    void (*idct4x4Add)(uint8_t* dst, ptrdiff_t stride, int32_t d[16]);
    // Inverse 8x8 transform of scaled 16-bit coefficients (column-major;
    // the array is used as scratch), added with clipping.
    void (*idct8x8Add)(uint8_t* dst, ptrdiff_t stride, int16_t d[64]);
    // avcReconstruct4x4, avcReconstruct8x8 and avcAddDc4x4
    // (mvc/avc_transform.h).
    void (*reconstruct4x4)(uint8_t* dst, ptrdiff_t stride, int32_t coeffs[16], const uint8_t weightScale[16], int qp,
        const int32_t* dc);
    void (*reconstruct8x8)(uint8_t* dst, ptrdiff_t stride, int32_t coeffs[64], const uint8_t weightScale[64], int qp);
    void (*addDc4x4)(uint8_t* dst, ptrdiff_t stride, int32_t dc);
    // avcAddChromaDcOnly (mvc/avc_transform.h).
    void (*addChromaDcOnly)(uint8_t* cb, uint8_t* cr, ptrdiff_t stride, const int32_t dcValues[8]);
    // avcInterpolateLuma (mvc/avc_inter.h).
    void (*interpolateLuma)(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int xFrac,
        int yFrac, int width, int height, AvcWeight weight);
    // avcInterpolateChroma (mvc/avc_inter.h).
    void (*interpolateChroma)(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int xFrac,
        int yFrac, int width, int height, AvcWeight weight);
    // avcInterpolateChromaPlanes (mvc/avc_inter.h).
    void (*interpolateChromaPlanes)(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
        ptrdiff_t crOffset, int xFrac, int yFrac, int width, int height, AvcWeight cb, AvcWeight cr);
    // avcFilterLumaEdge (mvc/avc_deblock.h).
    void (*filterLumaEdge)(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t bS[4], int indexA,
        int indexB);
    // avcFilterChromaEdge (mvc/avc_deblock.h).
    void (*filterChromaEdge)(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t bS[4], int indexA,
        int indexB);
    // avcDeblockMacroblock (mvc/avc_deblock.h).
    void (*deblockMacroblock)(const AvcDeblockMacroblock& mb);
    // The boundary strengths of an inter macroblock's edges from its record
    // and those of its left and upper neighbours (null where that edge is
    // not filtered), as avcMacroblockStrengths gives them (mvc/avc_deblock.h).
    void (*interStrengths)(const AvcMacroblock& mb, const AvcMacroblock* left, const AvcMacroblock* top, bool cavlc,
        uint8_t strength[2][4][4]);
};

// The level this processor supports.
AvcCpuLevel avcDetectCpuLevel();

// Fills the table with the kernels of `level` (and below).
void avcDspInit(AvcDsp* dsp, AvcCpuLevel level);

// The table for this processor, filled on first use.
const AvcDsp& avcDsp();

// The portable kernels.
void avcIdct4x4AddPlain(uint8_t* dst, ptrdiff_t stride, int32_t d[16]);
void avcIdct8x8AddPlain(uint8_t* dst, ptrdiff_t stride, int16_t d[64]);
void avcReconstruct4x4Plain(uint8_t* dst, ptrdiff_t stride, int32_t coeffs[16], const uint8_t weightScale[16],
    int qp, const int32_t* dc);
void avcReconstruct8x8Plain(uint8_t* dst, ptrdiff_t stride, int32_t coeffs[64], const uint8_t weightScale[64],
    int qp);
void avcAddDc4x4Plain(uint8_t* dst, ptrdiff_t stride, int32_t dc);
void avcAddChromaDcOnlyPlain(uint8_t* cb, uint8_t* cr, ptrdiff_t stride, const int32_t dcValues[8]);
void avcInterpolateLumaPlain(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int xFrac,
    int yFrac, int width, int height, AvcWeight weight);
void avcInterpolateChromaPlain(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
    int xFrac, int yFrac, int width, int height, AvcWeight weight);
void avcInterpolateChromaPlanesPlain(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
    ptrdiff_t crOffset, int xFrac, int yFrac, int width, int height, AvcWeight cb, AvcWeight cr);
void avcFilterLumaEdgePlain(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t bS[4], int indexA,
    int indexB);
void avcFilterChromaEdgePlain(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t bS[4], int indexA,
    int indexB);
void avcDeblockMacroblockPlain(const AvcDeblockMacroblock& mb);
void avcInterStrengthsPlain(const AvcMacroblock& mb, const AvcMacroblock* left, const AvcMacroblock* top, bool cavlc,
    uint8_t strength[2][4][4]);

// The versions for x86-64-v2 (SSE up to 4.2), compiled for that level only
// inside their functions, so the rest of the program keeps the baseline.
void avcIdct4x4AddSse4(uint8_t* dst, ptrdiff_t stride, int32_t d[16]);
void avcIdct8x8AddSse4(uint8_t* dst, ptrdiff_t stride, int16_t d[64]);
void avcReconstruct4x4Sse4(uint8_t* dst, ptrdiff_t stride, int32_t coeffs[16], const uint8_t weightScale[16],
    int qp, const int32_t* dc);
void avcReconstruct8x8Sse4(uint8_t* dst, ptrdiff_t stride, int32_t coeffs[64], const uint8_t weightScale[64],
    int qp);
void avcAddDc4x4Sse4(uint8_t* dst, ptrdiff_t stride, int32_t dc);
void avcAddChromaDcOnlySse4(uint8_t* cb, uint8_t* cr, ptrdiff_t stride, const int32_t dcValues[8]);
void avcInterpolateLumaSse4(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int xFrac,
    int yFrac, int width, int height, AvcWeight weight);
void avcInterpolateChromaSse4(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
    int xFrac, int yFrac, int width, int height, AvcWeight weight);
void avcInterpolateChromaPlanesSse4(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
    ptrdiff_t crOffset, int xFrac, int yFrac, int width, int height, AvcWeight cb, AvcWeight cr);
void avcFilterLumaEdgeSse4(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t bS[4], int indexA,
    int indexB);
void avcFilterChromaEdgeSse4(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t bS[4], int indexA,
    int indexB);
// The portable macroblock driver over the two edge kernels above.
void avcDeblockMacroblockSse4(const AvcDeblockMacroblock& mb);

// The versions for x86-64-v3 (AVX2), likewise.
void avcInterpolateLumaAvx2(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int xFrac,
    int yFrac, int width, int height, AvcWeight weight);
void avcDeblockMacroblockAvx2(const AvcDeblockMacroblock& mb);
void avcInterStrengthsAvx2(const AvcMacroblock& mb, const AvcMacroblock* left, const AvcMacroblock* top, bool cavlc,
    uint8_t strength[2][4][4]);
