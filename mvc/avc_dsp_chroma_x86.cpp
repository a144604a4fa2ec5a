// Chroma kernels for x86-64-v2 (SSSE3 and SSE4.1): bilinear interpolation
// with weighting and the edge filter of the deblocking filter, compiled for
// that level through their target attributes only. Each reads exactly the
// samples its portable version reads and gives the same bits, which the
// tests check on random input.

#include "mvc/avc_deblock.h"
#include "mvc/avc_dsp.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define AVC_TARGET_V2 __attribute__((target("popcnt,sse3,ssse3,sse4.1,sse4.2")))

namespace {

// `width` (2, 4 or 8) samples at s into the low bytes of a register.
AVC_TARGET_V2 inline __m128i loadRow(const uint8_t* s, int width)
{
    if (width == 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
    if (width == 4) {
        int32_t v;
        __builtin_memcpy(&v, s, 4);
        return _mm_cvtsi32_si128(v);
    }
    int16_t v;
    __builtin_memcpy(&v, s, 2);
    return _mm_cvtsi32_si128(static_cast<uint16_t>(v));
}

AVC_TARGET_V2 inline void storeRow(uint8_t* d, __m128i v, int width)
{
    if (width == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
    } else if (width == 4) {
        const int32_t x = _mm_cvtsi128_si32(v);
        __builtin_memcpy(d, &x, 4);
    } else {
        const int16_t x = static_cast<int16_t>(_mm_cvtsi128_si32(v));
        __builtin_memcpy(d, &x, 2);
    }
}

// The weighted sum of one source row with its right neighbours: pairs
// (s[i], s[i + 1]) times the byte pair of `weights`, as 16-bit lanes.
AVC_TARGET_V2 inline __m128i rowSum(const uint8_t* s, int width, bool right, __m128i weights)
{
    const __m128i here = loadRow(s, width);
    const __m128i next = right ? loadRow(s + 1, width) : here;
    return _mm_maddubs_epi16(_mm_unpacklo_epi8(here, next), weights);
}

// Eight samples of one row along an edge as 16-bit lanes.
AVC_TARGET_V2 inline __m128i edgeRow(const uint8_t* s)
{
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
}

}  // namespace

AVC_TARGET_V2 void avcInterpolateChromaSse4(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
    int xFrac, int yFrac, int width, int height, AvcWeight weight)
{
    const auto fitsWord = [](int32_t v) { return v >= -32768 && v <= 32767; };
    // Block widths other than the 2, 4 and 8 of 4:2:0 partitions, and weights
    // beyond 16-bit lanes, take the portable path.
    if ((width != 2 && width != 4 && width != 8) || !fitsWord(weight.previous) || !fitsWord(weight.current)) {
        avcInterpolateChromaPlain(dst, dstStride, src, srcStride, xFrac, yFrac, width, height, weight);
        return;
    }
    xFrac &= 7;
    yFrac &= 7;
    const int wA = (8 - xFrac) * (8 - yFrac), wB = xFrac * (8 - yFrac), wC = (8 - xFrac) * yFrac, wD = xFrac * yFrac;
    const __m128i upper = _mm_set1_epi16(static_cast<int16_t>(wA | wB << 8));
    const __m128i lower = _mm_set1_epi16(static_cast<int16_t>(wC | wD << 8));
    const __m128i rounding = _mm_set1_epi16(32);
    const bool right = xFrac != 0, down = yFrac != 0;
    const bool copy = weight.previous == 0 && weight.current == 1 && weight.offset == 0 && weight.shift == 0;
    const bool average = weight.previous == 1 && weight.current == 1 && weight.offset == 1 && weight.shift == 1;
    const __m128i pairWeights =
        _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(weight.current) << 16)
            | (static_cast<uint32_t>(weight.previous) & 0xffff)));
    const __m128i offset = _mm_set1_epi32(weight.offset);
    const __m128i shift = _mm_cvtsi32_si128(weight.shift & 15);
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + y * srcStride;
        __m128i sum = rowSum(s, width, right, upper);
        // A weight-0 row is not read: it may lie past the picture.
        if (down) sum = _mm_add_epi16(sum, rowSum(s + srcStride, width, right, lower));
        const __m128i prediction = _mm_srli_epi16(_mm_add_epi16(sum, rounding), 6);
        uint8_t* d = dst + y * dstStride;
        __m128i out;
        if (copy) {
            out = _mm_packus_epi16(prediction, prediction);
        } else if (average) {
            out = _mm_avg_epu8(loadRow(d, width), _mm_packus_epi16(prediction, prediction));
        } else {
            // previous * w.previous + prediction * w.current in 32-bit lanes.
            const __m128i previous = _mm_cvtepu8_epi16(loadRow(d, width));
            const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(previous, prediction), pairWeights);
            const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(previous, prediction), pairWeights);
            const __m128i words = _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(low, offset), shift),
                _mm_sra_epi32(_mm_add_epi32(high, offset), shift));
            out = _mm_packus_epi16(words, words);
        }
        storeRow(d, out, width);
    }
}

