// Luma quarter-sample interpolation (8.4.2.2.1) for x86-64-v2 (SSSE3 and
// SSE4.1) and x86-64-v3 (AVX2), compiled for those levels through their
// target attributes only.
//
// Each of the 16 positions has its own loop that computes only the sample
// kinds the position averages: a full-sample position copies, a half-sample
// position runs one 6-tap pass, the centre j takes the vertical filter over
// the horizontal pass's intermediates, which slide down one row per output
// row. The horizontal filter picks byte pairs with a shuffle and multiplies
// them with pairs of taps; the vertical one works on 16-bit rows. Rounded
// half samples are clipped to bytes before the averages, which are then
// byte averages, and the weighting of the result works on bytes as well.
//
// Every load ends where the filter's footprint does (2 samples before, 3
// after in each direction with a fraction, nothing beyond in a direction
// without one), like the portable version, and the bits are the same, which
// the tests check on random input in exact-size buffers.

#include "mvc/avc_dsp.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <utility>

#define AVC_TARGET_V2 __attribute__((target("popcnt,sse3,ssse3,sse4.1,sse4.2")))
#define AVC_TARGET_V3 __attribute__((target("popcnt,sse3,ssse3,sse4.1,sse4.2,avx,avx2,fma,bmi,bmi2")))

namespace {

// How the prediction combines with the destination.
enum CombineKind { combineCopy, combineAverage, combineWeighted };

// The filter taps as byte pairs for the byte multiply: (1, -5), (20, 20)
// and (-5, 1); the first of each pair multiplies the earlier sample.
constexpr int16_t tapPair(int first, int second)
{
    return int16_t(uint16_t(uint8_t(int8_t(first))) | uint16_t(uint16_t(uint8_t(int8_t(second))) << 8));
}
constexpr int16_t tapsOuterFirst = tapPair(1, -5), tapsCentre = tapPair(20, 20), tapsOuterLast = tapPair(-5, 1);

// The same pairs as 16-bit words for the word multiply of the centre filter.
constexpr int32_t wordPair(int first, int second)
{
    return int32_t(uint32_t(uint16_t(int16_t(first))) | (uint32_t(uint16_t(int16_t(second))) << 16));
}

// Shuffles for the horizontal filter of 8 (or 4) outputs. The register holds
// the samples s[-2..5] in bytes 0..7 and s[3..10] in bytes 8..15, so the
// two loads end at the last sample the filter reads; pair p of output i is
// s[i - 2 + 2p], s[i - 1 + 2p].
constexpr int8_t byteOfSample(int k)
{
    return int8_t(k <= 5 ? k + 2 : 8 + k - 3);
}

struct PairShuffles {
    alignas(16) int8_t pair[3][16];
};

constexpr PairShuffles makeNarrowShuffles()
{
    PairShuffles s{};
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 8; ++i) {
            s.pair[p][2 * i] = byteOfSample(i - 2 + 2 * p);
            s.pair[p][2 * i + 1] = byteOfSample(i - 1 + 2 * p);
        }
    return s;
}

constexpr PairShuffles narrowShuffles = makeNarrowShuffles();

// For 16 outputs: the low lane holds s[-2..13] (outputs 0..7), the high
// lane s[3..18] (outputs 8..15).
struct WidePairShuffles {
    alignas(32) int8_t pair[3][32];
};

constexpr WidePairShuffles makeWideShuffles()
{
    WidePairShuffles s{};
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 8; ++i) {
            s.pair[p][2 * i] = int8_t(i + 2 * p);
            s.pair[p][2 * i + 1] = int8_t(i + 2 * p + 1);
            s.pair[p][16 + 2 * i] = int8_t(i + 2 * p + 3);
            s.pair[p][16 + 2 * i + 1] = int8_t(i + 2 * p + 4);
        }
    return s;
}

constexpr WidePairShuffles wideShuffles = makeWideShuffles();

// Six consecutive rows of words: the filter's window, which slides down by
// renaming (named members keep it in registers).
struct NarrowRows {
    __m128i r0, r1, r2, r3, r4, r5;
};

struct WideRows {
    __m256i r0, r1, r2, r3, r4, r5;
};

// ---- 4 or 8 samples per row in 128-bit registers ----------------------------

