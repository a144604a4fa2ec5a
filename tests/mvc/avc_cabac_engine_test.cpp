// The CABAC engine against the standard's bit-serial decoding process and
// against an encoder written from the standard: decision (both forms),
// bypass and terminate bins over random data and context states, runs past
// the payload's end, emulation-prevention bytes inside refills, the
// hand-back to the bit reader at the end of a slice and the restart after
// I_PCM samples; and context initialisation.

#include "mvc/avc_bitreader.h"
#include "mvc/avc_cabac.h"
#include "tests/mvc/avc_cabac_reference.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using avc_ref::Context;

namespace {

// An engine started on the escaped form of `rbsp`.
struct Engine {
    explicit Engine(const std::vector<uint8_t>& rbsp) : buffer(avc_test::escape(rbsp))
    {
        bits.cursor = buffer.begin();
        bits.end = buffer.end();
        cabacStart(&bits);
    }
    avc_test::UnitBuffer buffer;
    AvcBitReader bits{};
};

std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n, int zeroPercent)
{
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<int>(rng() % 100) < zeroPercent ? 0 : static_cast<uint8_t>(rng() & 0xff);
    return out;
}

// A decision through one of the engine's two forms: the reader-level one
// (whose code may branch on the outcome) or the branch-free one on a
// state held in a register.
int decide(AvcBitReader* r, uint8_t* state, bool select)
{
    if (!select) return cabacDecision(r, state);
    AvcCabacEngine e = cabacEngineOf(r);
    unsigned held = *state;
    const int bin = cabacDecisionStateSelect(e, held);
    *state = static_cast<uint8_t>(held);
    cabacEngineStore(e);
    return bin;
}

TEST(AvcCabacEngine, MatchesTheBitSerialDecoderOnRandomData)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        // Zero-rich data puts emulation-prevention bytes everywhere.
        std::vector<uint8_t> rbsp = randomBytes(rng, 64 + rng() % 200, round % 3 == 0 ? 60 : 10);
        // A first byte 0xff would make codIOffset 510 or 511, which no
        // encoder writes.
        if (rbsp[0] == 0xff) rbsp[0] = 0xfe;
        Engine engine(rbsp);
        avc_ref::Decoder plain(rbsp);
        Context ref[8];
        uint8_t states[8];
        for (int c = 0; c < 8; ++c) {
            ref[c] = {static_cast<int>(rng() % 64), static_cast<int>(rng() & 1)};
            states[c] = avc_ref::stateByteOf(ref[c]);
        }
        for (int op = 0; op < 600; ++op) {
            const unsigned kind = rng() % 16;
            if (kind < 11) {
                const int c = static_cast<int>(rng() % 8);
                ASSERT_EQ(decide(&engine.bits, &states[c], op & 1), plain.decision(ref[c])) << round << " " << op;
                ASSERT_EQ(states[c], avc_ref::stateByteOf(ref[c]));
            } else if (kind < 15) {
                ASSERT_EQ(cabacBypass(&engine.bits), plain.bypass()) << round << " " << op;
            } else {
                const int bin = plain.terminate();
                ASSERT_EQ(cabacTerminate(&engine.bits), bin) << round << " " << op;
                if (bin) break;
            }
        }
    }
}

TEST(AvcCabacEngine, StateTableFollowsTheTransitionRules)
{
    for (int p = 0; p < 64; ++p) {
        for (int mps = 0; mps < 2; ++mps) {
            const int s = p * 4 + mps;
            Context c{p, mps};
            avc_ref::Encoder e;
            Context m = c;
            e.decision(m, mps);  // an MPS
            EXPECT_EQ(cabacTable[s], avc_ref::stateByteOf(m)) << p;
            Context l = c;
            e.decision(l, 1 - mps);  // an LPS
            EXPECT_EQ(cabacTable[255 - s], avc_ref::stateByteOf(l)) << p;
            for (int q = 0; q < 4; ++q) EXPECT_EQ(cabacTable[256 + p * 4 + q], avc_ref::kRangeTabLps[p][q]);
        }
    }
}

