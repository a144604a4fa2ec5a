// CABAC syntax elements: values written with the standard's binarisations
// and context assignments (Tables 9-34 to 9-39, 9-43) by the reference
// encoder are read back by the decoder's parsers: mb_type of I, P and B
// slices, sub_mb_type, mb_skip_flag, ref_idx, mvd with its UEG3 escape,
// mb_qp_delta, intra modes, coded_block_pattern, transform_size_8x8_flag,
// end_of_slice_flag, and residual blocks of every category with UEG0 level
// escapes and 4x4 and 8x8 significance maps.

#include "mvc/avc_cabac.h"
#include "mvc/avc_cabac_syntax.h"
#include "mvc/avc_scan_tables.h"
#include "tests/mvc/avc_cabac_reference.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using avc_ref::Context;

namespace {

// Encoder side: contexts start equal to the decoder's.
struct Writer {
    avc_ref::Encoder e;
    Context ctx[1024];
    void bin(int ctxIdx, int b)
    {
        if (ctxIdx == 276) e.terminate(b);
        else e.decision(ctx[ctxIdx], b);
    }
    // A bin string with a rule giving each bin's ctxIdx from its index and
    // the bins before it.
    void bins(const std::string& s, const std::function<int(int, const std::string&)>& ctxOf)
    {
        for (size_t i = 0; i < s.size(); ++i) bin(ctxOf(static_cast<int>(i), s), s[i] == '1');
    }
    void bypass(int b) { e.bypass(b); }
    // Exp-Golomb of order k in bypass bins (clause 9.3.2.3).
    void expGolomb(int value, int k)
    {
        while (value >= (1 << k)) {
            bypass(1);
            value -= 1 << k;
            ++k;
        }
        bypass(0);
        while (k-- > 0) bypass((value >> k) & 1);
    }
};

// Binarisations of Tables 9-36 to 9-38.
std::string iMbTypeBins(int t)
{
    if (t == 0) return "0";
    if (t == 25) return "11";
    const int v = t - 1;
    const int luma = v / 12, chroma = (v / 4) % 3, mode = v % 4;
    std::string s = "10";
    s += luma ? "1" : "0";
    s += chroma == 0 ? "0" : (chroma == 1 ? "10" : "11");
    s += (mode & 2) ? "1" : "0";
    s += (mode & 1) ? "1" : "0";
    return s;
}
const char* const kPMbTypeBins[4] = {"000", "011", "010", "001"};
const char* const kBMbTypeBins[23] = {"0", "100", "101", "110000", "110001", "110010", "110011", "110100", "110101",
    "110110", "110111", "111110", "1110000", "1110001", "1110010", "1110011", "1110100", "1110101", "1110110",
    "1110111", "1111000", "1111001", "111111"};
const char* const kBIntraPrefix = "111101";
const char* const kPSubBins[4] = {"1", "00", "011", "010"};
const char* const kBSubBins[13] = {"0", "100", "101", "11000", "11001", "11010", "11011", "111000", "111001",
    "111010", "111011", "11110", "11111"};

// Table 9-39 context rules.
int iMbTypeCtx(int inc, int i, const std::string& b)
{
    switch (i) {
    case 0: return 3 + inc;
    case 1: return 276;
    case 2: return 3 + 3;
    case 3: return 3 + 4;
    case 4: return b[3] != '0' ? 3 + 5 : 3 + 6;
    case 5: return b[3] != '0' ? 3 + 6 : 3 + 7;
    default: return 3 + 7;
    }
}
int intraSuffixCtx(int offset, int i, const std::string& b)
{
    switch (i) {
    case 0: return offset;
    case 1: return 276;
    case 2: return offset + 1;
    case 3: return offset + 2;
    case 4: return b[3] != '0' ? offset + 2 : offset + 3;
    default: return offset + 3;
    }
}

void putMbType(Writer& w, int sliceType, int t, int inc)
{
    if (sliceType == 2) {
        w.bins(iMbTypeBins(t), [&](int i, const std::string& b) { return iMbTypeCtx(inc, i, b); });
        return;
    }
    int intra = -1;
    if (sliceType == 0) {
        if (t < 5) {
            w.bins(kPMbTypeBins[t], [](int i, const std::string& b) { return i == 0 ? 14 : (i == 1 ? 15 : (b[1] != '1' ? 16 : 17)); });
            return;
        }
        w.bin(14, 1);
        intra = t - 5;
        w.bins(iMbTypeBins(intra), [](int i, const std::string& b) { return intraSuffixCtx(17, i, b); });
        return;
    }
    auto bCtx = [inc](int i, const std::string& b) { return i == 0 ? 27 + inc : (i == 1 ? 30 : (i == 2 ? (b[1] != '0' ? 31 : 32) : 32)); };
    if (t < 23) {
        w.bins(kBMbTypeBins[t], bCtx);
        return;
    }
    w.bins(kBIntraPrefix, bCtx);
    w.bins(iMbTypeBins(t - 23), [](int i, const std::string& b) { return intraSuffixCtx(32, i, b); });
}

void putSubMbType(Writer& w, int sliceType, int t)
{
    if (sliceType == 0) w.bins(kPSubBins[t], [](int i, const std::string&) { return 21 + i; });
    else
        w.bins(kBSubBins[t], [](int i, const std::string& b) {
            return i == 0 ? 36 : (i == 1 ? 37 : (i == 2 ? (b[1] != '0' ? 38 : 39) : 39));
        });
}

// UEG3 with uCoff 9 and signs (mvd), clause 9.3.2.3.
void putMvd(Writer& w, int component, int absSum, int v)
{
    const int base = component ? 47 : 40;
    const int inc = absSum < 3 ? 0 : (absSum > 32 ? 2 : 1);
    const int a = std::abs(v);
    const int prefix = std::min(a, 9);
    for (int i = 0; i < prefix; ++i) w.bin(base + (i == 0 ? inc : std::min(i + 2, 6)), 1);
    if (prefix < 9) w.bin(base + (prefix == 0 ? inc : std::min(prefix + 2, 6)), 0);
    else w.expGolomb(a - 9, 3);
    if (a) w.bypass(v < 0);
}

// Unary bins with the given first, second and later contexts.
void putUnary(Writer& w, int value, int c0, int c1, int cRest, int maxOnes = 1 << 30)
{
    for (int i = 0; i < value; ++i) w.bin(i == 0 ? c0 : (i == 1 ? c1 : cRest), 1);
    if (value < maxOnes) w.bin(value == 0 ? c0 : (value == 1 ? c1 : cRest), 0);
}

struct Fixture {
    Fixture()
    {
        s = std::make_unique<AvcSliceState>();
        s->currMb = &cur;
        s->mbA = &left;
        s->mbB = &above;
    }
    void start(Writer& w, int table, int qp)
    {
        cabacInitContexts(s->cabacStates, table, qp);
        for (int i = 0; i < 1024; ++i) w.ctx[i] = avc_ref::contextOf(s->cabacStates[i]);
    }
    void decodeFrom(Writer& w)
    {
        bytes = avc_test::escape(w.e.bytes());
        buffer = std::make_unique<avc_test::UnitBuffer>(bytes);
        s->task.bits.cursor = buffer->begin();
        s->task.bits.end = buffer->end();
        cabacStart(&s->task.bits);
        // Contexts back to their starting values.
    }
    std::unique_ptr<AvcSliceState> s;
    AvcMacroblock cur{}, left{}, above{};
    std::vector<uint8_t> bytes;
    std::unique_ptr<avc_test::UnitBuffer> buffer;
};

TEST(AvcCabacSyntax, MacroblockTypesRoundTripInEverySliceType)
{
    std::mt19937 rng(1);
    for (int table = 0; table < 4; ++table) {
        Fixture f;
        Writer w;
        f.start(w, table, static_cast<int>(rng() % 52));
        uint8_t saved[1024];
        memcpy(saved, f.s->cabacStates, sizeof saved);
        struct Item {
            int kind, value, inc;
        };
        std::vector<Item> items;
        // kind 0..2 mb_type of P, B, I; 3, 4 sub_mb_type P, B; 5 skip P, 6 skip B.
        for (int n = 0; n < 3000; ++n) {
            Item it{static_cast<int>(rng() % 7), 0, static_cast<int>(rng() % 3)};
            switch (it.kind) {
            case 0: it.value = static_cast<int>(rng() % 30); if (it.value == 4) it.value = 0; break;
            case 1: it.value = static_cast<int>(rng() % 48); break;
            case 2: it.value = static_cast<int>(rng() % 25); break;
            case 3: it.value = static_cast<int>(rng() % 4); break;
            case 4: it.value = static_cast<int>(rng() % 13); break;
            default: it.value = static_cast<int>(rng() & 1); break;
            }
            // (I_PCM, which ends the arithmetic code, is tested on its own.)
            items.push_back(it);
        }
        for (const Item& it : items) {
            if (it.kind <= 2) putMbType(w, it.kind == 2 ? 2 : it.kind, it.value, it.inc);
            else if (it.kind <= 4) putSubMbType(w, it.kind == 3 ? 0 : 1, it.value);
            else w.bin((it.kind == 5 ? 11 : 24) + it.inc, it.value);
        }
        w.e.terminate(1);
        f.decodeFrom(w);
        memcpy(f.s->cabacStates, saved, sizeof saved);
        for (size_t n = 0; n < items.size(); ++n) {
            const Item& it = items[n];
            AvcSliceState* s = f.s.get();
            int got = -1;
            switch (it.kind) {
            case 0:
                got = parseMbTypeP(s);
                break;
            case 1:
                s->ctxIncSums[3] = static_cast<uint8_t>(2 - it.inc);
                got = parseMbTypeB(s);
                break;
            case 2:
                s->ctxIncSums[2] = static_cast<uint8_t>(2 - it.inc);
                got = parseMbTypeI(s);
                break;
            case 3: got = parseSubMbTypeP(s); break;
            case 4: got = parseSubMbTypeB(s); break;
            default:
                s->task.sliceType = it.kind == 5 ? 0 : 1;
                s->ctxIncSums[1] = static_cast<uint8_t>(2 - it.inc);
                got = parseMbSkipFlag(s);
                break;
            }
            ASSERT_EQ(got, it.value) << "table " << table << " item " << n << " kind " << it.kind;
        }
        EXPECT_EQ(parseEndOfSlice(f.s.get()), 1);
    }
}

TEST(AvcCabacSyntax, IPcmTypeEndsTheArithmeticCode)
{
    for (int sliceType : {0, 1, 2}) {
        Fixture f;
        Writer w;
        f.start(w, sliceType == 2 ? 0 : 1, 30);
        putMbType(w, sliceType, sliceType == 2 ? 25 : (sliceType == 0 ? 30 : 48), 1);
        f.decodeFrom(w);
        f.s->ctxIncSums[2] = 1;
        f.s->ctxIncSums[3] = 1;
        const int got = sliceType == 2 ? parseMbTypeI(f.s.get())
                                       : (sliceType == 0 ? parseMbTypeP(f.s.get()) : parseMbTypeB(f.s.get()));
        EXPECT_EQ(got, sliceType == 2 ? 25 : (sliceType == 0 ? 30 : 48));
    }
}

TEST(AvcCabacSyntax, MotionAndPredictionElementsRoundTrip)
{
    std::mt19937 rng(2);
    Fixture f;
    Writer w;
    f.start(w, 2, 26);
    uint8_t saved[1024];
    memcpy(saved, f.s->cabacStates, sizeof saved);
    struct Item {
        int kind, value, param;
    };
    std::vector<Item> items;
    const int bigMvds[] = {0, 1, -1, 8, 9, -9, 10, 100, -100, 2000, -4095, 32767, -32768, 32768, 16392};
    int prevQpNonZero = 0;
    for (int n = 0; n < 4000; ++n) {
        Item it{static_cast<int>(rng() % 8), 0, 0};
        switch (it.kind) {
        case 0:  // mvd x / y
        case 1:
            it.value = rng() % 4 == 0 ? bigMvds[rng() % 15] : static_cast<int>(rng() % 41) - 20;
            it.param = static_cast<int>(rng() % 70);
            putMvd(w, it.kind, it.param, it.value);
            break;
        case 2:  // ref_idx
            it.value = static_cast<int>(rng() % 8 == 0 ? rng() % 33 : rng() % 4);
            it.param = static_cast<int>(rng() % 4);
            putUnary(w, it.value, 54 + it.param, 58, 59, 32);
            break;
        case 3: {  // mb_qp_delta
            it.value = static_cast<int>(rng() % 52) - 26;
            if (rng() % 3 == 0) it.value = 0;
            const int k = it.value > 0 ? 2 * it.value - 1 : -2 * it.value;
            putUnary(w, k, 60 + prevQpNonZero, 62, 63);
            it.param = prevQpNonZero;
            prevQpNonZero = it.value != 0;
            break;
        }
        case 4: {  // intra 4x4 / 8x8 mode with a predicted mode
            it.param = static_cast<int>(rng() % 9);
            it.value = static_cast<int>(rng() % 9);
            if (it.value == it.param) {
                w.bin(68, 1);
            } else {
                w.bin(68, 0);
                const int rem = it.value < it.param ? it.value : it.value - 1;
                for (int i = 0; i < 3; ++i) w.bin(69, (rem >> i) & 1);
            }
            break;
        }
        case 5:  // intra_chroma_pred_mode
            it.value = static_cast<int>(rng() % 4);
            it.param = static_cast<int>(rng() % 3);
            putUnary(w, it.value, 64 + it.param, 67, 67, 3);
            break;
        case 6:  // transform_size_8x8_flag
            it.value = static_cast<int>(rng() & 1);
            it.param = static_cast<int>(rng() % 3);
            w.bin(399 + it.param, it.value);
            break;
        default:  // end_of_slice_flag 0
            w.bin(276, 0);
            break;
        }
        items.push_back(it);
    }
    w.e.terminate(1);
    f.decodeFrom(w);
    memcpy(f.s->cabacStates, saved, sizeof saved);
    AvcSliceState* s = f.s.get();
    for (size_t n = 0; n < items.size(); ++n) {
        const Item& it = items[n];
        int got = -1;
        switch (it.kind) {
        case 0:
        case 1: got = parseMvdComponent(s, it.kind, it.param); break;
        case 2: got = parseRefIdxValue(s, it.param); break;
        case 3:
            EXPECT_EQ(s->prevQpDeltaNonZero, it.param);
            got = parseMbQpDelta(s);
            break;
        case 4: got = parseIntraPredMode(s, it.param); break;
        case 5:
            s->ctxIncSums[5] = static_cast<uint8_t>(it.param);
            got = parseIntraChromaPredMode(s);
            break;
        case 6:
            s->ctxIncSums[4] = static_cast<uint8_t>(it.param);
            got = parseTransformSize8x8Flag(s);
            break;
        default: got = parseEndOfSlice(s); break;
        }
        ASSERT_EQ(got, it.value) << "item " << n << " kind " << it.kind;
    }
    EXPECT_EQ(parseEndOfSlice(s), 1);
}

TEST(AvcCabacSyntax, BoundedPrefixesOfMvdQpDeltaAndRefIdx)
{
    // mvd: nine prefix ones, then twelve suffix ones (the twelfth ends the
    // unary part whatever it is), fourteen bits of ones: 9 + 8 * 2047 + 16383.
    // mb_qp_delta: 53 ones read as -26. ref_idx: 32 ones end without a 0.
    Fixture f;
    Writer w;
    f.start(w, 1, 20);
    uint8_t saved[1024];
    memcpy(saved, f.s->cabacStates, sizeof saved);
    for (int i = 0; i < 9; ++i) w.bin(40 + (i == 0 ? 0 : std::min(i + 2, 6)), 1);
    for (int i = 0; i < 12; ++i) w.bypass(1);
    for (int i = 0; i < 14; ++i) w.bypass(1);
    w.bypass(1);  // negative
    for (int i = 0; i < 53; ++i) w.bin(i == 0 ? 60 : (i == 1 ? 62 : 63), 1);
    for (int i = 0; i < 32; ++i) w.bin(i == 0 ? 55 : (i == 1 ? 58 : 59), 1);
    w.bin(47, 0);  // a following element decodes in step
    w.e.terminate(1);
    f.decodeFrom(w);
    memcpy(f.s->cabacStates, saved, sizeof saved);
    EXPECT_EQ(parseMvdComponent(f.s.get(), 0, 0), -(9 + 8 * 2047 + 16383));
    EXPECT_EQ(parseMbQpDelta(f.s.get()), -26);
    EXPECT_EQ(parseRefIdxValue(f.s.get(), 1), 32);
    EXPECT_EQ(parseMvdComponent(f.s.get(), 1, 0), 0);
    EXPECT_EQ(parseEndOfSlice(f.s.get()), 1);
    // QP wrapping.
    EXPECT_EQ(avcApplyQpDelta(50, 25), 23);
    EXPECT_EQ(avcApplyQpDelta(3, -26), 29);
    EXPECT_EQ(avcApplyQpDelta(51, 0), 51);
    EXPECT_EQ(absMvdByte(-128), 128);
    EXPECT_EQ(absMvdByte(-5000), 128);
    EXPECT_EQ(absMvdByte(5000), 127);
    EXPECT_EQ(absMvdByte(-127), 127);
}

TEST(AvcCabacSyntax, CodedBlockPatternUsesTheNeighbouringBlocks)
{
    // Own luma bits of 8x8 blocks 0..3 in `cabacBits` are bits 5, 3, 2, 7.
    const int ownBit[4] = {5, 3, 2, 7};
    std::mt19937 rng(4);
    for (int round = 0; round < 300; ++round) {
        Fixture f;
        Writer w;
        f.start(w, static_cast<int>(rng() % 4), static_cast<int>(rng() % 52));
        uint8_t saved[1024];
        memcpy(saved, f.s->cabacStates, sizeof saved);
        const int lumaA = static_cast<int>(rng() % 16), lumaB = static_cast<int>(rng() % 16);
        const int chromaA = static_cast<int>(rng() % 3), chromaB = static_cast<int>(rng() % 3);
        const bool missingA = rng() % 5 == 0, missingB = rng() % 5 == 0;
        auto setUp = [&](AvcMacroblock& mb, int luma, int chroma) {
            mb = AvcMacroblock{};
            for (int b = 0; b < 4; ++b)
                if (luma >> b & 1) mb.cabacBits |= 1u << ownBit[b];
            mb.ctxContrib[6] = chroma >= 1;
            mb.ctxContrib[7] = chroma == 2;
        };
        setUp(f.left, lumaA, chromaA);
        setUp(f.above, lumaB, chromaB);
        if (missingA) f.s->mbA = &unavailableMb;
        if (missingB) f.s->mbB = &unavailableMb;
        const int luma = static_cast<int>(rng() % 16), chroma = static_cast<int>(rng() % 3);
        // Clause 9.3.3.1.1.4: condTermFlagN is 0 when the neighbouring 8x8
        // block is coded or its macroblock is unavailable.
        auto codedA = [&](int b) { return missingA ? 1 : (lumaA >> b) & 1; };
        auto codedB = [&](int b) { return missingB ? 1 : (lumaB >> b) & 1; };
        for (int b = 0; b < 4; ++b) {
            const int left = b == 0 ? codedA(1) : b == 1 ? (luma & 1) : b == 2 ? codedA(3) : (luma >> 2) & 1;
            const int up = b == 0 ? codedB(2) : b == 1 ? codedB(3) : b == 2 ? (luma & 1) : (luma >> 1) & 1;
            w.bin(73 + (1 - left) + 2 * (1 - up), (luma >> b) & 1);
        }
        // Chroma: condTermFlagN is 1 when N is available with chroma pattern
        // not 0 (bin 0) or 2 (bin 1).
        const int a0 = !missingA && chromaA != 0, b0 = !missingB && chromaB != 0;
        const int a1 = !missingA && chromaA == 2, b1 = !missingB && chromaB == 2;
        w.bin(77 + a0 + 2 * b0, chroma != 0);
        if (chroma) w.bin(81 + a1 + 2 * b1, chroma == 2);
        w.e.terminate(1);
        f.decodeFrom(w);
        memcpy(f.s->cabacStates, saved, sizeof saved);
        avcCabacPrepareNeighbours(f.s.get());
        EXPECT_EQ(parseCodedBlockPattern(f.s.get()), luma | chroma << 4) << round;
        EXPECT_EQ(parseEndOfSlice(f.s.get()), 1);
        EXPECT_EQ(f.cur.ctxContrib[6], chroma >= 1);
        EXPECT_EQ(f.cur.ctxContrib[7], chroma == 2);
    }
}

TEST(AvcCabacSyntax, RefIdxContextsFollowThePartitionsBits)
{
    // A's list-0 partitions 1 and 3 and B's 2 and 3 with ref_idx > 0, own
    // bits set as blocks are decoded: ctxIdxInc = (A > 0) + 2 (B > 0).
    Fixture f;
    const int ownBit[4] = {5, 3, 2, 7};
    f.left.cabacBits = (1u << (8 + ownBit[1]));   // A's block 1 > 0
    f.above.cabacBits = (1u << (8 + ownBit[3]));  // B's block 3 > 0
    avcCabacPrepareNeighbours(f.s.get());
    EXPECT_EQ(refIdxCtxInc(f.s.get(), 0, 0), 1);  // left = A1, up = B2
    EXPECT_EQ(refIdxCtxInc(f.s.get(), 0, 1), 2);  // left = own 0, up = B3
    setRefIdxBit(f.s.get(), 0, 0);
    EXPECT_EQ(refIdxCtxInc(f.s.get(), 0, 1), 3);
    EXPECT_EQ(refIdxCtxInc(f.s.get(), 0, 2), 2);  // left = A3, up = own 0
    setRefIdxBit(f.s.get(), 0, 2);
    EXPECT_EQ(refIdxCtxInc(f.s.get(), 0, 3), 1);  // left = own 2, up = own 1
    EXPECT_EQ(refIdxCtxInc(f.s.get(), 1, 0), 0);
    // Neighbours' |mvd| sums: block 0 from A's block 5 and B's block 10.
    f.left.absMvd[1][5][1] = 30;
    f.above.absMvd[1][10][1] = 7;
    f.cur.absMvd[1][0][1] = 2;
    EXPECT_EQ(mvdAbsSum(f.s.get(), 1, 0, 1), 37);
    EXPECT_EQ(mvdAbsSum(f.s.get(), 1, 1, 1), 2 + 0);
    EXPECT_EQ(mvdAbsSum(f.s.get(), 1, 2, 1), 0 + 2);
}

// Table 9-43, frame-coded increments of 8x8 blocks by scan position.
const int kSig8x8[63] = {0, 1, 2, 3, 4, 5, 5, 4, 4, 3, 3, 4, 4, 4, 5, 5, 4, 4, 4, 4, 3, 3, 6, 7, 7, 7, 8, 9, 10, 9,
    8, 7, 7, 6, 11, 12, 13, 11, 6, 7, 8, 9, 14, 10, 9, 8, 6, 11, 12, 13, 11, 6, 9, 14, 10, 9, 11, 12, 13, 11, 14, 10,
    12};
int last8x8(int i) { return i == 0 ? 0 : i < 16 ? 1 : i < 32 ? 2 : i < 40 ? 3 : i < 48 ? 4 : i < 52 ? 5 : i < 56 ? 6 : i < 60 ? 7 : 8; }

const uint8_t kChromaDcScan[4] = {0, 4, 2, 6};

struct Category {
    int cat, cbf, sig, last, level, first, count;
};
// Table 9-34 offsets plus Table 9-40 block category offsets.
const Category kCategories[6] = {{0, 85, 105, 166, 227, 0, 16}, {1, 89, 120, 181, 237, 1, 15},
    {2, 93, 134, 195, 247, 0, 16}, {3, 97, 149, 210, 257, 0, 4}, {4, 101, 152, 213, 266, 1, 15},
    {5, -1, 402, 417, 426, 0, 64}};

// Writes a residual block (clauses 7.3.5.3.3, 9.3.2.3, 9.3.3.1.3) given its
// levels in scan order over the category's positions.
void putResidual(Writer& w, const Category& c, int condA, int condB, const std::vector<int>& levels)
{
    const int n = c.count;
    int hi = n - 1;
    while (hi >= 0 && levels[hi] == 0) --hi;
    if (c.cat != 5) w.bin(c.cbf + condA + 2 * condB, hi >= 0);
    if (hi < 0) return;
    for (int i = 0; i < n - 1; ++i) {
        const int inc = c.cat == 5 ? kSig8x8[i] : (c.cat == 3 ? std::min(i, 2) : i);
        const int lastInc = c.cat == 5 ? last8x8(i) : inc;
        w.bin(c.sig + inc, levels[i] != 0);
        if (levels[i] != 0) {
            w.bin(c.last + lastInc, i == hi);
            if (i == hi) break;
        }
    }
    int eq1 = 0, gt1 = 0;
    for (int i = hi; i >= 0; --i) {
        if (!levels[i]) continue;
        const int v = std::abs(levels[i]) - 1;
        const int inc0 = gt1 ? 0 : std::min(4, 1 + eq1);
        const int inc1 = 5 + std::min(4 - (c.cat == 3 ? 1 : 0), gt1);
        const int prefix = std::min(v, 14);
        for (int k = 0; k < prefix; ++k) w.bin(c.level + (k == 0 ? inc0 : inc1), 1);
        if (prefix < 14) w.bin(c.level + (prefix == 0 ? inc0 : inc1), 0);
        else w.expGolomb(v - 14, 0);
        w.bypass(levels[i] < 0);
        if (v == 0) ++eq1;
        else ++gt1;
    }
}

TEST(AvcCabacSyntax, ResidualBlocksOfEveryCategoryRoundTrip)
{
    std::mt19937 rng(8);
    const int bigLevels[] = {14, 15, 16, 17, 30, 100, 1000, 65536, 1 << 20};
    for (int round = 0; round < 60; ++round) {
        Fixture f;
        Writer w;
        f.start(w, round % 4, static_cast<int>(rng() % 52));
        uint8_t saved[1024];
        memcpy(saved, f.s->cabacStates, sizeof saved);
        struct Block {
            int cat, condA, condB;
            std::vector<int> levels;
        };
        std::vector<Block> blocks;
        for (int n = 0; n < 60; ++n) {
            Block b{static_cast<int>(rng() % 6), static_cast<int>(rng() & 1), static_cast<int>(rng() & 1), {}};
            const Category& c = kCategories[b.cat];
            b.levels.assign(static_cast<size_t>(c.count), 0);
            const int density = static_cast<int>(rng() % 4);  // 0 empty (when allowed), up to full
            for (int i = 0; i < c.count; ++i) {
                if (density == 0 || static_cast<int>(rng() % 3) >= density) continue;
                int v = rng() % 10 == 0 ? bigLevels[rng() % 9] : 1 + static_cast<int>(rng() % 3);
                b.levels[i] = rng() & 1 ? -v : v;
            }
            if (b.cat == 5 && std::all_of(b.levels.begin(), b.levels.end(), [](int v) { return v == 0; }))
                b.levels[rng() % 64] = 1;  // 8x8 blocks are coded whenever they are parsed
            putResidual(w, c, b.condA, b.condB, b.levels);
            blocks.push_back(b);
        }
        w.e.terminate(1);
        f.decodeFrom(w);
        memcpy(f.s->cabacStates, saved, sizeof saved);
        for (size_t n = 0; n < blocks.size(); ++n) {
            const Block& b = blocks[n];
            const Category& c = kCategories[b.cat];
            const uint8_t* scan = b.cat == 5 ? avcZigzag8x8.data() : (b.cat == 3 ? kChromaDcScan : avcZigzag4x4.data());
            std::vector<int32_t> got(64, 0), want(64, 0);
            int count = 0;
            for (int i = 0; i < c.count; ++i) {
                if (b.levels[i]) ++count;
                want[scan[c.first + i]] = b.levels[i];
            }
            EXPECT_EQ(parseResidualBlockCabac(f.s.get(), b.cat, b.condA, b.condB, scan, got.data()), count)
                << "round " << round << " block " << n << " cat " << b.cat;
            ASSERT_EQ(got, want) << "round " << round << " block " << n << " cat " << b.cat;
        }
        EXPECT_EQ(parseEndOfSlice(f.s.get()), 1);
    }
}

}  // namespace