template <int N>
struct Narrow {
    using Rows = NarrowRows;

    // N samples at s in the low bytes.
    AVC_TARGET_V2 static __m128i bytes(const uint8_t* s)
    {
        if (N == 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
        int32_t four;
        __builtin_memcpy(&four, s, 4);
        return _mm_cvtsi32_si128(four);
    }

    AVC_TARGET_V2 static __m128i words(const uint8_t* s)
    {
        return _mm_cvtepu8_epi16(bytes(s));
    }

    AVC_TARGET_V2 static void store(uint8_t* d, __m128i v)
    {
        if (N == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
        } else {
            const int32_t four = _mm_cvtsi128_si32(v);
            __builtin_memcpy(d, &four, 4);
        }
    }

    // Unrounded horizontal 6-tap of outputs s[0..N-1], 16-bit lanes.
    AVC_TARGET_V2 static __m128i horizontal(const uint8_t* s)
    {
        // s[-2..5] whatever N (for N = 4 the filter reads up to s[6]).
        const __m128i row = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s - 2)), bytes(s + 3));
        const __m128i* shuffles = reinterpret_cast<const __m128i*>(narrowShuffles.pair);
        const __m128i outerFirst =
            _mm_maddubs_epi16(_mm_shuffle_epi8(row, _mm_load_si128(shuffles)), _mm_set1_epi16(tapsOuterFirst));
        const __m128i centre =
            _mm_maddubs_epi16(_mm_shuffle_epi8(row, _mm_load_si128(shuffles + 1)), _mm_set1_epi16(tapsCentre));
        const __m128i outerLast =
            _mm_maddubs_epi16(_mm_shuffle_epi8(row, _mm_load_si128(shuffles + 2)), _mm_set1_epi16(tapsOuterLast));
        return _mm_add_epi16(_mm_add_epi16(outerFirst, outerLast), centre);
    }

    // Unrounded 6-tap over six rows of words (the vertical filter).
    AVC_TARGET_V2 static __m128i tap(const NarrowRows& v)
    {
        const __m128i outer = _mm_add_epi16(v.r0, v.r5), inner = _mm_add_epi16(v.r1, v.r4);
        const __m128i centre = _mm_add_epi16(v.r2, v.r3);
        return _mm_add_epi16(_mm_sub_epi16(outer, _mm_mullo_epi16(inner, _mm_set1_epi16(5))),
            _mm_mullo_epi16(centre, _mm_set1_epi16(20)));
    }

    AVC_TARGET_V2 static __m128i pack(__m128i v)
    {
        return _mm_packus_epi16(v, v);
    }

    // Clip1((t + 16) >> 5) as words.
    AVC_TARGET_V2 static __m128i halfWords(__m128i t)
    {
        const __m128i v = _mm_srai_epi16(_mm_add_epi16(t, _mm_set1_epi16(16)), 5);
        return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
    }

    AVC_TARGET_V2 static __m128i averageWords(__m128i a, __m128i b)
    {
        return _mm_avg_epu16(a, b);
    }

    // Clip1((t + 16) >> 5) as bytes.
    AVC_TARGET_V2 static __m128i half(__m128i t)
    {
        const __m128i v = _mm_srai_epi16(_mm_add_epi16(t, _mm_set1_epi16(16)), 5);
        return _mm_packus_epi16(v, v);
    }

    // Clip1((j1 + 512) >> 10) as words, j1 the vertical 6-tap over six
    // rows of horizontal intermediates, in 32 bits.
    AVC_TARGET_V2 static __m128i centreWords(const NarrowRows& t)
    {
        const __m128i outerFirst = _mm_set1_epi32(wordPair(1, -5)), centreTaps = _mm_set1_epi32(wordPair(20, 20));
        const __m128i outerLast = _mm_set1_epi32(wordPair(-5, 1)), round = _mm_set1_epi32(512);
        const __m128i low = _mm_add_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(t.r0, t.r1), outerFirst),
                _mm_madd_epi16(_mm_unpacklo_epi16(t.r2, t.r3), centreTaps)),
            _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(t.r4, t.r5), outerLast), round));
        __m128i high = low;
        if (N == 8)
            high = _mm_add_epi32(
                _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(t.r0, t.r1), outerFirst),
                    _mm_madd_epi16(_mm_unpackhi_epi16(t.r2, t.r3), centreTaps)),
                _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(t.r4, t.r5), outerLast), round));
        const __m128i v = _mm_packs_epi32(_mm_srai_epi32(low, 10), _mm_srai_epi32(high, 10));
        return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
    }

    AVC_TARGET_V2 static __m128i average(__m128i a, __m128i b)
    {
        return _mm_avg_epu8(a, b);
    }

    // Combines the prediction bytes with the destination row. `pair` holds
    // the two weights as 16-bit words (previous, current), `offset` and
    // `shift` those of the weight.
    template <CombineKind Kind>
    AVC_TARGET_V2 static void combine(uint8_t* d, __m128i prediction, __m128i pair, __m128i offset, __m128i shift)
    {
        if (Kind == combineCopy) return store(d, prediction);
        const __m128i previous = bytes(d);
        if (Kind == combineAverage) return store(d, _mm_avg_epu8(previous, prediction));
        const __m128i mixed = _mm_unpacklo_epi8(previous, prediction);
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(mixed, zero), pair);
        __m128i high = low;
        if (N == 8) high = _mm_madd_epi16(_mm_unpackhi_epi8(mixed, zero), pair);
        const __m128i words = _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(low, offset), shift),
            _mm_sra_epi32(_mm_add_epi32(high, offset), shift));
        store(d, _mm_packus_epi16(words, words));
    }
};