TEST(AvcCabacEngine, RunsPastThePayloadEndOnZeroBitsLikeTheBitSerialDecoder)
{
    // Payloads of 1..24 bytes, so that refills meet the payload's end at
    // every offset, some followed by a start code in the buffer; bins in
    // runs of one context (as level prefixes) and of bypass bins (as
    // Exp-Golomb suffixes), which cross several refills each.
    std::mt19937 rng(23);
    for (int round = 0; round < 600; ++round) {
        std::vector<uint8_t> rbsp = randomBytes(rng, 1 + rng() % 24, round % 2 ? 50 : 5);
        if (rbsp[0] == 0xff) rbsp[0] = 0xfe;
        std::vector<uint8_t> unit = avc_test::escape(rbsp);
        const size_t payload = unit.size();
        if (round % 3 == 0)
            for (uint8_t b : {0, 0, 1, 0x41, 0x9a}) unit.push_back(b);
        avc_test::UnitBuffer buffer(unit);
        AvcBitReader bits{buffer.begin(), buffer.begin() + payload, 0, 0};
        cabacStart(&bits);
        avc_ref::Decoder plain(rbsp);
        Context ref = {static_cast<int>(rng() % 63), static_cast<int>(rng() & 1)};
        uint8_t state = avc_ref::stateByteOf(ref);
        for (int run = 0; run < 40; ++run) {
            const int length = 1 + static_cast<int>(rng() % 30);
            const bool bypass = rng() % 3 == 0;
            for (int k = 0; k < length; ++k) {
                if (bypass) ASSERT_EQ(cabacBypass(&bits), plain.bypass()) << round << " " << run << " " << k;
                else ASSERT_EQ(decide(&bits, &state, run & 1), plain.decision(ref)) << round << " " << run << " " << k;
            }
            ASSERT_EQ(state, avc_ref::stateByteOf(ref));
            if (rng() % 8 == 0) {
                const int bin = plain.terminate();
                ASSERT_EQ(cabacTerminate(&bits), bin) << round << " " << run;
                if (bin) break;
            }
        }
    }
}

struct Bin {
    int kind;  // 0 decision, 1 bypass, 2 terminate 0
    int ctx;
    int value;
};

// Encodes random bins, ends with a terminate bin 1, and returns the RBSP.
std::vector<uint8_t> encodeBins(std::mt19937& rng, int count, std::vector<Bin>& bins, Context (&init)[4])
{
    Context ctx[4];
    for (int c = 0; c < 4; ++c) ctx[c] = init[c] = {static_cast<int>(rng() % 63), static_cast<int>(rng() & 1)};
    avc_ref::Encoder e;
    for (int i = 0; i < count; ++i) {
        Bin b{static_cast<int>(rng() % 10 < 7 ? 0 : (rng() % 10 < 8 ? 1 : 2)), static_cast<int>(rng() % 4), 0};
        // Skewed values so that the contexts adapt.
        b.value = b.kind == 2 ? 0 : (rng() % 10 < 8 ? (b.ctx & 1) : 1 - (b.ctx & 1));
        if (b.kind == 0) e.decision(ctx[b.ctx], b.value);
        else if (b.kind == 1) e.bypass(b.value);
        else e.terminate(0);
        bins.push_back(b);
    }
    e.terminate(1);
    return e.bytes();
}

TEST(AvcCabacEngine, DecodesWhatTheStandardEncoderWrote)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        std::vector<Bin> bins;
        Context init[4];
        const std::vector<uint8_t> rbsp = encodeBins(rng, 1 + static_cast<int>(rng() % 3000), bins, init);
        Engine engine(rbsp);
        uint8_t states[4];
        for (int c = 0; c < 4; ++c) states[c] = avc_ref::stateByteOf(init[c]);
        for (size_t i = 0; i < bins.size(); ++i) {
            const Bin& b = bins[i];
            const int got = b.kind == 0 ? decide(&engine.bits, &states[b.ctx], i & 1)
                                        : (b.kind == 1 ? cabacBypass(&engine.bits) : cabacTerminate(&engine.bits));
            ASSERT_EQ(got, b.value) << round << " bin " << i;
        }
        ASSERT_EQ(cabacTerminate(&engine.bits), 1);
        // The stop bit was the last bit: nothing but zero bits follow.
        cabacHandBack(&engine.bits);
        EXPECT_EQ(engine.bits.cache, 0u) << round;
        EXPECT_EQ(engine.bits.spare & (engine.bits.spare - 1), 0u) << round;
    }
}

