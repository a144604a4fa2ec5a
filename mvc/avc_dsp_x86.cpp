// Kernels for x86-64-v2 (SSE4.1 and below): the inverse transforms and the
// luma edge filter (luma interpolation is in avc_inter_x86.cpp). Each
// function is compiled for its level through its target attribute only, so
// the file builds in a baseline program and the table in avc_dsp.cpp picks
// them at run time.
// Every kernel gives the same bits as its portable version, which the
// tests check on random input.

#include "mvc/avc_dsp.h"

#include "mvc/avc_deblock.h"
#include "mvc/avc_transform.h"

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

namespace {

// The 4x4 inverse transform of four column vectors (lane = row), added to
// the prediction at dst.
AVC_TARGET_V2 __attribute__((always_inline)) inline void idct4x4AddColumns(uint8_t* dst, ptrdiff_t stride, __m128i c0, __m128i c1, __m128i c2,
    __m128i c3)
{
    // The first pass transforms every row at once.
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

// The 8x8 inverse transform of eight column vectors of 16-bit lanes, added
// to the prediction at dst.
AVC_TARGET_V2 __attribute__((always_inline)) inline void idct8x8AddColumns(uint8_t* dst, ptrdiff_t stride, __m128i x[8])
{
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

// Adds the 16-bit residual lanes of `residual` to `rows` rows of 4 or 8
// (Columns) samples with clipping.
template <int Columns>
AVC_TARGET_V2 inline void addFlat(uint8_t* dst, ptrdiff_t stride, __m128i residual, int rows = Columns)
{
    for (int r = 0; r < rows; ++r) {
        uint8_t* row = dst + r * stride;
        if constexpr (Columns == 8) {
            const __m128i pred = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)));
            const __m128i out = _mm_adds_epi16(pred, residual);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(out, out));
        } else {
            int32_t four;
            __builtin_memcpy(&four, row, 4);
            const __m128i out = _mm_adds_epi16(_mm_cvtepu8_epi16(_mm_cvtsi32_si128(four)), residual);
            four = _mm_cvtsi128_si32(_mm_packus_epi16(out, out));
            __builtin_memcpy(row, &four, 4);
        }
    }
}

// Whether every lane but the first (the DC) of the vectors is zero.
AVC_TARGET_V2 inline bool onlyDc(__m128i first, __m128i othersOred, __m128i firstLaneMask)
{
    const __m128i rest = _mm_or_si128(_mm_andnot_si128(firstLaneMask, first), othersOred);
    return _mm_testz_si128(rest, rest);
}

AVC_TARGET_V2 inline int clampQp(int qp)
{
    return qp < 0 ? 0 : qp > 51 ? 51 : qp;
}

} // namespace

AVC_TARGET_V2 void avcIdct4x4AddSse4(uint8_t* dst, ptrdiff_t stride, int32_t d[16])
{
    idct4x4AddColumns(dst, stride, _mm_loadu_si128(reinterpret_cast<const __m128i*>(d)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 8)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 12)));
}

AVC_TARGET_V2 void avcIdct8x8AddSse4(uint8_t* dst, ptrdiff_t stride, int16_t d[64])
{
    __m128i x[8];
    for (int c = 0; c < 8; ++c)
        x[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + c * 8));
    idct8x8AddColumns(dst, stride, x);
}

AVC_TARGET_V2 void avcAddDc4x4Sse4(uint8_t* dst, ptrdiff_t stride, int32_t dc)
{
    // saturate16((dc + 32) >> 6), the sum wrapping in 32 bits.
    const __m128i v = _mm_srai_epi32(_mm_add_epi32(_mm_cvtsi32_si128(dc), _mm_set1_epi32(32)), 6);
    addFlat<4>(dst, stride, _mm_shufflelo_epi16(_mm_packs_epi32(v, v), 0));
}