// ---- 16 samples per row in 256-bit registers --------------------------------

struct Wide {
    using Rows = WideRows;

    AVC_TARGET_V3 static __m128i bytes(const uint8_t* s)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    }

    AVC_TARGET_V3 static __m256i words(const uint8_t* s)
    {
        return _mm256_cvtepu8_epi16(bytes(s));
    }

    AVC_TARGET_V3 static void store(uint8_t* d, __m128i v)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
    }

    AVC_TARGET_V3 static __m256i horizontal(const uint8_t* s)
    {
        const __m256i row = _mm256_inserti128_si256(_mm256_castsi128_si256(bytes(s - 2)), bytes(s + 3), 1);
        const __m256i* shuffles = reinterpret_cast<const __m256i*>(wideShuffles.pair);
        const __m256i outerFirst = _mm256_maddubs_epi16(
            _mm256_shuffle_epi8(row, _mm256_load_si256(shuffles)), _mm256_set1_epi16(tapsOuterFirst));
        const __m256i centre = _mm256_maddubs_epi16(
            _mm256_shuffle_epi8(row, _mm256_load_si256(shuffles + 1)), _mm256_set1_epi16(tapsCentre));
        const __m256i outerLast = _mm256_maddubs_epi16(
            _mm256_shuffle_epi8(row, _mm256_load_si256(shuffles + 2)), _mm256_set1_epi16(tapsOuterLast));
        return _mm256_add_epi16(_mm256_add_epi16(outerFirst, outerLast), centre);
    }

    AVC_TARGET_V3 static __m256i tap(const WideRows& v)
    {
        const __m256i outer = _mm256_add_epi16(v.r0, v.r5), inner = _mm256_add_epi16(v.r1, v.r4);
        const __m256i centre = _mm256_add_epi16(v.r2, v.r3);
        return _mm256_add_epi16(_mm256_sub_epi16(outer, _mm256_mullo_epi16(inner, _mm256_set1_epi16(5))),
            _mm256_mullo_epi16(centre, _mm256_set1_epi16(20)));
    }

    AVC_TARGET_V3 static __m256i halfWords(__m256i t)
    {
        const __m256i v = _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(16)), 5);
        return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
    }

    AVC_TARGET_V3 static __m256i averageWords(__m256i a, __m256i b)
    {
        return _mm256_avg_epu16(a, b);
    }

    // 16-bit lanes (outputs 0..7 in the low lane, 8..15 in the high one) to
    // 16 clipped bytes in order.
    AVC_TARGET_V3 static __m128i pack(__m256i v)
    {
        return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08));
    }

    AVC_TARGET_V3 static __m128i half(__m256i t)
    {
        return pack(_mm256_srai_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(16)), 5));
    }

    AVC_TARGET_V3 static __m256i centreWords(const WideRows& t)
    {
        const __m256i outerFirst = _mm256_set1_epi32(wordPair(1, -5));
        const __m256i centreTaps = _mm256_set1_epi32(wordPair(20, 20));
        const __m256i outerLast = _mm256_set1_epi32(wordPair(-5, 1)), round = _mm256_set1_epi32(512);
        const __m256i low = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(t.r0, t.r1), outerFirst),
                _mm256_madd_epi16(_mm256_unpacklo_epi16(t.r2, t.r3), centreTaps)),
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(t.r4, t.r5), outerLast), round));
        const __m256i high = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(t.r0, t.r1), outerFirst),
                _mm256_madd_epi16(_mm256_unpackhi_epi16(t.r2, t.r3), centreTaps)),
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(t.r4, t.r5), outerLast), round));
        const __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(low, 10), _mm256_srai_epi32(high, 10));
        return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
    }

    AVC_TARGET_V3 static __m128i average(__m128i a, __m128i b)
    {
        return _mm_avg_epu8(a, b);
    }

    template <CombineKind Kind>
    AVC_TARGET_V3 static void combine(uint8_t* d, __m128i prediction, __m128i pair, __m128i offset, __m128i shift)
    {
        if (Kind == combineCopy) return store(d, prediction);
        const __m128i previous = bytes(d);
        if (Kind == combineAverage) return store(d, _mm_avg_epu8(previous, prediction));
        const __m256i pairs = _mm256_broadcastsi128_si256(pair), offsets = _mm256_broadcastsi128_si256(offset);
        // (previous, prediction) word pairs: samples 0..3 and 8..11 in `low`.
        const __m256i mixed = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(previous, prediction));
        const __m256i mixedHigh = _mm256_cvtepu8_epi16(_mm_unpackhi_epi8(previous, prediction));
        const __m256i low = _mm256_sra_epi32(_mm256_add_epi32(_mm256_madd_epi16(mixed, pairs), offsets), shift);
        const __m256i high = _mm256_sra_epi32(_mm256_add_epi32(_mm256_madd_epi16(mixedHigh, pairs), offsets), shift);
        // low: samples 0..3 | 4..7, high: 8..11 | 12..15.
        const __m256i words = _mm256_packs_epi32(low, high); // 0..3 8..11 | 4..7 12..15
        const __m256i ordered = _mm256_permute4x64_epi64(words, 0xD8);
        store(d, pack(ordered));
    }
};

