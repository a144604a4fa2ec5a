#pragma once
// The decoder's hot pixel kernels behind one table of function pointers,
// filled once: the portable versions first, then the versions for wider
// instruction sets override them when the processor has those sets. The
// kernels' callers go through avcDsp(); tests fill tables for each level and
// compare them with the portable one.

#include <cstddef>
#include <cstdint>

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