AVC_TARGET_V2 void avcAddChromaDcOnlySse4(uint8_t* cb, uint8_t* cr, ptrdiff_t stride, const int32_t dcValues[8])
{
    // saturate16((dc + 32) >> 6) of Cb blocks 0..3, then Cr blocks 0..3.
    const __m128i round = _mm_set1_epi32(32);
    const __m128i cbDc = _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dcValues)), round), 6);
    const __m128i crDc =
        _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dcValues + 4)), round), 6);
    const __m128i residuals = _mm_packs_epi32(cbDc, crDc);
    // The residual words of a row of 8 samples: blocks 0 and 1 above, 2 and
    // 3 below, each repeated over its 4 columns.
    const __m128i upperCb = _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3);
    const __m128i lowerCb = _mm_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7);
    const __m128i crWords = _mm_set1_epi8(8);
    uint8_t* const planes[2] = {cb, cr};
    for (int plane = 0; plane < 2; ++plane) {
        const __m128i shift = plane ? crWords : _mm_setzero_si128();
        addFlat<8>(planes[plane], stride, _mm_shuffle_epi8(residuals, _mm_add_epi8(upperCb, shift)), 4);
        addFlat<8>(planes[plane] + 4 * stride, stride, _mm_shuffle_epi8(residuals, _mm_add_epi8(lowerCb, shift)), 4);
    }
}

AVC_TARGET_V2 void avcReconstruct4x4Sse4(uint8_t* dst, ptrdiff_t stride, int32_t coeffs[16],
    const uint8_t weightScale[16], int qp, const int32_t* dc)
{
    qp = clampQp(qp);
    const int k = qp / 6;
    const uint8_t* norm = avcNormAdjust4x4Table[qp % 6].data();
    // LevelScale4x4 = normAdjust * weightScale fits 16 bits (at most 29 * 255).
    const __m128i scale16 = _mm_mullo_epi16(_mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(norm))),
        _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weightScale))));
    const __m128i scale16High =
        _mm_mullo_epi16(_mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(norm + 8))),
            _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weightScale + 8))));
    const __m128i scale[4] = {_mm_cvtepu16_epi32(scale16), _mm_cvtepu16_epi32(_mm_srli_si128(scale16, 8)),
        _mm_cvtepu16_epi32(scale16High), _mm_cvtepu16_epi32(_mm_srli_si128(scale16High, 8))};
    // ((c * LevelScale) << k + 8) >> 4, wrapping in 32 bits.
    const __m128i shift = _mm_cvtsi32_si128(k), eight = _mm_set1_epi32(8);
    __m128i d[4];
    for (int i = 0; i < 4; ++i) {
        __m128i* c = reinterpret_cast<__m128i*>(coeffs + 4 * i);
        d[i] = _mm_srai_epi32(
            _mm_add_epi32(_mm_sll_epi32(_mm_mullo_epi32(_mm_loadu_si128(c), scale[i]), shift), eight), 4);
        _mm_storeu_si128(c, _mm_setzero_si128());
    }
    if (dc) d[0] = _mm_insert_epi32(d[0], *dc, 0);
    const __m128i firstLane = _mm_cvtsi32_si128(-1);
    if (onlyDc(d[0], _mm_or_si128(_mm_or_si128(d[1], d[2]), d[3]), firstLane)) {
        // A flat residual: saturate16((d0 + 32) >> 6) everywhere.
        const __m128i v = _mm_srai_epi32(_mm_add_epi32(d[0], _mm_set1_epi32(32)), 6);
        addFlat<4>(dst, stride, _mm_shufflelo_epi16(_mm_packs_epi32(v, v), 0));
        return;
    }
    idct4x4AddColumns(dst, stride, d[0], d[1], d[2], d[3]);
}