// The prediction of the quarter-sample position (XFrac, YFrac) for all rows
// of a block as wide as the rows of K (Table 8-12: the one or two sample
// kinds averaged), combined into dst. Defined once per instruction-set
// level, since the target attribute is part of the function.
#define AVC_LUMA_POSITION_KERNEL(TARGET, NAME)                                                                     \
    template <typename K, int XFrac, int YFrac, CombineKind Kind>                                                 \
    TARGET void NAME(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int height,      \
        __m128i pair, __m128i offset, __m128i shift)                                                              \
    {                                                                                                             \
        constexpr int position = XFrac + 4 * YFrac;                                                               \
        /* f, i, j, k, q take the centre j. */                                                                    \
        constexpr bool centre = position == 6 || position == 9 || position == 10 || position == 11 || position == 14; \
        /* The vertical half sample h (column 0) or m (column 1). */                                              \
        constexpr bool vertical = position == 4 || position == 5 || position == 7 || position == 8 || position == 9 \
            || position == 11 || position == 12 || position == 13 || position == 15;                              \
        constexpr int column = position == 7 || position == 11 || position == 15 ? 1 : 0;                         \
        /* Rows -2..3 around the current one, sliding down a row per output row: the source rows as words for */  \
        /* the vertical filter, the horizontal intermediates for the centre (b and s are two of them). */         \
        typename K::Rows v{}, t{};                                                                                \
        if constexpr (vertical) {                                                                                 \
            const uint8_t* c = src + column;                                                                      \
            v = {K::words(c - 2 * srcStride), K::words(c - srcStride), K::words(c), K::words(c + srcStride),       \
                K::words(c + 2 * srcStride), K::words(c + 3 * srcStride)};                                        \
        }                                                                                                         \
        if constexpr (centre)                                                                                     \
            t = {K::horizontal(src - 2 * srcStride), K::horizontal(src - srcStride), K::horizontal(src),          \
                K::horizontal(src + srcStride), K::horizontal(src + 2 * srcStride), K::horizontal(src + 3 * srcStride)}; \
        for (int y = 0;; ++y) {                                                                                   \
            const uint8_t* g = src + y * srcStride;                                                               \
            __m128i p;                                                                                            \
            if constexpr (position == 0)                                                                          \
                p = K::bytes(g);                                                                                  \
            else if constexpr (position == 1)                                                                     \
                p = K::average(K::bytes(g), K::half(K::horizontal(g)));                                           \
            else if constexpr (position == 2)                                                                     \
                p = K::half(K::horizontal(g));                                                                    \
            else if constexpr (position == 3)                                                                     \
                p = K::average(K::bytes(g + 1), K::half(K::horizontal(g)));                                       \
            else if constexpr (position == 4)                                                                     \
                p = K::average(K::bytes(g), K::half(K::tap(v)));                                                  \
            else if constexpr (position == 8)                                                                     \
                p = K::half(K::tap(v));                                                                           \
            else if constexpr (position == 12)                                                                    \
                p = K::average(K::bytes(g + srcStride), K::half(K::tap(v)));                                      \
            else if constexpr (position == 5 || position == 7)                                                    \
                p = K::pack(K::averageWords(K::halfWords(K::horizontal(g)), K::halfWords(K::tap(v))));            \
            else if constexpr (position == 13 || position == 15)                                                  \
                p = K::pack(K::averageWords(K::halfWords(K::tap(v)), K::halfWords(K::horizontal(g + srcStride)))); \
            else if constexpr (position == 10)                                                                    \
                p = K::pack(K::centreWords(t));                                                                   \
            else if constexpr (position == 6)                                                                     \
                p = K::pack(K::averageWords(K::centreWords(t), K::halfWords(t.r2)));                              \
            else if constexpr (position == 14)                                                                    \
                p = K::pack(K::averageWords(K::centreWords(t), K::halfWords(t.r3)));                              \
            else                                                                                                  \
                p = K::pack(K::averageWords(K::centreWords(t), K::halfWords(K::tap(v))));                         \
            K::template combine<Kind>(dst + y * dstStride, p, pair, offset, shift);                              \
            if (y + 1 == height)                                                                                  \
                break;                                                                                            \
            /* Row y + 4 is read only for a row y + 1 that is predicted. */                                       \
            if constexpr (vertical)                                                                               \
                v = {v.r1, v.r2, v.r3, v.r4, v.r5, K::words(g + column + 4 * srcStride)};                         \
            if constexpr (centre)                                                                                 \
                t = {t.r1, t.r2, t.r3, t.r4, t.r5, K::horizontal(g + 4 * srcStride)};                             \
        }                                                                                                         \
    }

