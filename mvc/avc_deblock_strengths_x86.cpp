// The boundary strengths of an inter macroblock for x86-64-v3 (AVX2),
// compiled for that level through its target attributes only. The motion of
// the macroblock and its neighbours is taken once in raster order, one
// 32-bit lane per 4x4 block (rows 0 and 1 in one register, rows 2 and 3 in
// another): per list the picture (-1 unused) and the vector (0 where the
// list is unused); the 16 vertical and 16 horizontal block pairs are then
// compared in a few vector operations, and the coefficient conditions are
// bit tests on 16-bit masks. The results are those of the portable
// derivation, which the tests check on random records.

#include "mvc/avc_deblock.h"
#include "mvc/avc_dsp.h"
#include "mvc/avc_records.h"

#include <cstring>

#if defined(__x86_64__)

#include <immintrin.h>

#define AVC_TARGET_V3 __attribute__((target("popcnt,sse3,ssse3,sse4.1,sse4.2,avx,avx2,fma,bmi,bmi2")))
#define AVC_INLINE __attribute__((always_inline)) inline

namespace {

// Per list: [list][0] rows 0 and 1, [list][1] rows 2 and 3.
struct MotionLanes {
    __m256i picture[2][2];
    __m256i mv[2][2];
};

AVC_TARGET_V3 AVC_INLINE MotionLanes motionLanes(const AvcMacroblock& mb)
{
    // mv is kept in luma4x4BlkIdx order: blocks 0..7 are rows 0 and 1 as
    // 0 1 4 5 / 2 3 6 7, blocks 8..15 rows 2 and 3 likewise.
    const __m256i rowsOfBlocks = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256i upperQuadrants = _mm256_setr_epi32(0, 0, 1, 1, 0, 0, 1, 1);
    const __m256i lowerQuadrants = _mm256_setr_epi32(2, 2, 3, 3, 2, 2, 3, 3);
    const __m256i unused = _mm256_set1_epi32(-1);
    MotionLanes m;
    for (int list = 0; list < 2; ++list) {
        int32_t index, slot;
        std::memcpy(&index, mb.refIdx[list], 4);
        std::memcpy(&slot, mb.refSlot[list], 4);
        const __m256i indexLanes = _mm256_cvtepi8_epi32(_mm_cvtsi32_si128(index));
        const __m256i slotLanes = _mm256_cvtepi8_epi32(_mm_cvtsi32_si128(slot));
        // The slot where the quadrant uses the list, else -1 (a negative
        // slot counts as unused too).
        const __m256i zero = _mm256_setzero_si256();
        const __m256i quadrants = _mm256_blendv_epi8(slotLanes, unused,
            _mm256_or_si256(_mm256_cmpgt_epi32(zero, indexLanes), _mm256_cmpgt_epi32(zero, slotLanes)));
        const __m256i* vectors = reinterpret_cast<const __m256i*>(mb.mv[list]);
        for (int half = 0; half < 2; ++half) {
            const __m256i picture = _mm256_permutevar8x32_epi32(quadrants, half ? lowerQuadrants : upperQuadrants);
            const __m256i used = _mm256_cmpgt_epi32(picture, unused);
            m.picture[list][half] = picture;
            m.mv[list][half] =
                _mm256_and_si256(_mm256_permutevar8x32_epi32(_mm256_loadu_si256(vectors + half), rowsOfBlocks), used);
        }
    }
    return m;
}

// All ones in the 32-bit lanes whose vectors are 4 or more quarter samples
// apart in x or y (saturating differences: no wrap-around).
AVC_TARGET_V3 AVC_INLINE __m256i vectorsApart(__m256i a, __m256i b)
{
    const __m256i distance = _mm256_max_epi16(_mm256_subs_epi16(a, b), _mm256_subs_epi16(b, a));
    const __m256i far = _mm256_cmpgt_epi16(distance, _mm256_set1_epi16(3));
    return _mm256_xor_si256(_mm256_cmpeq_epi32(far, _mm256_setzero_si256()), _mm256_set1_epi32(-1));
}

// The motion condition of bS 1 (8.7.2.1) per lane, block p against block q.
// With the unused lists as picture -1 and vector 0: straight pairing (same
// pictures list by list) or crossed pairing; the motion matches when some
// pairing that holds has no vectors apart.
AVC_TARGET_V3 AVC_INLINE __m256i motionDiffers(__m256i pp0, __m256i pp1, __m256i pm0, __m256i pm1, __m256i qp0,
    __m256i qp1, __m256i qm0, __m256i qm1)
{
    const __m256i straight = _mm256_and_si256(_mm256_cmpeq_epi32(pp0, qp0), _mm256_cmpeq_epi32(pp1, qp1));
    const __m256i crossed = _mm256_and_si256(_mm256_cmpeq_epi32(pp0, qp1), _mm256_cmpeq_epi32(pp1, qp0));
    const __m256i straightApart = _mm256_or_si256(vectorsApart(pm0, qm0), vectorsApart(pm1, qm1));
    const __m256i crossedApart = _mm256_or_si256(vectorsApart(pm0, qm1), vectorsApart(pm1, qm0));
    const __m256i matches =
        _mm256_or_si256(_mm256_andnot_si256(straightApart, straight), _mm256_andnot_si256(crossedApart, crossed));
    return _mm256_xor_si256(matches, _mm256_set1_epi32(-1));
}

// 16 bits in raster order from the sign bits of two 8-lane masks.
AVC_TARGET_V3 AVC_INLINE unsigned laneBits(__m256i low, __m256i high)
{
    return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(low)))
        | unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(high))) << 8;
}