AVC_TARGET_V2 void avcReconstruct8x8Sse4(uint8_t* dst, ptrdiff_t stride, int32_t coeffs[64],
    const uint8_t weightScale[64], int qp)
{
    qp = clampQp(qp);
    const int k = qp / 6;
    const uint8_t* norm = avcNormAdjust8x8Table[qp % 6].data();
    // Low halves of 32-bit lanes, for int16_t(c).
    const __m128i lowHalves = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i roundPair = k >= 6 ? _mm_setzero_si128() : _mm_set1_epi16(int16_t(1 << (5 - k)));
    const __m128i shift = _mm_cvtsi32_si128(k >= 6 ? k - 6 : 6 - k);
    __m128i x[8];
    __m128i others = _mm_setzero_si128();
    for (int c = 0; c < 8; ++c) {
        // LevelScale8x8 = normAdjust * weightScale fits 16 bits (at most 58 * 255).
        const __m128i scale = _mm_mullo_epi16(_mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(norm + 8 * c))),
            _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weightScale + 8 * c))));
        __m128i* column = reinterpret_cast<__m128i*>(coeffs + 8 * c);
        const __m128i low = _mm_loadu_si128(column), high = _mm_loadu_si128(column + 1);
        _mm_storeu_si128(column, _mm_setzero_si128());
        _mm_storeu_si128(column + 1, _mm_setzero_si128());
        if (k >= 6) {
            // int16_t(saturate16(c) * (LevelScale << (k - 6))): the low 16 bits
            // of the product depend on those of the factors only.
            x[c] = _mm_mullo_epi16(_mm_packs_epi32(low, high), _mm_sll_epi16(scale, shift));
        } else {
            // saturate16((int16_t(c) * LevelScale + 2^(5 - k)) >> (6 - k)).
            const __m128i c16 = _mm_unpacklo_epi64(_mm_shuffle_epi8(low, lowHalves), _mm_shuffle_epi8(high, lowHalves));
            const __m128i scaleRound0 = _mm_unpacklo_epi16(scale, roundPair);
            const __m128i scaleRound1 = _mm_unpackhi_epi16(scale, roundPair);
            const __m128i p0 = _mm_madd_epi16(_mm_unpacklo_epi16(c16, ones), scaleRound0);
            const __m128i p1 = _mm_madd_epi16(_mm_unpackhi_epi16(c16, ones), scaleRound1);
            x[c] = _mm_packs_epi32(_mm_sra_epi32(p0, shift), _mm_sra_epi32(p1, shift));
        }
        if (c > 0) others = _mm_or_si128(others, x[c]);
    }
    if (onlyDc(x[0], others, _mm_cvtsi32_si128(0xffff))) {
        // A flat residual: int16_t(d0 + 32) >> 6 everywhere.
        const __m128i v = _mm_srai_epi16(_mm_add_epi16(x[0], _mm_set1_epi16(32)), 6);
        addFlat<8>(dst, stride, _mm_shuffle_epi8(v, _mm_set1_epi16(0x0100)));
        return;
    }
    idct8x8AddColumns(dst, stride, x);
}

namespace {

struct LumaLanes {
    __m128i p[4], q[4]; // p0..p3, q0..q3 of 8 lines, 16-bit lanes
};

AVC_TARGET_V2 inline __m128i absDiff16(__m128i a, __m128i b)
{
    return _mm_abs_epi16(_mm_sub_epi16(a, b));
}

// All ones where a < limit.
AVC_TARGET_V2 inline __m128i below16(__m128i a, __m128i limit)
{
    return _mm_cmpgt_epi16(limit, a);
}

AVC_TARGET_V2 inline __m128i clamp16(__m128i v, __m128i low, __m128i high)
{
    return _mm_max_epi16(_mm_min_epi16(v, high), low);
}

// p1 / q1 of bS < 4: x1 + Clip3(-tC0, tC0, (x2 + ((p0 + q0 + 1) >> 1) - 2 x1) >> 1).
AVC_TARGET_V2 inline __m128i secondSample(__m128i x1, __m128i x2, __m128i averagePQ, __m128i tc0)
{
    const __m128i step = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(x2, averagePQ), _mm_slli_epi16(x1, 1)), 1);
    return _mm_add_epi16(x1, clamp16(step, _mm_sub_epi16(_mm_setzero_si128(), tc0), tc0));
}