AVC_LUMA_POSITION_KERNEL(AVC_TARGET_V2, narrowKernel)
AVC_LUMA_POSITION_KERNEL(AVC_TARGET_V3, wideKernel)

#undef AVC_LUMA_POSITION_KERNEL

using PositionKernel = void (*)(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, int, __m128i, __m128i, __m128i);

// The kernels of the 16 positions (xFrac + 4 yFrac) for each way of
// combining.
struct PositionTable {
    PositionKernel kernel[3][16];
};

template <typename K, bool WideRows, int... P>
constexpr PositionTable makePositionTable(std::integer_sequence<int, P...>)
{
    if constexpr (WideRows)
        return {{{&wideKernel<K, (P & 3), (P >> 2), combineCopy>...}, {&wideKernel<K, (P & 3), (P >> 2), combineAverage>...},
            {&wideKernel<K, (P & 3), (P >> 2), combineWeighted>...}}};
    else
        return {{{&narrowKernel<K, (P & 3), (P >> 2), combineCopy>...},
            {&narrowKernel<K, (P & 3), (P >> 2), combineAverage>...},
            {&narrowKernel<K, (P & 3), (P >> 2), combineWeighted>...}}};
}

constexpr PositionTable narrow4Table = makePositionTable<Narrow<4>, false>(std::make_integer_sequence<int, 16>{});
constexpr PositionTable narrow8Table = makePositionTable<Narrow<8>, false>(std::make_integer_sequence<int, 16>{});
constexpr PositionTable wideTable = makePositionTable<Wide, true>(std::make_integer_sequence<int, 16>{});

