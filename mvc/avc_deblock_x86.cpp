// The deblocking filter of a whole macroblock for x86-64-v3 (AVX2), compiled
// for that level through its target attributes only. Each edge is filtered
// for all 16 lines at once in 16-bit lanes (one lane per line): the luma
// vertical edges after one 16x16 transpose of the macroblock (and a 16x4 one
// of the left neighbour's last columns), all four in registers, the
// horizontal edges straight on the rows; chroma filters the 8 Cb and the 8
// Cr lines of an edge together (Cb lanes 0..7, Cr lanes 8..15), each half
// with its own plane's α, β and tC0. The results are those of the portable
// driver and edge kernels, which the tests check on random input.

#include "mvc/avc_deblock.h"
#include "mvc/avc_dsp.h"

#include <cstring>

#if defined(__x86_64__)

#include <immintrin.h>

#define AVC_TARGET_V3 __attribute__((target("popcnt,sse3,ssse3,sse4.1,sse4.2,avx,avx2,fma,bmi,bmi2")))
#define AVC_INLINE __attribute__((always_inline)) inline
// The loops are short and index register arrays: unrolled, the arrays stay
// in registers.
#define AVC_UNROLL _Pragma("GCC unroll 16")

namespace {

// α, β and the tC0 lookup of one plane on one kind of edge.
struct EdgeLimits {
    int16_t alpha, beta;
    __m128i tc0ByStrength; // byte bS -> tC0 for bS 1..3 (luma), tC0 + 1 (chroma); 0 else
};

AVC_TARGET_V3 AVC_INLINE EdgeLimits edgeLimits(int qpP, int qpQ, int offsetA, int offsetB, int chromaExtra)
{
    const int average = (qpP + qpQ + 1) >> 1;
    const int indexA = avcClampDeblockIndex(average + offsetA), indexB = avcClampDeblockIndex(average + offsetB);
    const uint8_t* tc0 = avcTc0Table[indexA];
    EdgeLimits limits;
    limits.alpha = int16_t(avcAlphaTable[indexA]);
    limits.beta = int16_t(avcBetaTable[indexB]);
    limits.tc0ByStrength = _mm_setr_epi8(0, char(tc0[0] + chromaExtra), char(tc0[1] + chromaExtra),
        char(tc0[2] + chromaExtra), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    return limits;
}

AVC_TARGET_V3 AVC_INLINE uint32_t strengthWord(const uint8_t bS[4])
{
    uint32_t word;
    std::memcpy(&word, bS, 4);
    return word;
}

// The four bytes bS[0..3] spread over 16 byte lanes by `pattern`.
AVC_TARGET_V3 AVC_INLINE __m128i spreadStrengths(const uint8_t bS[4], __m128i pattern)
{
    return _mm_shuffle_epi8(_mm_cvtsi32_si128(int(strengthWord(bS))), pattern);
}

AVC_TARGET_V3 AVC_INLINE bool anyStrong(uint32_t word)
{
    // Some byte of the word is 4 (the bytes are 0..4).
    return ((word & 0x04040404u) != 0);
}

AVC_TARGET_V3 AVC_INLINE __m256i widen(__m128i bytes)
{
    return _mm256_cvtepu8_epi16(bytes);
}

// Two 16-lane vectors back to bytes (saturated; the values are 0..255).
AVC_TARGET_V3 AVC_INLINE void narrow(__m256i a, __m256i b, __m128i& outA, __m128i& outB)
{
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8);
    outA = _mm256_castsi256_si128(packed);
    outB = _mm256_extracti128_si256(packed, 1);
}

AVC_TARGET_V3 AVC_INLINE __m256i absDiff(__m256i a, __m256i b)
{
    return _mm256_abs_epi16(_mm256_sub_epi16(a, b));
}

// All ones where a < limit.
AVC_TARGET_V3 AVC_INLINE __m256i below(__m256i a, __m256i limit)
{
    return _mm256_cmpgt_epi16(limit, a);
}

AVC_TARGET_V3 AVC_INLINE __m256i clamp(__m256i v, __m256i low, __m256i high)
{
    return _mm256_max_epi16(_mm256_min_epi16(v, high), low);
}

// filterSamplesFlag: bS != 0, |p0 - q0| < α, |p1 - p0| < β, |q1 - q0| < β.
AVC_TARGET_V3 AVC_INLINE __m256i samplesFiltered(__m256i p1, __m256i p0, __m256i q0, __m256i q1, __m256i bS,
    __m256i alpha, __m256i beta)
{
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_and_si256(_mm256_andnot_si256(_mm256_cmpeq_epi16(bS, zero), below(absDiff(p0, q0), alpha)),
        _mm256_and_si256(below(absDiff(p1, p0), beta), below(absDiff(q1, q0), beta)));
}

// Δ of bS < 4 before clipping: ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3.
AVC_TARGET_V3 AVC_INLINE __m256i rawDelta(__m256i p1, __m256i p0, __m256i q0, __m256i q1)
{
    return _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2),
                                                  _mm256_sub_epi16(p1, q1)),
                                 _mm256_set1_epi16(4)),
        3);
}