// One side of bS 4: x0..x3 on this side, y0 and y1 across the edge.
AVC_TARGET_V2 inline void strongSide(__m128i x0, __m128i x1, __m128i x2, __m128i x3, __m128i y0, __m128i y1,
    __m128i strong, __m128i out[3])
{
    const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(x1, x0), y0); // x1 + x0 + y0
    // (x2 + 2 sum + y1 + 4) >> 3, (x2 + sum + 2) >> 2, (2 x3 + 3 x2 + sum + 4) >> 3
    const __m128i s0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(x2, _mm_slli_epi16(sum, 1)), y1), four), 3);
    const __m128i s1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(x2, sum), two), 2);
    const __m128i threeX2 = _mm_add_epi16(_mm_slli_epi16(x2, 1), x2);
    const __m128i s2 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(x3, 1), threeX2), sum), four), 3);
    // (2 x1 + x0 + y1 + 2) >> 2
    const __m128i weak0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(x1, 1), x0), y1), two), 2);
    out[0] = _mm_blendv_epi8(weak0, s0, strong);
    out[1] = _mm_blendv_epi8(x1, s1, strong);
    out[2] = _mm_blendv_epi8(x2, s2, strong);
}

// The luma edge equations of 8.7.2.3 and 8.7.2.4 for 8 lines at once.
// `Strong`: some line has bS 4 (else the bS 4 equations are left out).
template <bool Strong>
AVC_TARGET_V2 inline void filterLumaLanes(LumaLanes& s, __m128i bS, __m128i tc0, int alpha, int beta)
{
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), four = _mm_set1_epi16(4);
    const __m128i alphaV = _mm_set1_epi16(int16_t(alpha)), betaV = _mm_set1_epi16(int16_t(beta));
    const __m128i p0 = s.p[0], p1 = s.p[1], p2 = s.p[2], p3 = s.p[3];
    const __m128i q0 = s.q[0], q1 = s.q[1], q2 = s.q[2], q3 = s.q[3];
    const __m128i p0q0 = absDiff16(p0, q0);
    const __m128i filter = _mm_and_si128(_mm_andnot_si128(_mm_cmpeq_epi16(bS, zero), below16(p0q0, alphaV)),
        _mm_and_si128(below16(absDiff16(p1, p0), betaV), below16(absDiff16(q1, q0), betaV)));
    const __m128i apBelow = below16(absDiff16(p2, p0), betaV), aqBelow = below16(absDiff16(q2, q0), betaV);
    const __m128i strongEdge = _mm_cmpeq_epi16(bS, four);

    // bS < 4 (the masks are -1 where set, so subtracting adds one).
    const __m128i tc = _mm_sub_epi16(_mm_sub_epi16(tc0, apBelow), aqBelow);
    const __m128i deltaRaw = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1)), four), 3);
    const __m128i delta = clamp16(deltaRaw, _mm_sub_epi16(zero, tc), tc);
    const __m128i maxPixel = _mm_set1_epi16(255);
    const __m128i averagePQ = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p0, q0), one), 1);
    const __m128i normalP0 = clamp16(_mm_add_epi16(p0, delta), zero, maxPixel);
    const __m128i normalQ0 = clamp16(_mm_sub_epi16(q0, delta), zero, maxPixel);
    const __m128i normalP1 = _mm_blendv_epi8(p1, secondSample(p1, p2, averagePQ, tc0), apBelow);
    const __m128i normalQ1 = _mm_blendv_epi8(q1, secondSample(q1, q2, averagePQ, tc0), aqBelow);

    if (!Strong) {
        s.p[0] = _mm_blendv_epi8(p0, normalP0, filter);
        s.p[1] = _mm_blendv_epi8(p1, normalP1, filter);
        s.q[0] = _mm_blendv_epi8(q0, normalQ0, filter);
        s.q[1] = _mm_blendv_epi8(q1, normalQ1, filter);
        return;
    }

    // bS 4
    const __m128i close = below16(p0q0, _mm_set1_epi16(int16_t((alpha >> 2) + 2)));
    __m128i strongP[3], strongQ[3];
    strongSide(p0, p1, p2, p3, q0, q1, _mm_and_si128(apBelow, close), strongP);
    strongSide(q0, q1, q2, q3, p0, p1, _mm_and_si128(aqBelow, close), strongQ);

    const __m128i newP[3] = {_mm_blendv_epi8(normalP0, strongP[0], strongEdge),
        _mm_blendv_epi8(normalP1, strongP[1], strongEdge), _mm_blendv_epi8(p2, strongP[2], strongEdge)};
    const __m128i newQ[3] = {_mm_blendv_epi8(normalQ0, strongQ[0], strongEdge),
        _mm_blendv_epi8(normalQ1, strongQ[1], strongEdge), _mm_blendv_epi8(q2, strongQ[2], strongEdge)};
    for (int i = 0; i < 3; ++i) {
        s.p[i] = _mm_blendv_epi8(s.p[i], newP[i], filter);
        s.q[i] = _mm_blendv_epi8(s.q[i], newQ[i], filter);
    }
}

} // namespace

