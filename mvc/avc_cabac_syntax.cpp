#include "mvc/avc_cabac_syntax.h"

#include "mvc/avc_block_neighbours.h"
#include "mvc/avc_cabac.h"

namespace {

inline int dec(AvcSliceState* s, int ctxIdx) { return decodeDecision(s, ctxIdx); }

// The contexts of an intra mb_type after its first bin (Table 9-39): the
// I-slice type itself (offset 3) or the intra suffix of P (17) and B (32)
// types.
struct IntraCtx {
    int luma, chroma, chroma2, mode0, mode1;
};
constexpr IntraCtx kIntraI = {6, 7, 8, 9, 10};
constexpr IntraCtx kIntraP = {18, 19, 19, 20, 20};
constexpr IntraCtx kIntraB = {33, 34, 34, 35, 35};

// 0 I_NxN, 1..24 Intra16x16, 25 I_PCM; the first bin at `first`.
int intraMbType(AvcSliceState* s, int first, const IntraCtx& c)
{
    if (!dec(s, first)) return 0;
    if (decodeTerminate(s)) return 25;
    const int luma = dec(s, c.luma);
    int chroma = dec(s, c.chroma);
    if (chroma) chroma += dec(s, c.chroma2);
    const int mode = dec(s, c.mode0) << 1;
    return 1 + (mode | dec(s, c.mode1)) + 4 * chroma + 12 * luma;
}

// Table 9-43, frame-coded: ctxIdxInc of significant_coeff_flag and
// last_significant_coeff_flag of 8x8 blocks by scan position.
constexpr uint8_t kSig8x8[63] = {0, 1, 2, 3, 4, 5, 5, 4, 4, 3, 3, 4, 4, 4, 5, 5, 4, 4, 4, 4, 3, 3, 6, 7, 7, 7, 8, 9,
    10, 9, 8, 7, 7, 6, 11, 12, 13, 11, 6, 7, 8, 9, 14, 10, 9, 8, 6, 11, 12, 13, 11, 6, 9, 14, 10, 9, 11, 12, 13, 11,
    14, 10, 12};
constexpr uint8_t kLast8x8[63] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8};

// Context bases per category: coded_block_flag, significant, last, level.
// The significant and last bases of the categories starting at scan
// position 1 are one lower, so that base + position is the context.
constexpr int16_t kCatBase[6][4] = {
    {85, 105, 166, 227}, {89, 119, 180, 237}, {93, 134, 195, 247}, {97, 149, 210, 257}, {101, 151, 212, 266},
    {-1, 402, 417, 426}};

// The last flags' contexts of the 4x4 categories lie this far after their
// significance contexts.
constexpr unsigned kLastFromSig = 61;
static_assert(kCatBase[0][2] - kCatBase[0][1] == kLastFromSig && kCatBase[1][2] - kCatBase[1][1] == kLastFromSig &&
    kCatBase[2][2] - kCatBase[2][1] == kLastFromSig && kCatBase[3][2] - kCatBase[3][1] == kLastFromSig &&
    kCatBase[4][2] - kCatBase[4][1] == kLastFromSig);

// Pair start of 8x8 block b within a group of `cabacBits`.
constexpr int kPairStart[4] = {0, 5, 4, 2};
// Own bit of 8x8 block b within a group.
constexpr int kOwnBit[4] = {5, 3, 2, 7};

}  // namespace

void avcCabacPrepareNeighbours(AvcSliceState* s)
{
    for (int i = 0; i < 12; ++i) {
        int sum = s->mbA->ctxContrib[i] + s->mbB->ctxContrib[i];
        if (i >= 6 && i <= 10) sum += s->mbB->ctxContrib[i];
        s->ctxIncSums[i] = static_cast<uint8_t>(sum);
    }
    s->currMb->cabacBits = ((s->mbA->cabacBits >> 3) & 0x111111u) | ((s->mbB->cabacBits >> 1) & 0x424242u);
}

int parseMbSkipFlag(AvcSliceState* s)
{
    return dec(s, (s->task.sliceType == 1 ? 26 : 13) - s->ctxIncSums[1]);
}

int parseMbTypeI(AvcSliceState* s) { return intraMbType(s, 5 - s->ctxIncSums[2], kIntraI); }

int parseMbTypeP(AvcSliceState* s)
{
    if (dec(s, 14)) return 5 + intraMbType(s, 17, kIntraP);
    if (!dec(s, 15)) return dec(s, 16) ? 3 : 0;
    return dec(s, 17) ? 1 : 2;
}