// p1 / q1 of bS < 4: x1 + Clip3(-tC0, tC0, (x2 + ((p0 + q0 + 1) >> 1) - 2 x1) >> 1).
AVC_TARGET_V3 AVC_INLINE __m256i secondSample(__m256i x1, __m256i x2, __m256i averagePQ, __m256i tc0)
{
    const __m256i step =
        _mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(x2, averagePQ), _mm256_slli_epi16(x1, 1)), 1);
    return _mm256_add_epi16(x1, clamp(step, _mm256_sub_epi16(_mm256_setzero_si256(), tc0), tc0));
}

// (2 x1 + x0 + y1 + 2) >> 2: p0 / q0 of bS 4 without the strong filter, and of chroma bS 4.
AVC_TARGET_V3 AVC_INLINE __m256i threeTap(__m256i x1, __m256i x0, __m256i y1)
{
    return _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(x1, 1), x0), y1), _mm256_set1_epi16(2)),
        2);
}

// One side of the bS 4 luma filter: x0..x3 on this side, y0 and y1 across.
AVC_TARGET_V3 AVC_INLINE void strongSide(const __m256i x[4], __m256i y0, __m256i y1, __m256i strong, __m256i out[3])
{
    const __m256i two = _mm256_set1_epi16(2), four = _mm256_set1_epi16(4);
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(x[1], x[0]), y0); // x1 + x0 + y0
    // (x2 + 2 sum + y1 + 4) >> 3, (x2 + sum + 2) >> 2, (2 x3 + 3 x2 + sum + 4) >> 3
    const __m256i s0 = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(x[2], _mm256_slli_epi16(sum, 1)), y1), four), 3);
    const __m256i s1 = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(x[2], sum), two), 2);
    const __m256i threeX2 = _mm256_add_epi16(_mm256_slli_epi16(x[2], 1), x[2]);
    const __m256i s2 = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(x[3], 1), threeX2), sum), four), 3);
    out[0] = _mm256_blendv_epi8(threeTap(x[1], x[0], y1), s0, strong);
    out[1] = _mm256_blendv_epi8(x[1], s1, strong);
    out[2] = _mm256_blendv_epi8(x[2], s2, strong);
}