namespace {

TEST(AvcCabacSyntax, CodedBlockFlagConditionsFromNeighbouringBlocks)
{
    // Non-zero flags: current record block i holds i % 2, A's blocks are
    // coded, B's are not. Luma block 0: left = A's block 5, up = B's 10.
    Fixture f;
    for (int i = 0; i < 24; ++i) {
        f.cur.nonZero[i] = static_cast<uint8_t>(i % 2);
        f.left.nonZero[i] = 3;
        f.above.nonZero[i] = 0;
    }
    struct Case {
        int block;
        unsigned missing;
        int intra, condA, condB;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 0},   // A's block 5, B's block 10
        {0, 3, 1, 1, 1},   // both missing, intra: 1, 1
        {0, 3, 0, 0, 0},   // both missing, inter: 0, 0
        {1, 0, 0, 0, 0},   // left = own block 0 (0), up = B's 11
        {3, 0, 0, 0, 1},   // left = own 2 (0), up = own 1 (1)
        {7, 0, 1, 0, 1},   // left = own 6 (0), up = own 5 (1)
        {8, 0, 0, 1, 0},   // left = A's block 13, up = own 2 (0)
        {16, 0, 0, 1, 0},  // Cb 0: A's Cb 1, B's Cb 2
        {19, 0, 0, 0, 1},  // Cb 3: own Cb 2 (18: 0), own Cb 1 (17: 1)
        {21, 0, 0, 0, 0},  // Cr 1: own Cr 0 (20: 0), B's Cr 3 (23: 0)
    };
    for (const Case& c : cases) {
        f.s->neighbourFlags[c.block < 16 ? c.block : (c.block & 3)] = static_cast<uint8_t>(c.missing);
        int a = -1, b = -1;
        cbfNeighbourFlags(f.s.get(), c.block, c.intra, &a, &b);
        EXPECT_EQ(a, c.condA) << c.block;
        EXPECT_EQ(b, c.condB) << c.block;
        f.s->neighbourFlags[c.block < 16 ? c.block : (c.block & 3)] = 0;
    }