TEST(AvcCabacEngine, RestartsAfterPcmSamplesAndKeepsReadingTheStream)
{
    // bins, terminate 1, alignment zeros, raw "samples", a second engine run.
    std::mt19937 rng(9);
    for (int round = 0; round < 100; ++round) {
        Context ctx = {static_cast<int>(rng() % 63), 0};
        const Context start = ctx;
        avc_ref::Encoder e;
        std::vector<int> first;
        for (int i = 0, n = static_cast<int>(rng() % 200); i < n; ++i) {
            first.push_back(static_cast<int>(rng() % 3 == 0));
            e.decision(ctx, first.back());
        }
        e.terminate(1);
        while (e.bits().size() % 8) e.rawBit(0);
        std::vector<uint8_t> samples = randomBytes(rng, 384, 30);
        for (uint8_t b : samples)
            for (int k = 7; k >= 0; --k) e.rawBit((b >> k) & 1);
        e.restart();
        std::vector<int> second;
        for (int i = 0, n = 1 + static_cast<int>(rng() % 200); i < n; ++i) {
            second.push_back(static_cast<int>(rng() % 3 == 0));
            e.decision(ctx, second.back());
        }
        e.terminate(1);

        Engine engine(e.bytes());
        uint8_t state = avc_ref::stateByteOf(start);
        for (int b : first) ASSERT_EQ(cabacDecision(&engine.bits, &state), b);
        ASSERT_EQ(cabacTerminate(&engine.bits), 1);
        cabacHandBack(&engine.bits);
        for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(readU8(&engine.bits), samples[i]) << round << " " << i;
        cabacStartFromReader(&engine.bits);
        EXPECT_EQ(engine.bits.spare, uint64_t{510} << 55);
        for (int b : second) ASSERT_EQ(cabacDecision(&engine.bits, &state), b) << round;
        ASSERT_EQ(cabacTerminate(&engine.bits), 1);
    }
}

TEST(AvcCabacEngine, LastBinOfThePayloadReadsZerosBehindTheEnd)
{
    // A short slice whose data ends right after the stop bit, followed in
    // the buffer by a start code: the engine stops at the start code.
    avc_ref::Encoder e;
    Context c{20, 1};
    for (int i = 0; i < 5; ++i) e.decision(c, 1);
    e.terminate(1);
    std::vector<uint8_t> bytes = e.bytes();
    const size_t payload = avc_test::escape(bytes).size();
    std::vector<uint8_t> unit = avc_test::escape(bytes);
    for (uint8_t b : {0, 0, 1, 0x65, 0xff, 0xff}) unit.push_back(b);
    avc_test::UnitBuffer buffer(unit);
    AvcBitReader r{buffer.begin(), buffer.end(), 0, 0};
    cabacStart(&r);
    uint8_t state = avc_ref::stateByteOf({20, 1});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cabacDecision(&r, &state), 1);
    EXPECT_EQ(cabacTerminate(&r), 1);
    EXPECT_EQ(r.end, buffer.begin() + payload);
    cabacHandBack(&r);
    EXPECT_EQ(r.cache, 0u);
}

TEST(AvcCabacContexts, InitialisationFollowsTheFormulaAtEveryQp)
{
    // A few (m, n) values transcribed from Tables 9-12 to 9-24: ctxIdx,
    // table (0 I, 1..3 cabac_init_idc 0..2), m, n.
    struct Spot {
        int ctx, table, m, n;
    };
    const Spot spots[] = {{0, 0, 20, -15}, {0, 2, 20, -15}, {6, 3, -28, 127}, {11, 1, 23, 33}, {14, 2, -2, 9},
        {24, 3, 20, 40}, {40, 1, -3, 69}, {53, 3, -1, 101}, {60, 0, 0, 41}, {64, 1, -9, 83}, {69, 3, 3, 62},
        {70, 0, 0, 11}, {73, 1, -27, 126}, {85, 0, -17, 123}, {105, 0, -7, 93}, {105, 1, -2, 85}, {116, 2, -78, 127},
        {166, 0, 24, 0}, {179, 2, 0, 0}, {227, 3, -24, 115}, {275, 0, -14, 97}, {399, 0, 31, 21}, {401, 3, 17, 61},
        {402, 0, -17, 120}, {417, 1, 9, -2}, {435, 0, -9, 92}};
    uint8_t states[1024];
    for (int qp = 0; qp <= 51; ++qp) {
        for (const Spot& s : spots) {
            cabacInitContexts(states, s.table, qp);
            int pre = ((s.m * qp) >> 4) + s.n;
            pre = std::min(std::max(pre, 1), 126);
            const Context want = pre <= 63 ? Context{63 - pre, 0} : Context{pre - 64, 1};
            EXPECT_EQ(states[s.ctx], avc_ref::stateByteOf(want)) << "ctx " << s.ctx << " qp " << qp;
            EXPECT_EQ(states[276], 252);
        }
    }
    // A negative SliceQPY initialises as 0.
    uint8_t atZero[1024];
    cabacInitContexts(states, 1, -12);
    cabacInitContexts(atZero, 1, 0);
    EXPECT_EQ(0, memcmp(states, atZero, sizeof states));
}

}  // namespace