AVC_TARGET_V2 void avcFilterChromaEdgeSse4(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t bS[4],
    int indexA, int indexB)
{
    if ((bS[0] | bS[1] | bS[2] | bS[3]) == 0) return;
    const int alpha = avcDeblockAlpha(indexA), beta = avcDeblockBeta(indexB);
    // p1, p0, q0, q1 of the 8 lines as 16-bit lanes (lane = line).
    __m128i p1, p0, q, q1;
    if (along == 1) {
        p1 = edgeRow(q0 - 2 * across);
        p0 = edgeRow(q0 - across);
        q = edgeRow(q0);
        q1 = edgeRow(q0 + across);
    } else {
        alignas(16) int32_t lines[8];
        for (int line = 0; line < 8; ++line) __builtin_memcpy(&lines[line], q0 + line * along - 2, 4);
        const __m128i byPosition = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        const __m128i low = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(lines)), byPosition);
        const __m128i high = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(lines + 4)), byPosition);
        const __m128i ps = _mm_unpacklo_epi32(low, high);  // p1 of lines 0..7, then p0
        const __m128i qs = _mm_unpackhi_epi32(low, high);  // q0, then q1
        p1 = _mm_cvtepu8_epi16(ps);
        p0 = _mm_cvtepu8_epi16(_mm_srli_si128(ps, 8));
        q = _mm_cvtepu8_epi16(qs);
        q1 = _mm_cvtepu8_epi16(_mm_srli_si128(qs, 8));
    }
    int16_t tc[4];
    for (int k = 0; k < 4; ++k) tc[k] = int16_t(bS[k] && bS[k] < 4 ? avcDeblockTc0(indexA, bS[k]) + 1 : 0);
    const __m128i strength =
        _mm_setr_epi16(bS[0], bS[0], bS[1], bS[1], bS[2], bS[2], bS[3], bS[3]);
    const __m128i tcLanes = _mm_setr_epi16(tc[0], tc[0], tc[1], tc[1], tc[2], tc[2], tc[3], tc[3]);
    const __m128i zero = _mm_setzero_si128();
    const __m128i filtered = _mm_and_si128(
        _mm_and_si128(_mm_cmplt_epi16(_mm_abs_epi16(_mm_sub_epi16(p0, q)), _mm_set1_epi16(int16_t(alpha))),
            _mm_cmplt_epi16(_mm_abs_epi16(_mm_sub_epi16(p1, p0)), _mm_set1_epi16(int16_t(beta)))),
        _mm_and_si128(_mm_cmplt_epi16(_mm_abs_epi16(_mm_sub_epi16(q1, q)), _mm_set1_epi16(int16_t(beta))),
            _mm_cmpgt_epi16(strength, zero)));
    // bS < 4: delta = Clip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3).
    __m128i delta = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q, p0), 2), _mm_sub_epi16(p1, q1)), _mm_set1_epi16(4)),
        3);
    delta = _mm_min_epi16(_mm_max_epi16(delta, _mm_sub_epi16(zero, tcLanes)), tcLanes);
    const __m128i top = _mm_set1_epi16(255);
    const __m128i p0Normal = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(p0, delta), zero), top);
    const __m128i qNormal = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(q, delta), zero), top);
    // bS 4: (2 p1 + p0 + q1 + 2) >> 2 and (2 q1 + q0 + p1 + 2) >> 2.
    const __m128i two = _mm_set1_epi16(2);
    const __m128i p0Strong = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), _mm_add_epi16(q1, two)), 2);
    const __m128i qStrong = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q), _mm_add_epi16(p1, two)), 2);
    const __m128i strong = _mm_cmpeq_epi16(strength, _mm_set1_epi16(4));
    const __m128i p0New = _mm_blendv_epi8(p0, _mm_blendv_epi8(p0Normal, p0Strong, strong), filtered);
    const __m128i qNew = _mm_blendv_epi8(q, _mm_blendv_epi8(qNormal, qStrong, strong), filtered);
    const __m128i bytes = _mm_packus_epi16(p0New, qNew);  // p0 of lines 0..7, then q0
    if (along == 1) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 - across), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q0), _mm_srli_si128(bytes, 8));
        return;
    }
    alignas(16) uint16_t pairs[8];  // p0, q0 of each line
    _mm_store_si128(reinterpret_cast<__m128i*>(pairs), _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8)));
    for (int line = 0; line < 8; ++line) __builtin_memcpy(q0 + line * along - 1, &pairs[line], 2);
}

#endif