// How a weight combines; -1 for weights beyond 16-bit words (only corrupt
// streams have them), which the portable version handles.
inline int combineKindOf(const AvcWeight& w)
{
    if (w.previous == 0 && w.current == 1 && w.offset == 0 && w.shift == 0)
        return combineCopy;
    if (w.previous == 1 && w.current == 1 && w.offset == 1 && w.shift == 1)
        return combineAverage;
    if (w.previous >= -32768 && w.previous <= 32767 && w.current >= -32768 && w.current <= 32767)
        return combineWeighted;
    return -1;
}

// The weight as the luma kernels take it (only the weighted kernels read it).
struct KernelWeight {
    __m128i pair, offset, shift;
};

AVC_TARGET_V2 __attribute__((always_inline)) inline KernelWeight kernelWeight(const AvcWeight& w, int kind)
{
    if (kind != combineWeighted)
        return {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    return {_mm_set1_epi32(wordPair(w.previous, w.current)), _mm_set1_epi32(w.offset),
        _mm_cvtsi32_si128(w.shift & 15)};
}

} // namespace

AVC_TARGET_V2 void avcInterpolateLumaSse4(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
    int xFrac, int yFrac, int width, int height, AvcWeight weight)
{
    const int kind = combineKindOf(weight);
    if ((width != 4 && width != 8 && width != 16) || kind < 0) {
        avcInterpolateLumaPlain(dst, dstStride, src, srcStride, xFrac, yFrac, width, height, weight);
        return;
    }
    if (height <= 0)
        return;
    const int position = (xFrac & 3) + 4 * (yFrac & 3);
    const KernelWeight w = kernelWeight(weight, kind);
    if (width == 4) {
        narrow4Table.kernel[kind][position](dst, dstStride, src, srcStride, height, w.pair, w.offset, w.shift);
        return;
    }
    const PositionKernel kernel = narrow8Table.kernel[kind][position];
    for (int x = 0; x < width; x += 8)
        kernel(dst + x, dstStride, src + x, srcStride, height, w.pair, w.offset, w.shift);
}

namespace {

// ---- Both chroma planes of a block at once ----------------------------------
//
// The Cb row of a block and the Cr row crOffset further share one register
// (Cb in the low bytes). The bilinear filter runs as a horizontal pass,
// (8 - xFrac) a + xFrac b per row, and a vertical one over two such rows,
// (8 - yFrac) h0 + yFrac h1: the products of the clause's four weights
// regrouped, so the bits are the same, and each row's horizontal pass
// serves two output rows.

// W (2, 4 or 8) samples of Cb at s and of Cr at s + crOffset.
template <int W>
AVC_TARGET_V2 inline __m128i planeBytes(const uint8_t* s, ptrdiff_t crOffset)
{
    if constexpr (W == 8) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + crOffset)));
    } else if constexpr (W == 4) {
        int32_t cb, cr;
        __builtin_memcpy(&cb, s, 4);
        __builtin_memcpy(&cr, s + crOffset, 4);
        return _mm_unpacklo_epi32(_mm_cvtsi32_si128(cb), _mm_cvtsi32_si128(cr));
    } else {
        uint16_t cb, cr;
        __builtin_memcpy(&cb, s, 2);
        __builtin_memcpy(&cr, s + crOffset, 2);
        return _mm_cvtsi32_si128(int32_t(uint32_t(cb) | uint32_t(cr) << 16));
    }
}

template <int W>
AVC_TARGET_V2 inline void storePlanes(uint8_t* d, ptrdiff_t crOffset, __m128i bytes)
{
    if constexpr (W == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + crOffset), _mm_srli_si128(bytes, 8));
    } else if constexpr (W == 4) {
        const int32_t cb = _mm_cvtsi128_si32(bytes), cr = _mm_extract_epi32(bytes, 1);
        __builtin_memcpy(d, &cb, 4);
        __builtin_memcpy(d + crOffset, &cr, 4);
    } else {
        const uint32_t both = uint32_t(_mm_cvtsi128_si32(bytes));
        const uint16_t cb = uint16_t(both), cr = uint16_t(both >> 16);
        __builtin_memcpy(d, &cb, 2);
        __builtin_memcpy(d + crOffset, &cr, 2);
    }
}