int parseMbTypeB(AvcSliceState* s)
{
    if (!dec(s, 29 - s->ctxIncSums[3])) return 0;
    if (!dec(s, 30)) return 1 + dec(s, 32);
    int bits = dec(s, 31) << 3;
    bits |= dec(s, 32) << 2;
    bits |= dec(s, 32) << 1;
    bits |= dec(s, 32);
    if (bits < 8) return bits + 3;
    if (bits == 13) return 23 + intraMbType(s, 32, kIntraB);
    if (bits == 14) return 11;
    if (bits == 15) return 22;
    return 12 + (((bits - 8) << 1) | dec(s, 32));
}

int parseSubMbTypeP(AvcSliceState* s)
{
    if (dec(s, 21)) return 0;
    if (!dec(s, 22)) return 1;
    return dec(s, 23) ? 2 : 3;
}

int parseSubMbTypeB(AvcSliceState* s)
{
    if (!dec(s, 36)) return 0;
    if (!dec(s, 37)) return 1 + dec(s, 39);
    if (dec(s, 38)) {
        if (dec(s, 39)) return 11 + dec(s, 39);
        const int hi = dec(s, 39) << 1;
        return 7 + (hi | dec(s, 39));
    }
    const int hi = dec(s, 39) << 1;
    return 3 + (hi | dec(s, 39));
}

int parseRefIdxValue(AvcSliceState* s, int ctxInc)
{
    AvcCabacEngine e = cabacEngineOf(&s->task.bits);
    int value = 0;
    if (cabacDecision(e, s->cabacStates + 54 + ctxInc)) {
        value = 1;
        uint8_t* ctx = s->cabacStates + 58;
        while (value < 32 && cabacDecision(e, ctx)) {
            ++value;
            ctx = s->cabacStates + 59;
        }
    }
    cabacEngineStore(e);
    return value;
}

int refIdxCtxInc(const AvcSliceState* s, int list, int b)
{
    return static_cast<int>((s->currMb->cabacBits >> (8 + 8 * list + kPairStart[b])) & 3);
}

void setRefIdxBit(AvcSliceState* s, int list, int b)
{
    s->currMb->cabacBits |= 1u << (8 + 8 * list + kOwnBit[b]);
}

void parseRefIdx(AvcSliceState* s, unsigned mask)
{
    AvcMacroblock* mb = s->currMb;
    // Quadrants a partition covers beyond its own: 16x16 and 16x8 cover the
    // one to their right, 16x16 and 8x16 the one below.
    const bool spreadRight = !(mask & 0x122u);
    const bool spreadDown = !(mask & 0x144u);
    for (int bit = 0; bit < 8; ++bit) {
        if (!(mask & (1u << bit))) continue;
        const int list = bit >> 2;
        const int q = bit & 3;
        int value = 0;
        if (s->refIdxPresent & (1u << bit)) {
            value = parseRefIdxValue(s, refIdxCtxInc(s, list, q));
            if (value > s->maxRefIdx[list]) value = s->maxRefIdx[list] < 0 ? 0 : s->maxRefIdx[list];
        }
        int covered = 1 << q;
        if (spreadRight) covered |= covered << 1;
        if (spreadDown) covered |= covered << 2;
        for (int c = 0; c < 4; ++c) {
            if (!(covered & (1 << c))) continue;
            mb->refIdx[list][c] = static_cast<int8_t>(value);
            if (value > 0) setRefIdxBit(s, list, c);
        }
    }
    for (int list = 0; list < 2; ++list)
        for (int q = 0; q < 4; ++q) {
            const int idx = mb->refIdx[list][q];
            mb->refSlot[list][q] = idx < 0 ? -1 : s->task.refPicList[list][idx & 31];
        }
}

int parseMvdComponent(AvcSliceState* s, int component, int absSum)
{
    uint8_t* const base = s->cabacStates + (component ? 47 : 40);
    const int inc = absSum < 3 ? 0 : (absSum <= 32 ? 1 : 2);
    AvcCabacEngine e = cabacEngineOf(&s->task.bits);
    int value = 0;
    if (cabacDecision(e, base + inc)) {
        // Prefix: truncated unary with cMax 9, bins 1.. at +3, +4, +5, +6...
        value = 1;
        while (value < 9 && cabacDecision(e, base + (value < 4 ? value + 2 : 6))) ++value;
        if (value >= 9) {
            // Exp-Golomb suffix of order 3; its unary part has at most 12 bins.
            int k = 3;
            int ones = 0;
            while (ones < 11 && cabacBypass(e)) {
                value += 1 << k;
                ++k;
                ++ones;
            }
            if (ones == 11) cabacBypass(e);
            int bits = 0;
            while (k-- > 0) bits = (bits << 1) | cabacBypass(e);
            value += bits;
        }
        // The sign without a branch: -value is ~value + 1.
        const int negative = cabacBypass(e);
        value = (value ^ -negative) + negative;
    }
    cabacEngineStore(e);
    return value;
}