    // DC blocks: the flags of A's and B's DC blocks (B counted twice), plus
    // the terms of missing neighbours of an intra macroblock.
    std::mt19937 rng(6);
    for (int round = 0; round < 40; ++round) {
        Fixture g;
        Writer w;
        g.start(w, round % 4, 30);
        uint8_t saved[1024];
        memcpy(saved, g.s->cabacStates, sizeof saved);
        int flagsA[3], flagsB[3], values[3];
        const unsigned missing = rng() % 4;
        for (int k = 0; k < 3; ++k) {
            flagsA[k] = static_cast<int>(rng() & 1);
            flagsB[k] = static_cast<int>(rng() & 1);
            values[k] = static_cast<int>(rng() & 1);
            g.left.ctxContrib[8 + k] = static_cast<uint8_t>(flagsA[k]);
            g.above.ctxContrib[8 + k] = static_cast<uint8_t>(flagsB[k]);
            const int condA = (missing & 1) ? 1 : flagsA[k];
            const int condB = (missing & 2) ? 1 : flagsB[k];
            w.bin((k ? 97 : 85) + condA + 2 * condB, values[k]);
        }
        if (missing & 1) g.s->mbA = &unavailableMb;
        if (missing & 2) g.s->mbB = &unavailableMb;
        w.e.terminate(1);
        g.decodeFrom(w);
        memcpy(g.s->cabacStates, saved, sizeof saved);
        avcCabacPrepareNeighbours(g.s.get());
        avcCabacIntraMissingTerms(g.s.get(), missing);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(parseCodedBlockFlagDc(g.s.get(), k), values[k]) << round;
        EXPECT_EQ(parseEndOfSlice(g.s.get()), 1);
    }
}

}  // namespace