// The luma equations of 8.7.2.3 and 8.7.2.4 on 16 lines: s[0..7] hold p3,
// p2, p1, p0, q0, q1, q2, q3 as bytes (lane = line) and take the result.
// bS and tC0 are per lane; `strong`: some lane has bS 4.
AVC_TARGET_V3 AVC_INLINE void filterLumaEdge16(__m128i s[8], __m128i bSBytes, __m128i tc0Bytes, int16_t alphaValue,
    int16_t betaValue, bool strong)
{
    const __m256i p[4] = {widen(s[3]), widen(s[2]), widen(s[1]), widen(s[0])};
    const __m256i q[4] = {widen(s[4]), widen(s[5]), widen(s[6]), widen(s[7])};
    const __m256i zero = _mm256_setzero_si256(), maxPixel = _mm256_set1_epi16(255);
    const __m256i alpha = _mm256_set1_epi16(alphaValue), beta = _mm256_set1_epi16(betaValue);
    const __m256i bS = widen(bSBytes), tc0 = widen(tc0Bytes);
    const __m256i filter = samplesFiltered(p[1], p[0], q[0], q[1], bS, alpha, beta);
    const __m256i apBelow = below(absDiff(p[2], p[0]), beta), aqBelow = below(absDiff(q[2], q[0]), beta);

    // bS < 4 (the masks are -1 where set, so subtracting adds one).
    const __m256i tc = _mm256_sub_epi16(_mm256_sub_epi16(tc0, apBelow), aqBelow);
    const __m256i delta = clamp(rawDelta(p[1], p[0], q[0], q[1]), _mm256_sub_epi16(zero, tc), tc);
    const __m256i averagePQ = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(p[0], q[0]), _mm256_set1_epi16(1)), 1);
    __m256i newP[3] = {clamp(_mm256_add_epi16(p[0], delta), zero, maxPixel),
        _mm256_blendv_epi8(p[1], secondSample(p[1], p[2], averagePQ, tc0), apBelow), p[2]};
    __m256i newQ[3] = {clamp(_mm256_sub_epi16(q[0], delta), zero, maxPixel),
        _mm256_blendv_epi8(q[1], secondSample(q[1], q[2], averagePQ, tc0), aqBelow), q[2]};

    if (strong) {
        const __m256i strongEdge = _mm256_cmpeq_epi16(bS, _mm256_set1_epi16(4));
        const __m256i close = below(absDiff(p[0], q[0]), _mm256_set1_epi16(int16_t((alphaValue >> 2) + 2)));
        __m256i strongP[3], strongQ[3];
        strongSide(p, q[0], q[1], _mm256_and_si256(apBelow, close), strongP);
        strongSide(q, p[0], p[1], _mm256_and_si256(aqBelow, close), strongQ);
        AVC_UNROLL
        for (int i = 0; i < 3; ++i) {
            newP[i] = _mm256_blendv_epi8(newP[i], strongP[i], strongEdge);
            newQ[i] = _mm256_blendv_epi8(newQ[i], strongQ[i], strongEdge);
        }
    }
    AVC_UNROLL
    for (int i = 0; i < 3; ++i) {
        newP[i] = _mm256_blendv_epi8(p[i], newP[i], filter);
        newQ[i] = _mm256_blendv_epi8(q[i], newQ[i], filter);
    }
    narrow(newP[0], newQ[0], s[3], s[4]);
    narrow(newP[1], newQ[1], s[2], s[5]);
    if (strong) narrow(newP[2], newQ[2], s[1], s[6]);
}

// The chroma equations on 16 lines: s[0..3] hold p1, p0, q0, q1 as bytes;
// α, β per lane (16-bit), bS and tC (tC0 + 1) per lane as bytes.
AVC_TARGET_V3 AVC_INLINE void filterChromaEdge16(__m128i s[4], __m128i bSBytes, __m128i tcBytes, __m256i alpha,
    __m256i beta, bool strong)
{
    const __m256i p1 = widen(s[0]), p0 = widen(s[1]), q0 = widen(s[2]), q1 = widen(s[3]);
    const __m256i zero = _mm256_setzero_si256(), maxPixel = _mm256_set1_epi16(255);
    const __m256i bS = widen(bSBytes), tc = widen(tcBytes);
    const __m256i filter = samplesFiltered(p1, p0, q0, q1, bS, alpha, beta);
    const __m256i delta = clamp(rawDelta(p1, p0, q0, q1), _mm256_sub_epi16(zero, tc), tc);
    __m256i newP0 = clamp(_mm256_add_epi16(p0, delta), zero, maxPixel);
    __m256i newQ0 = clamp(_mm256_sub_epi16(q0, delta), zero, maxPixel);
    if (strong) {
        const __m256i strongEdge = _mm256_cmpeq_epi16(bS, _mm256_set1_epi16(4));
        newP0 = _mm256_blendv_epi8(newP0, threeTap(p1, p0, q1), strongEdge);
        newQ0 = _mm256_blendv_epi8(newQ0, threeTap(q1, q0, p1), strongEdge);
    }
    narrow(_mm256_blendv_epi8(p0, newP0, filter), _mm256_blendv_epi8(q0, newQ0, filter), s[1], s[2]);
}

