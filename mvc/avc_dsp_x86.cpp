// Kernels for x86-64-v2 (SSE4.1 and below). Each function is compiled for
// that level through its target attribute only, so the file builds in a
// baseline program and the table in avc_dsp.cpp picks them at run time.
// Every kernel gives the same bits as its portable version, which the
// tests check on random input.

#include "mvc/avc_dsp.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define AVC_TARGET_V2 __attribute__((target("popcnt,sse3,ssse3,sse4.1,sse4.2")))

namespace {

AVC_TARGET_V2 inline void transpose4x32(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}

// One pass of the 4x4 inverse transform on four vectors of 32-bit lanes.
AVC_TARGET_V2 inline void transform4(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3)
{
    const __m128i e0 = _mm_add_epi32(x0, x2), e1 = _mm_sub_epi32(x0, x2);
    const __m128i e2 = _mm_sub_epi32(_mm_srai_epi32(x1, 1), x3), e3 = _mm_add_epi32(x1, _mm_srai_epi32(x3, 1));
    x0 = _mm_add_epi32(e0, e3);
    x1 = _mm_add_epi32(e1, e2);
    x2 = _mm_sub_epi32(e1, e2);
    x3 = _mm_sub_epi32(e0, e3);
}

// Adds two rows of residual (8 lanes of 16 bits: row a then row b, four
// samples each) to the 4-sample rows at a and b with clipping.
AVC_TARGET_V2 inline void addRows4(uint8_t* a, uint8_t* b, __m128i residual)
{
    int32_t rowA, rowB;
    __builtin_memcpy(&rowA, a, 4);
    __builtin_memcpy(&rowB, b, 4);
    const __m128i pred = _mm_cvtepu8_epi16(_mm_unpacklo_epi32(_mm_cvtsi32_si128(rowA), _mm_cvtsi32_si128(rowB)));
    const __m128i out = _mm_packus_epi16(_mm_adds_epi16(pred, residual), residual);
    rowA = _mm_cvtsi128_si32(out);
    rowB = _mm_extract_epi32(out, 1);
    __builtin_memcpy(a, &rowA, 4);
    __builtin_memcpy(b, &rowB, 4);
}

// One pass of the 8x8 inverse transform on eight vectors of 16-bit lanes.
AVC_TARGET_V2 inline void transform8(__m128i x[8])
{
    const __m128i d0 = x[0], d1 = x[1], d2 = x[2], d3 = x[3], d4 = x[4], d5 = x[5], d6 = x[6], d7 = x[7];
    const __m128i e0 = _mm_add_epi16(d0, d4);
    const __m128i e1 = _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(d5, d3), d7), _mm_srai_epi16(d7, 1));
    const __m128i e2 = _mm_sub_epi16(d0, d4);
    const __m128i e3 = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(d1, d7), d3), _mm_srai_epi16(d3, 1));
    const __m128i e4 = _mm_sub_epi16(_mm_srai_epi16(d2, 1), d6);
    const __m128i e5 = _mm_add_epi16(_mm_add_epi16(_mm_sub_epi16(d7, d1), d5), _mm_srai_epi16(d5, 1));
    const __m128i e6 = _mm_add_epi16(d2, _mm_srai_epi16(d6, 1));
    const __m128i e7 = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(d3, d5), d1), _mm_srai_epi16(d1, 1));
    const __m128i f0 = _mm_add_epi16(e0, e6);
    const __m128i f1 = _mm_add_epi16(e1, _mm_srai_epi16(e7, 2));
    const __m128i f2 = _mm_add_epi16(e2, e4);
    const __m128i f3 = _mm_add_epi16(e3, _mm_srai_epi16(e5, 2));
    const __m128i f4 = _mm_sub_epi16(e2, e4);
    const __m128i f5 = _mm_sub_epi16(_mm_srai_epi16(e3, 2), e5);
    const __m128i f6 = _mm_sub_epi16(e0, e6);
    const __m128i f7 = _mm_sub_epi16(e7, _mm_srai_epi16(e1, 2));
    x[0] = _mm_add_epi16(f0, f7);
    x[1] = _mm_add_epi16(f2, f5);
    x[2] = _mm_add_epi16(f4, f3);
    x[3] = _mm_add_epi16(f6, f1);
    x[4] = _mm_sub_epi16(f6, f1);
    x[5] = _mm_sub_epi16(f4, f3);
    x[6] = _mm_sub_epi16(f2, f5);
    x[7] = _mm_sub_epi16(f0, f7);
}

AVC_TARGET_V2 inline void transpose8x16(__m128i x[8])
{
    const __m128i a0 = _mm_unpacklo_epi16(x[0], x[1]), a1 = _mm_unpackhi_epi16(x[0], x[1]);
    const __m128i a2 = _mm_unpacklo_epi16(x[2], x[3]), a3 = _mm_unpackhi_epi16(x[2], x[3]);
    const __m128i a4 = _mm_unpacklo_epi16(x[4], x[5]), a5 = _mm_unpackhi_epi16(x[4], x[5]);
    const __m128i a6 = _mm_unpacklo_epi16(x[6], x[7]), a7 = _mm_unpackhi_epi16(x[6], x[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    x[0] = _mm_unpacklo_epi64(b0, b4);
    x[1] = _mm_unpackhi_epi64(b0, b4);
    x[2] = _mm_unpacklo_epi64(b1, b5);
    x[3] = _mm_unpackhi_epi64(b1, b5);
    x[4] = _mm_unpacklo_epi64(b2, b6);
    x[5] = _mm_unpackhi_epi64(b2, b6);
    x[6] = _mm_unpacklo_epi64(b3, b7);
    x[7] = _mm_unpackhi_epi64(b3, b7);
}

} // namespace

AVC_TARGET_V2 void avcIdct4x4AddSse4(uint8_t* dst, ptrdiff_t stride, int32_t d[16])
{
    // Column vectors (lane = row): the first pass transforms every row at once.
    __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4));
    __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 8));
    __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 12));
    transform4(c0, c1, c2, c3);
    // Row vectors (lane = column) for the second pass.
    transpose4x32(c0, c1, c2, c3);
    transform4(c0, c1, c2, c3);
    const __m128i round = _mm_set1_epi32(32);
    const __m128i r0 = _mm_srai_epi32(_mm_add_epi32(c0, round), 6), r1 = _mm_srai_epi32(_mm_add_epi32(c1, round), 6);
    const __m128i r2 = _mm_srai_epi32(_mm_add_epi32(c2, round), 6), r3 = _mm_srai_epi32(_mm_add_epi32(c3, round), 6);
    addRows4(dst, dst + stride, _mm_packs_epi32(r0, r1));
    addRows4(dst + 2 * stride, dst + 3 * stride, _mm_packs_epi32(r2, r3));
}

AVC_TARGET_V2 void avcIdct8x8AddSse4(uint8_t* dst, ptrdiff_t stride, int16_t d[64])
{
    __m128i x[8];
    for (int c = 0; c < 8; ++c)
        x[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + c * 8));
    transform8(x);
    transpose8x16(x);
    // Row 0 holds each column's first entry: its rounding reaches every output.
    x[0] = _mm_add_epi16(x[0], _mm_set1_epi16(32));
    transform8(x);
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
        uint8_t* row = dst + r * stride;
        const __m128i pred = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)), zero);
        const __m128i out = _mm_adds_epi16(pred, _mm_srai_epi16(x[r], 6));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(out, out));
    }
}

#endif