// The horizontal pass of one row of both planes as words: h[0] holds the
// first 8 samples (Cb, then Cr for W < 8), h[1] the Cr ones of W = 8.
template <int W, bool Right>
AVC_TARGET_V2 inline void horizontalPass(const uint8_t* s, ptrdiff_t crOffset, __m128i taps, __m128i h[2])
{
    const __m128i here = planeBytes<W>(s, crOffset);
    const __m128i next = Right ? planeBytes<W>(s + 1, crOffset) : here;
    h[0] = _mm_maddubs_epi16(_mm_unpacklo_epi8(here, next), taps);
    if constexpr (W == 8) h[1] = _mm_maddubs_epi16(_mm_unpackhi_epi8(here, next), taps);
}

// The weights of a weighted combination per sample of the register: Cb
// samples take the Cb pair and offset, Cr samples the Cr ones.
struct PlaneLanes {
    __m128i pair[4], offset[4];
};

template <int W>
AVC_TARGET_V2 inline void planeLanes(const AvcWeight& cb, const AvcWeight& cr, PlaneLanes* lanes)
{
    alignas(16) int32_t pairs[16], offsets[16];
    for (int i = 0; i < 16; ++i) {
        const AvcWeight& w = (i / W) % 2 ? cr : cb;
        pairs[i] = wordPair(w.previous, w.current);
        offsets[i] = w.offset;
    }
    for (int q = 0; q < 4; ++q) {
        lanes->pair[q] = _mm_load_si128(reinterpret_cast<const __m128i*>(pairs + 4 * q));
        lanes->offset[q] = _mm_load_si128(reinterpret_cast<const __m128i*>(offsets + 4 * q));
    }
}

template <int W, bool Right, bool Down, CombineKind Kind>
AVC_TARGET_V2 void chromaPlanesKernel(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
    ptrdiff_t crOffset, int xFrac, int yFrac, int height, const PlaneLanes& lanes, __m128i shift)
{
    constexpr int registers = W == 8 ? 2 : 1;
    const __m128i taps = _mm_set1_epi16(int16_t((8 - xFrac) | xFrac << 8));
    const __m128i down = _mm_set1_epi16(int16_t(yFrac)), rounding = _mm_set1_epi16(32);
    __m128i h[2], below[2];
    horizontalPass<W, Right>(src, crOffset, taps, h);
    for (int y = 0; y < height; ++y) {
        // A weight-0 row is not read: it may lie past the picture.
        if constexpr (Down)
            horizontalPass<W, Right>(src + (y + 1) * srcStride, crOffset, taps, below);
        else if (y > 0)
            horizontalPass<W, Right>(src + y * srcStride, crOffset, taps, h);
        __m128i v[2];
        for (int r = 0; r < registers; ++r) {
            __m128i sum = _mm_slli_epi16(h[r], 3);
            if constexpr (Down) sum = _mm_add_epi16(sum, _mm_mullo_epi16(_mm_sub_epi16(below[r], h[r]), down));
            v[r] = _mm_srli_epi16(_mm_add_epi16(sum, rounding), 6);
        }
        const __m128i prediction = _mm_packus_epi16(v[0], registers == 2 ? v[1] : v[0]);
        uint8_t* d = dst + y * dstStride;
        if constexpr (Kind == combineCopy) {
            storePlanes<W>(d, crOffset, prediction);
        } else if constexpr (Kind == combineAverage) {
            storePlanes<W>(d, crOffset, _mm_avg_epu8(planeBytes<W>(d, crOffset), prediction));
        } else {
            const __m128i previous = planeBytes<W>(d, crOffset), zero = _mm_setzero_si128();
            const __m128i mixed[2] = {_mm_unpacklo_epi8(previous, prediction), _mm_unpackhi_epi8(previous, prediction)};
            __m128i words[2];
            for (int r = 0; r < registers; ++r) {
                const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(mixed[r], zero), lanes.pair[2 * r]);
                const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(mixed[r], zero), lanes.pair[2 * r + 1]);
                words[r] = _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(low, lanes.offset[2 * r]), shift),
                    _mm_sra_epi32(_mm_add_epi32(high, lanes.offset[2 * r + 1]), shift));
            }
            storePlanes<W>(d, crOffset, _mm_packus_epi16(words[0], registers == 2 ? words[1] : words[0]));
        }
        if constexpr (Down) {
            h[0] = below[0];
            if constexpr (W == 8) h[1] = below[1];
        }
    }
}