// 16x16 byte transpose: four rounds of interleaving register i with i + 8
// rotate the (register, byte) index bits by one each, so four give the
// transpose (and the same function undoes it).
AVC_TARGET_V3 AVC_INLINE void transpose16x16(__m128i r[16])
{
    AVC_UNROLL
    for (int round = 0; round < 4; ++round) {
        __m128i t[16];
        AVC_UNROLL
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
        }
        AVC_UNROLL
        for (int i = 0; i < 16; ++i) r[i] = t[i];
    }
}

// Within each 32-bit group of 4 lines x 4 bytes: byte (line, column) to (column, line).
AVC_TARGET_V3 AVC_INLINE __m128i transposeBytes4x4(__m128i v)
{
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}

AVC_TARGET_V3 AVC_INLINE void transposeWords4x4(__m128i c[4])
{
    const __m128i ab0 = _mm_unpacklo_epi32(c[0], c[1]), ab1 = _mm_unpackhi_epi32(c[0], c[1]);
    const __m128i cd0 = _mm_unpacklo_epi32(c[2], c[3]), cd1 = _mm_unpackhi_epi32(c[2], c[3]);
    c[0] = _mm_unpacklo_epi64(ab0, cd0);
    c[1] = _mm_unpackhi_epi64(ab0, cd0);
    c[2] = _mm_unpacklo_epi64(ab1, cd1);
    c[3] = _mm_unpackhi_epi64(ab1, cd1);
}

AVC_TARGET_V3 AVC_INLINE int32_t load4(const uint8_t* s)
{
    int32_t v;
    std::memcpy(&v, s, 4);
    return v;
}

// The 4 samples at line[i] for 16 lines into c[column] (lane = line): lines
// 0..7 at a + i * strideA, lines 8..15 at b + (i - 8) * strideB.
AVC_TARGET_V3 AVC_INLINE void gatherColumns4(const uint8_t* a, ptrdiff_t strideA, const uint8_t* b, ptrdiff_t strideB,
    __m128i c[4])
{
    AVC_UNROLL
    for (int j = 0; j < 4; ++j) {
        const uint8_t* base = j < 2 ? a + 4 * j * strideA : b + 4 * (j - 2) * strideB;
        const ptrdiff_t stride = j < 2 ? strideA : strideB;
        c[j] = transposeBytes4x4(
            _mm_setr_epi32(load4(base), load4(base + stride), load4(base + 2 * stride), load4(base + 3 * stride)));
    }
    transposeWords4x4(c);
}

// The inverse of gatherColumns4: c[column] back to 4 samples per line.
AVC_TARGET_V3 AVC_INLINE void scatterColumns4(__m128i c[4], uint8_t* a, ptrdiff_t strideA, uint8_t* b, ptrdiff_t strideB)
{
    transposeWords4x4(c);
    AVC_UNROLL
    for (int j = 0; j < 4; ++j) {
        uint8_t* base = j < 2 ? a + 4 * j * strideA : b + 4 * (j - 2) * strideB;
        const ptrdiff_t stride = j < 2 ? strideA : strideB;
        alignas(16) int32_t lines[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lines), transposeBytes4x4(c[j]));
        AVC_UNROLL
        for (int i = 0; i < 4; ++i) std::memcpy(base + i * stride, &lines[i], 4);
    }
}

AVC_TARGET_V3 AVC_INLINE __m128i loadRow(const uint8_t* s)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
}

AVC_TARGET_V3 AVC_INLINE void storeRow(uint8_t* d, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
}