int mvdAbsSum(const AvcSliceState* s, int list, int block, int component)
{
    const AvcBlockNeighbours n = avcBlockNeighbours(s, block);
    return n.a->absMvd[list][n.aIndex][component] + n.b->absMvd[list][n.bIndex][component];
}

int parseMbQpDelta(AvcSliceState* s)
{
    int k = 0;
    if (dec(s, 60 + (s->prevQpDeltaNonZero ? 1 : 0))) {
        k = 1;
        int ctx = 62;
        while (k < 53 && dec(s, ctx)) {
            ++k;
            ctx = 63;
        }
    }
    const int value = k == 53 ? -26 : ((k & 1) ? (k + 1) / 2 : -(k / 2));
    s->prevQpDeltaNonZero = value != 0;
    return value;
}

int parseIntraPredMode(AvcSliceState* s, int predicted)
{
    if (dec(s, 68)) return predicted;
    int rem = dec(s, 69);
    rem |= dec(s, 69) << 1;
    rem |= dec(s, 69) << 2;
    return rem < predicted ? rem : rem + 1;
}

int parseIntraChromaPredMode(AvcSliceState* s)
{
    if (!dec(s, 64 + s->ctxIncSums[5])) return 0;
    if (!dec(s, 67)) return 1;
    return dec(s, 67) ? 3 : 2;
}

int parseCodedBlockPattern(AvcSliceState* s)
{
    AvcMacroblock* mb = s->currMb;
    AvcCabacEngine e = cabacEngineOf(&s->task.bits);
    int luma = 0;
    uint32_t bits = mb->cabacBits;
    for (int b = 0; b < 4; ++b) {
        const int pair = static_cast<int>((bits >> kPairStart[b]) & 3);
        if (cabacDecision(e, s->cabacStates + 76 - pair)) {
            luma |= 1 << b;
            bits |= 1u << kOwnBit[b];
        }
    }
    mb->cabacBits = bits;
    int chroma = 0;
    if (cabacDecision(e, s->cabacStates + 77 + s->ctxIncSums[6]))
        chroma = 1 + cabacDecision(e, s->cabacStates + 81 + s->ctxIncSums[7]);
    cabacEngineStore(e);
    mb->ctxContrib[6] = chroma >= 1;
    mb->ctxContrib[7] = chroma == 2;
    return luma | chroma << 4;
}

int parseTransformSize8x8Flag(AvcSliceState* s) { return dec(s, 399 + s->ctxIncSums[4]); }

int parseEndOfSlice(AvcSliceState* s) { return decodeTerminate(s); }

int parseCodedBlockFlag(AvcSliceState* s, int cat, int condA, int condB)
{
    return dec(s, kCatBase[cat][0] + condA + 2 * condB);
}

void cbfNeighbourFlags(const AvcSliceState* s, int block, int intra, int* condA, int* condB)
{
    const unsigned missing = avcBlockMissing(s, block);
    const AvcBlockNeighbours n = avcBlockNeighbours(s, block);
    *condA = (missing & 1) ? intra : n.a->nonZero[n.aIndex] != 0;
    *condB = (missing & 2) ? intra : n.b->nonZero[n.bIndex] != 0;
}

int parseCodedBlockFlagDc(AvcSliceState* s, int k)
{
    // Cb and Cr DC share the chroma DC contexts.
    return dec(s, (k ? 97 : 85) + s->ctxIncSums[8 + k]);
}

void avcCabacIntraMissingTerms(AvcSliceState* s, unsigned missing)
{
    const int add = ((missing & 1) ? 1 : 0) + ((missing & 2) ? 2 : 0);
    for (int k = 8; k <= 10; ++k) s->ctxIncSums[k] = static_cast<uint8_t>(s->ctxIncSums[k] + add);
}

// The engine stays in local variables through the loops below, so that
// its range and offset live in registers.