// Bit i (raster order): block i holds coefficients. A CAVLC macroblock with
// 8x8 transforms counts every 4x4 block of an 8x8 block with coefficients.
AVC_TARGET_V3 AVC_INLINE unsigned codedBits(const AvcMacroblock& mb, bool cavlc)
{
    const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mb.nonZero));
    const __m128i zero = _mm_setzero_si128();
    const __m128i empty = cavlc && mb.ctxContrib[4] ? _mm_cmpeq_epi32(counts, zero) : _mm_cmpeq_epi8(counts, zero);
    const __m128i raster = _mm_shuffle_epi8(empty, _mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15));
    return ~unsigned(_mm_movemask_epi8(raster)) & 0xffffu;
}

// 0xff in byte i where bit i of the 16-bit mask is set.
AVC_TARGET_V3 AVC_INLINE __m128i bitBytes(unsigned bits)
{
    const __m128i select = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(int(bits)),
        _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
    return _mm_cmpeq_epi8(_mm_and_si128(spread, select), select);
}

// Byte i: 2 where bit i of `coded`, else 1 where bit i of `moved`, else 0.
AVC_TARGET_V3 AVC_INLINE __m128i strengthBytes(unsigned coded, unsigned moved)
{
    return _mm_max_epu8(_mm_and_si128(bitBytes(coded), _mm_set1_epi8(2)), _mm_and_si128(bitBytes(moved), _mm_set1_epi8(1)));
}

} // namespace

AVC_TARGET_V3 void avcInterStrengthsAvx2(const AvcMacroblock& mb, const AvcMacroblock* left, const AvcMacroblock* top,
    bool cavlc, uint8_t strength[2][4][4])
{
    const MotionLanes q = motionLanes(mb);
    // A missing neighbour stands in as the macroblock itself; its edge is
    // set to 0 below.
    const MotionLanes l = left ? motionLanes(*left) : q, t = top ? motionLanes(*top) : q;

    // Vertical edges: block i against block i - 1 in its row (a row is one
    // 128-bit half), column 0 against column 3 of the left macroblock.
    __m256i vertical[2], horizontal[2];
    for (int half = 0; half < 2; ++half) {
        __m256i p[2][2];
        for (int list = 0; list < 2; ++list) {
            p[list][0] = _mm256_or_si256(_mm256_slli_si256(q.picture[list][half], 4),
                _mm256_srli_si256(l.picture[list][half], 12));
            p[list][1] = _mm256_or_si256(_mm256_slli_si256(q.mv[list][half], 4), _mm256_srli_si256(l.mv[list][half], 12));
        }
        vertical[half] = motionDiffers(p[0][0], p[1][0], p[0][1], p[1][1], q.picture[0][half], q.picture[1][half],
            q.mv[0][half], q.mv[1][half]);
    }
    // Horizontal edges: rows 0, 1 against the upper macroblock's row 3 and
    // row 0; rows 2, 3 against rows 1, 2.
    {
        __m256i p[2][2][2]; // [half][list][picture, mv]
        for (int list = 0; list < 2; ++list) {
            p[0][list][0] = _mm256_permute2x128_si256(t.picture[list][1], q.picture[list][0], 0x21);
            p[0][list][1] = _mm256_permute2x128_si256(t.mv[list][1], q.mv[list][0], 0x21);
            p[1][list][0] = _mm256_permute2x128_si256(q.picture[list][0], q.picture[list][1], 0x21);
            p[1][list][1] = _mm256_permute2x128_si256(q.mv[list][0], q.mv[list][1], 0x21);
        }
        for (int half = 0; half < 2; ++half)
            horizontal[half] = motionDiffers(p[half][0][0], p[half][1][0], p[half][0][1], p[half][1][1],
                q.picture[0][half], q.picture[1][half], q.mv[0][half], q.mv[1][half]);
    }

    const unsigned coded = codedBits(mb, cavlc);
    const unsigned leftCoded = left ? codedBits(*left, cavlc) : 0, topCoded = top ? codedBits(*top, cavlc) : 0;
    // Bit i: the edge on the left of (above) block i has a coded side.
    const unsigned codedVertical = coded | ((coded << 1) & 0xeeeeu) | ((leftCoded >> 3) & 0x1111u);
    const unsigned codedHorizontal = coded | ((coded << 4) & 0xfff0u) | ((topCoded >> 12) & 0x000fu);

    // Byte 4 e + k of the horizontal result is edge e, segment k (raster
    // order); the vertical one is transposed.
    alignas(16) uint8_t bytes[2][16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes[0]),
        _mm_shuffle_epi8(strengthBytes(codedVertical, laneBits(vertical[0], vertical[1])),
            _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)));
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes[1]),
        strengthBytes(codedHorizontal, laneBits(horizontal[0], horizontal[1])));
    // Macroblock edges: 4 next to an intra macroblock, 0 without a neighbour.
    const AvcMacroblock* neighbour[2] = {left, top};
    for (int dir = 0; dir < 2; ++dir)
        if (!neighbour[dir] || !neighbour[dir]->isInter)
            std::memset(bytes[dir], neighbour[dir] ? 4 : 0, 4);
    std::memcpy(strength, bytes, sizeof bytes);
}

#endif