// The luma edges of one direction (0 vertical, 1 horizontal) whose bits are
// in `active`, in order; lines[4 e .. 4 e + 7] hold p3..q3 of edge e.
AVC_TARGET_V3 AVC_INLINE void filterLumaEdges(const AvcDeblockMacroblock& mb, int dir, unsigned active, __m128i lines[20])
{
    const __m128i bySegment = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const uint8_t qpP = dir ? mb.topQp[0] : mb.leftQp[0];
    AVC_UNROLL
    for (int edge = 0; edge < 4; ++edge) {
        if (!(active & (1u << edge))) continue;
        const uint8_t* bS = mb.strength[dir][edge];
        const EdgeLimits limits = edgeLimits(edge ? mb.qp[0] : qpP, mb.qp[0], mb.filterOffsetA, mb.filterOffsetB, 0);
        const __m128i bSBytes = spreadStrengths(bS, bySegment);
        filterLumaEdge16(lines + 4 * edge, bSBytes, _mm_shuffle_epi8(limits.tc0ByStrength, bSBytes), limits.alpha,
            limits.beta, anyStrong(strengthWord(bS)));
    }
}

// The luma edges of the macroblock.
AVC_TARGET_V3 void filterLuma(const AvcDeblockMacroblock& mb)
{
    const ptrdiff_t stride = mb.strideY;
    uint8_t* const luma = mb.luma;
    const bool outer[2] = {mb.filterLeft != 0, mb.filterTop != 0};
    // The edges to filter per direction, bit e for the edge at 4e.
    unsigned active[2] = {0, 0};
    AVC_UNROLL
    for (int dir = 0; dir < 2; ++dir)
        AVC_UNROLL
        for (int edge = 0; edge < 4; ++edge) {
            if ((edge == 0 && !outer[dir]) || (mb.transform8x8 && (edge & 1))) continue;
            if (strengthWord(mb.strength[dir][edge]) != 0) active[dir] |= 1u << edge;
        }
    if (!(active[0] | active[1])) return;

    // rows[4 + y] is row y of the macroblock; rows 0..3 the last four of the
    // macroblock above (loaded when the top edge is filtered).
    __m128i rows[20];
    AVC_UNROLL
    for (int y = 0; y < 16; ++y) rows[4 + y] = loadRow(luma + y * stride);

    if (active[0]) {
        // columns[4 + x] is column x; columns 0..3 the last four of the
        // macroblock on the left.
        __m128i columns[20];
        AVC_UNROLL
        for (int x = 0; x < 16; ++x) columns[4 + x] = rows[4 + x];
        transpose16x16(columns + 4);
        if (active[0] & 1) gatherColumns4(luma - 4, stride, luma - 4 + 8 * stride, stride, columns);
        filterLumaEdges(mb, 0, active[0], columns);
        if (active[0] & 1) scatterColumns4(columns, luma - 4, stride, luma - 4 + 8 * stride, stride);
        AVC_UNROLL
        for (int x = 0; x < 16; ++x) rows[4 + x] = columns[4 + x];
        transpose16x16(rows + 4);
    }

    if (active[1] & 1)
        AVC_UNROLL
        for (int y = 0; y < 4; ++y) rows[y] = loadRow(luma + (y - 4) * stride);
    filterLumaEdges(mb, 1, active[1], rows);
    if (active[1] & 1)
        AVC_UNROLL
        for (int y = 1; y < 4; ++y) storeRow(luma + (y - 4) * stride, rows[y]);
    AVC_UNROLL
    for (int y = 0; y < 16; ++y) storeRow(luma + y * stride, rows[4 + y]);
}

// Cb and Cr limits side by side: Cb in lanes 0..7, Cr in 8..15.
struct ChromaLimits {
    __m256i alpha, beta;
    __m128i tcCb, tcCr;
};

AVC_TARGET_V3 AVC_INLINE ChromaLimits chromaLimits(const AvcDeblockMacroblock& mb, const uint8_t qpP[3])
{
    const EdgeLimits cb = edgeLimits(qpP[1], mb.qp[1], mb.filterOffsetA, mb.filterOffsetB, 1);
    const EdgeLimits cr = edgeLimits(qpP[2], mb.qp[2], mb.filterOffsetA, mb.filterOffsetB, 1);
    ChromaLimits limits;
    limits.alpha = _mm256_set_m128i(_mm_set1_epi16(cr.alpha), _mm_set1_epi16(cb.alpha));
    limits.beta = _mm256_set_m128i(_mm_set1_epi16(cr.beta), _mm_set1_epi16(cb.beta));
    limits.tcCb = cb.tc0ByStrength;
    limits.tcCr = cr.tc0ByStrength;
    return limits;
}