// The 8 samples of each of 16 lines at s + line * stride into rows[k][line].
AVC_TARGET_V2 inline void transposeIn16x8(const uint8_t* s, ptrdiff_t stride, uint8_t rows[8][16])
{
    __m128i a[8];
    for (int i = 0; i < 8; ++i) {
        const __m128i r0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + (2 * i) * stride));
        const __m128i r1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + (2 * i + 1) * stride));
        a[i] = _mm_unpacklo_epi8(r0, r1);  // lines 2i, 2i + 1 interleaved, columns 0..7
    }
    __m128i b[8];
    for (int i = 0; i < 4; ++i) {
        b[2 * i] = _mm_unpacklo_epi16(a[2 * i], a[2 * i + 1]);      // lines 4i..4i+3, columns 0..3
        b[2 * i + 1] = _mm_unpackhi_epi16(a[2 * i], a[2 * i + 1]);  // columns 4..7
    }
    for (int half = 0; half < 2; ++half) {
        // Lines 0..7 from b[0..3], lines 8..15 from b[4..7], columns 4 * half ...
        const __m128i lowLines0 = _mm_unpacklo_epi32(b[half], b[2 + half]);   // columns 4h, 4h+1 of lines 0..7
        const __m128i lowLines1 = _mm_unpackhi_epi32(b[half], b[2 + half]);   // columns 4h+2, 4h+3
        const __m128i highLines0 = _mm_unpacklo_epi32(b[4 + half], b[6 + half]);
        const __m128i highLines1 = _mm_unpackhi_epi32(b[4 + half], b[6 + half]);
        uint8_t(*out)[16] = rows + 4 * half;
        _mm_store_si128(reinterpret_cast<__m128i*>(out[0]), _mm_unpacklo_epi64(lowLines0, highLines0));
        _mm_store_si128(reinterpret_cast<__m128i*>(out[1]), _mm_unpackhi_epi64(lowLines0, highLines0));
        _mm_store_si128(reinterpret_cast<__m128i*>(out[2]), _mm_unpacklo_epi64(lowLines1, highLines1));
        _mm_store_si128(reinterpret_cast<__m128i*>(out[3]), _mm_unpackhi_epi64(lowLines1, highLines1));
    }
}