using ChromaPlanesKernel = void (*)(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, ptrdiff_t, int, int, int,
    const PlaneLanes&, __m128i);

// The kernels per width (8, 4, 2), way of combining and fractions
// (horizontal one + 2 x vertical one).
struct ChromaPlanesTable {
    ChromaPlanesKernel kernel[3][3][4];
};

template <int W, CombineKind Kind>
constexpr void fillChromaPlanesTable(ChromaPlanesKernel (&kernels)[4])
{
    kernels[0] = &chromaPlanesKernel<W, false, false, Kind>;
    kernels[1] = &chromaPlanesKernel<W, true, false, Kind>;
    kernels[2] = &chromaPlanesKernel<W, false, true, Kind>;
    kernels[3] = &chromaPlanesKernel<W, true, true, Kind>;
}

template <int W>
constexpr void fillChromaPlanesTable(ChromaPlanesKernel (&kernels)[3][4])
{
    fillChromaPlanesTable<W, combineCopy>(kernels[combineCopy]);
    fillChromaPlanesTable<W, combineAverage>(kernels[combineAverage]);
    fillChromaPlanesTable<W, combineWeighted>(kernels[combineWeighted]);
}

constexpr ChromaPlanesTable makeChromaPlanesTable()
{
    ChromaPlanesTable t{};
    fillChromaPlanesTable<8>(t.kernel[0]);
    fillChromaPlanesTable<4>(t.kernel[1]);
    fillChromaPlanesTable<2>(t.kernel[2]);
    return t;
}

constexpr ChromaPlanesTable chromaPlanesTable = makeChromaPlanesTable();

} // namespace

AVC_TARGET_V2 void avcInterpolateChromaPlanesSse4(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src,
    ptrdiff_t srcStride, ptrdiff_t crOffset, int xFrac, int yFrac, int width, int height, AvcWeight cb, AvcWeight cr)
{
    const int kindCb = combineKindOf(cb), kindCr = combineKindOf(cr);
    // Other widths, weights beyond 16-bit words and planes of different
    // shifts take the portable version.
    if ((width != 2 && width != 4 && width != 8) || kindCb < 0 || kindCr < 0 || (cb.shift & 15) != (cr.shift & 15)) {
        avcInterpolateChromaPlanesPlain(dst, dstStride, src, srcStride, crOffset, xFrac, yFrac, width, height, cb, cr);
        return;
    }
    xFrac &= 7;
    yFrac &= 7;
    const int kind = kindCb == kindCr ? kindCb : combineWeighted;
    const int widthIndex = width == 8 ? 0 : width == 4 ? 1 : 2;
    // Only the weighted kernels read the lanes.
    PlaneLanes lanes;
    __m128i shift = _mm_setzero_si128();
    if (kind == combineWeighted) {
        if (width == 8)
            planeLanes<8>(cb, cr, &lanes);
        else if (width == 4)
            planeLanes<4>(cb, cr, &lanes);
        else
            planeLanes<2>(cb, cr, &lanes);
        shift = _mm_cvtsi32_si128(cb.shift & 15);
    }
    chromaPlanesTable.kernel[widthIndex][kind][(xFrac != 0) + 2 * (yFrac != 0)](
        dst, dstStride, src, srcStride, crOffset, xFrac, yFrac, height, lanes, shift);
}

AVC_TARGET_V3 void avcInterpolateLumaAvx2(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
    int xFrac, int yFrac, int width, int height, AvcWeight weight)
{
    const int kind = combineKindOf(weight);
    if (width != 16 || height <= 0 || kind < 0) {
        avcInterpolateLumaSse4(dst, dstStride, src, srcStride, xFrac, yFrac, width, height, weight);
        return;
    }
    const int position = (xFrac & 3) + 4 * (yFrac & 3);
    const KernelWeight w = kernelWeight(weight, kind);
    wideTable.kernel[kind][position](dst, dstStride, src, srcStride, height, w.pair, w.offset, w.shift);
}

#endif