AVC_TARGET_V3 AVC_INLINE void filterChromaWith(__m128i s[4], const uint8_t bS[4], const ChromaLimits& limits)
{
    // Lines 2k and 2k + 1 of each plane take bS[k].
    const __m128i bSBytes = spreadStrengths(bS, _mm_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3));
    const __m128i tc = _mm_unpacklo_epi64(
        _mm_shuffle_epi8(limits.tcCb, bSBytes), _mm_shuffle_epi8(limits.tcCr, bSBytes));
    filterChromaEdge16(s, bSBytes, tc, limits.alpha, limits.beta, anyStrong(strengthWord(bS)));
}

AVC_TARGET_V3 AVC_INLINE __m128i loadChromaRows(const uint8_t* cb, const uint8_t* cr)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)));
}

AVC_TARGET_V3 AVC_INLINE void storeChromaRows(uint8_t* cb, uint8_t* cr, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr), _mm_unpackhi_epi64(v, v));
}

// The chroma edges of the macroblock (Cb and Cr together).
AVC_TARGET_V3 void filterChroma(const AvcDeblockMacroblock& mb)
{
    const ptrdiff_t stride = mb.strideC;
    const bool outer[2] = {mb.filterLeft != 0, mb.filterTop != 0};
    const uint8_t* neighbourQp[2] = {mb.leftQp, mb.topQp};
    bool any[2][2];
    AVC_UNROLL
    for (int dir = 0; dir < 2; ++dir)
        AVC_UNROLL
        for (int edge = 0; edge < 2; ++edge)
            any[dir][edge] = (edge || outer[dir]) && strengthWord(mb.strength[dir][2 * edge]) != 0;
    if (!(any[0][0] | any[0][1] | any[1][0] | any[1][1])) return;
    const ChromaLimits inner = chromaLimits(mb, mb.qp);
    AVC_UNROLL
    for (int dir = 0; dir < 2; ++dir)
        AVC_UNROLL
        for (int edge = 0; edge < 2; ++edge) {
            if (!any[dir][edge]) continue;
            const ChromaLimits limits = edge ? inner : chromaLimits(mb, neighbourQp[dir]);
            const uint8_t* bS = mb.strength[dir][2 * edge];
            __m128i s[4];
            if (dir == 0) {
                // p1..q1 of 8 Cb and 8 Cr lines at chroma x = 4 edge - 2.
                uint8_t* cb = mb.cb + 4 * edge - 2;
                uint8_t* cr = mb.cr + 4 * edge - 2;
                gatherColumns4(cb, stride, cr, stride, s);
                filterChromaWith(s, bS, limits);
                scatterColumns4(s, cb, stride, cr, stride);
            } else {
                uint8_t* cb = mb.cb + (4 * edge - 2) * stride;
                uint8_t* cr = mb.cr + (4 * edge - 2) * stride;
                AVC_UNROLL
                for (int i = 0; i < 4; ++i) s[i] = loadChromaRows(cb + i * stride, cr + i * stride);
                filterChromaWith(s, bS, limits);
                storeChromaRows(cb + stride, cr + stride, s[1]);
                storeChromaRows(cb + 2 * stride, cr + 2 * stride, s[2]);
            }
        }
}

} // namespace

AVC_TARGET_V3 void avcDeblockMacroblockAvx2(const AvcDeblockMacroblock& mb)
{
    // The macroblock on the right comes next: ask early for the cache lines
    // of its rows (and of the rows above it) that this one does not share.
    AVC_UNROLL
    for (int y = -4; y < 16; ++y) _mm_prefetch(reinterpret_cast<const char*>(mb.luma + y * mb.strideY + 31), _MM_HINT_T0);
    AVC_UNROLL
    for (int y = -2; y < 8; ++y) {
        _mm_prefetch(reinterpret_cast<const char*>(mb.cb + y * mb.strideC + 15), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(mb.cr + y * mb.strideC + 15), _MM_HINT_T0);
    }
    filterLuma(mb);
    filterChroma(mb);
}

#endif