// The inverse: rows[k][line] back to the 8 samples of each line.
AVC_TARGET_V2 inline void transposeOut8x16(const uint8_t rows[8][16], uint8_t* d, ptrdiff_t stride)
{
    __m128i r[8];
    for (int k = 0; k < 8; ++k) r[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(rows[k]));
    for (int half = 0; half < 2; ++half) {
        __m128i a[4];
        for (int i = 0; i < 4; ++i)
            a[i] = half ? _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]) : _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
        // a[i]: lines 8h..8h+7, columns 2i and 2i + 1.
        const __m128i b0 = _mm_unpacklo_epi16(a[0], a[1]), b1 = _mm_unpackhi_epi16(a[0], a[1]);  // columns 0..3
        const __m128i b2 = _mm_unpacklo_epi16(a[2], a[3]), b3 = _mm_unpackhi_epi16(a[2], a[3]);  // columns 4..7
        const __m128i lines[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
            _mm_unpackhi_epi32(b1, b3)};
        for (int i = 0; i < 4; ++i) {
            uint8_t* line = d + (8 * half + 2 * i) * stride;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(line), lines[i]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(line + stride), _mm_unpackhi_epi64(lines[i], lines[i]));
        }
    }
}

AVC_TARGET_V2 void avcFilterLumaEdgeSse4(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t bS[4],
    int indexA, int indexB)
{
    if ((bS[0] | bS[1] | bS[2] | bS[3]) == 0)
        return;
    const int alpha = avcDeblockAlpha(indexA), beta = avcDeblockBeta(indexB);
    // With α or β 0 no line passes the sample tests (|p0 - q0| < α ...).
    if (alpha == 0 || beta == 0) return;
    // Samples p3..q3 of the 16 lines, one 16-byte row per position across
    // the edge (lane = line).
    alignas(16) uint8_t rows[8][16];
    if (along == 1) {
        for (int k = 0; k < 8; ++k)
            _mm_store_si128(reinterpret_cast<__m128i*>(rows[k]),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(q0 + (k - 4) * across)));
    } else {
        transposeIn16x8(q0 - 4, along, rows);
    }
    const __m128i zero = _mm_setzero_si128();
    for (int half = 0; half < 2; ++half) {
        const int b0 = bS[2 * half], b1 = bS[2 * half + 1];
        if ((b0 | b1) == 0) continue;  // these 8 lines stay as they are
        const __m128i bSV = _mm_setr_epi16(int16_t(b0), int16_t(b0), int16_t(b0), int16_t(b0), int16_t(b1),
            int16_t(b1), int16_t(b1), int16_t(b1));
        const int16_t t0 = int16_t(avcDeblockTc0(indexA, b0)), t1 = int16_t(avcDeblockTc0(indexA, b1));
        const __m128i tc0 = _mm_setr_epi16(t0, t0, t0, t0, t1, t1, t1, t1);
        LumaLanes lanes;
        for (int i = 0; i < 4; ++i) {
            const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(rows[3 - i]));
            const __m128i q = _mm_load_si128(reinterpret_cast<const __m128i*>(rows[4 + i]));
            lanes.p[i] = half ? _mm_unpackhi_epi8(p, zero) : _mm_unpacklo_epi8(p, zero);
            lanes.q[i] = half ? _mm_unpackhi_epi8(q, zero) : _mm_unpacklo_epi8(q, zero);
        }
        if (b0 == 4 || b1 == 4) filterLumaLanes<true>(lanes, bSV, tc0, alpha, beta);
        else filterLumaLanes<false>(lanes, bSV, tc0, alpha, beta);
        for (int i = 0; i < 3; ++i) {
            const __m128i p = _mm_packus_epi16(lanes.p[i], lanes.p[i]), q = _mm_packus_epi16(lanes.q[i], lanes.q[i]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[3 - i] + 8 * half), p);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[4 + i] + 8 * half), q);
        }
    }
    // Only p2..q2 can change.
    if (along == 1) {
        for (int k = 1; k < 7; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q0 + (k - 4) * across),
                _mm_load_si128(reinterpret_cast<const __m128i*>(rows[k])));
    } else {
        transposeOut8x16(rows, q0 - 4, along);
    }
}

#endif
