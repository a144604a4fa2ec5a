// Bilinear chroma interpolation with weighting for x86-64-v2 (SSSE3 and
// SSE4.1), compiled for that level through its target attribute only. It
// reads exactly the samples the portable version reads and gives the same
// bits, which the tests check on random input.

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

}  // namespace

AVC_TARGET_V2 void avcInterpolateChromaSse4(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
    int xFrac, int yFrac, int width, int height, AvcWeight weight)
{
    const auto fitsWord = [](int32_t v) { return v >= -32768 && v <= 32767; };
    if (!fitsWord(weight.previous) || !fitsWord(weight.current)) {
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

#endif