namespace {

TEST(AvcCabacSyntax, RefIdxOfPartitionsWithNeighbourContextsAndClamping)
{
    // P 16x8 with four references: the top partition's index 2 sits beside
    // A (index > 0 in its block 1) under B (0); the bottom one's index 7 is
    // beyond the list and clamps to 3. Its contexts: left = A's block 3 (0),
    // up = own quadrant 0 (> 0). Then a B 8x16 with list 1 only.
    const int ownBit[4] = {5, 3, 2, 7};
    Fixture f;
    Writer w;
    f.start(w, 1, 28);
    uint8_t saved[1024];
    memcpy(saved, f.s->cabacStates, sizeof saved);
    f.left.cabacBits = 1u << (8 + ownBit[1]);
    // top: ctxIdxInc = 1 (A) + 0; bottom: 0 + 2 (own quadrant 0)
    putUnary(w, 2, 54 + 1, 58, 59);
    putUnary(w, 7, 54 + 2, 58, 59);
    // B 8x16 list 1: left partition inc 0 (A has no list-1 bits), value 1;
    // right partition: left = own quadrant 0 (> 0): inc 1, value 0.
    putUnary(w, 1, 54, 58, 59);
    putUnary(w, 0, 54 + 1, 58, 59);
    w.e.terminate(1);
    f.decodeFrom(w);
    memcpy(f.s->cabacStates, saved, sizeof saved);
    AvcSliceState* s = f.s.get();
    for (int list = 0; list < 2; ++list)
        for (int i = 0; i < 32; ++i) s->task.refPicList[list][i] = static_cast<int8_t>(list * 10 + i);
    s->refIdxPresent = 0xff;
    s->maxRefIdx[0] = 3;
    s->maxRefIdx[1] = 1;
    avcCabacPrepareNeighbours(s);
    parseRefIdx(s, 0x5);
    const int8_t want0[4] = {2, 2, 3, 3};
    for (int q = 0; q < 4; ++q) {
        EXPECT_EQ(f.cur.refIdx[0][q], want0[q]) << q;
        EXPECT_EQ(f.cur.refSlot[0][q], want0[q]) << q;
    }
    std::fill(std::begin(f.cur.refIdx[0]), std::end(f.cur.refIdx[0]), int8_t{-1});
    parseRefIdx(s, 0x30);
    const int8_t want1[4] = {1, 0, 1, 0};
    for (int q = 0; q < 4; ++q) {
        EXPECT_EQ(f.cur.refIdx[1][q], want1[q]) << q;
        EXPECT_EQ(f.cur.refSlot[1][q], 10 + want1[q]) << q;
        EXPECT_EQ(f.cur.refSlot[0][q], -1) << q;
    }
    EXPECT_EQ(parseEndOfSlice(s), 1);
    // With one reference nothing is read and the index is 0.
    s->refIdxPresent = 0;
    parseRefIdx(s, 0x1);
    for (int q = 0; q < 4; ++q) EXPECT_EQ(f.cur.refIdx[0][q], 0);
}

}  // namespace