uint64_t parseSignificanceMap4x4(AvcSliceState* s, int cat, int first, int last)
{
    uint8_t* const sig = s->cabacStates + kCatBase[cat][1];
    AvcCabacEngine e = cabacEngineOf(&s->task.bits);
    // One bin per iteration and no branch on its value: after a
    // significant_coeff_flag of 1 comes the last_significant_coeff_flag of
    // the same position, otherwise the significant_coeff_flag of the next.
    // Both candidate states are loaded before the bin is known and the next
    // one is picked by a mask. (sig[last] is read but never used.)
    unsigned i = static_cast<unsigned>(first);
    uint8_t* where = sig + i;
    unsigned state = *where;
    unsigned lastDue = 0;
    uint64_t mask = 0;
    for (;;) {
        const unsigned sigNext = sig[i + 1];
        const unsigned lastHere = sig[i + kLastFromSig];
        const unsigned bin = static_cast<unsigned>(cabacDecisionStateSelect(e, state));
        *where = static_cast<uint8_t>(state);
        if (lastDue & bin) break;
        const unsigned found = bin & ~lastDue;
        mask |= uint64_t{found} << i;
        i += found ^ 1;
        if (i == static_cast<unsigned>(last)) {
            mask |= uint64_t{1} << last;
            break;
        }
        lastDue = found;
        const unsigned pick = 0u - found;
        state = sigNext ^ ((sigNext ^ lastHere) & pick);
        where = sig + i + (kLastFromSig & pick);
    }
    cabacEngineStore(e);
    return mask;
}

uint64_t parseSignificanceMap8x8(AvcSliceState* s)
{
    uint8_t* const sig = s->cabacStates + 402;
    uint8_t* const lastFlag = s->cabacStates + 417;
    AvcCabacEngine e = cabacEngineOf(&s->task.bits);
    uint64_t mask = 0;
    int i = 0;
    for (; i < 63; ++i) {
        if (cabacDecision(e, sig + kSig8x8[i])) {
            mask |= uint64_t{1} << i;
            if (cabacDecision(e, lastFlag + kLast8x8[i])) break;
        }
    }
    cabacEngineStore(e);
    return i == 63 ? mask | uint64_t{1} << 63 : mask;
}

int parseLevels(AvcSliceState* s, int cat, uint64_t mask, const uint8_t* scan, int32_t* coeffs)
{
    uint8_t* const base = s->cabacStates + kCatBase[cat][3];
    AvcCabacEngine e = cabacEngineOf(&s->task.bits);
    // The context increments as they follow from numDecodAbsLevelEq1 and
    // numDecodAbsLevelGt1: of the first bin 1 + Eq1 (at most 4) until a
    // level above 1 was decoded, 0 from then on; of the others 5 + Gt1 (at
    // most 4, 3 for chroma DC).
    const unsigned restMost = cat == avcCatChromaDc ? 8 : 9;
    unsigned first = 1;
    unsigned rest = 5;
    int count = 0;
    while (mask) {
        const int position = 63 - __builtin_clzll(mask);
        mask &= ~(uint64_t{1} << position);
        int32_t level = 1;
        if (cabacDecision(e, base + first)) {
            // Prefix: truncated unary, cMax 14.
            // All its bins after the first share one context: its state
            // stays in a register through them.
            uint8_t* const ctx = base + rest;
            unsigned state = *ctx;
            int prefix = 1;
            while (prefix < 14 && cabacDecisionState(e, state)) ++prefix;
            *ctx = static_cast<uint8_t>(state);
            level += prefix;
            if (prefix == 14) {
                // Exp-Golomb suffix of order 0; its unary part has at most 21 bins.
                int k = 0;
                while (k < 20 && cabacBypass(e)) ++k;
                if (k == 20) cabacBypass(e);
                int32_t bits = 0;
                for (int j = 0; j < k; ++j) bits = (bits << 1) | cabacBypass(e);
                level += (1 << k) - 1 + bits;
            }
            first = 0;
            rest += rest < restMost ? 1 : 0;
        } else {
            first += first - 1 < 3 ? 1 : 0;  // 1..3 up by one; 0 and 4 stay
        }
        // The sign without a branch: -level is ~level + 1.
        const int32_t negative = cabacBypass(e);
        coeffs[scan[position]] = (level ^ -negative) + negative;
        ++count;
    }
    cabacEngineStore(e);
    return count;
}

int parseResidualBlockCabac(
    AvcSliceState* s, int cat, int condA, int condB, const uint8_t* scan, int32_t* coeffs)
{
    uint64_t mask;
    if (cat == avcCatLuma8x8) {
        mask = parseSignificanceMap8x8(s);
    } else {
        if (!parseCodedBlockFlag(s, cat, condA, condB)) return 0;
        const int first = cat == avcCatLumaAc || cat == avcCatChromaAc ? 1 : 0;
        const int last = cat == avcCatChromaDc ? 3 : 15;
        mask = parseSignificanceMap4x4(s, cat, first, last);
    }
    return parseLevels(s, cat, mask, scan, coeffs);
}
