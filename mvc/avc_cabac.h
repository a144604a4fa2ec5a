#pragma once
// The arithmetic decoding engine of CABAC (H.264 clause 9.3.3.2) and the
// context variables (9.3.1.1).
//
// The engine lives in the bit reader's words: `spare` holds the range R and
// `cache` the offset O, both scaled by 2^j where j is implied by the highest
// set bit of R (bit 8 + j). O carries the next j stream bits below the 9-bit
// codIOffset, so a bin needs no renormalisation loop; 7 (or 6) payload bytes
// are appended once R has shrunk below 2^8 (or 2^9 for bypass bins).
//
// A context state byte is pStateIdx * 4 + valMPS. The payload is read in
// place with the bit reader's rules: emulation-prevention bytes are dropped,
// a zero pair followed by 00..02 ends the payload and zero bytes follow it.

#include "mvc/avc_records.h"

#include <cstdint>

// Bytes 0..255: the state after an MPS of state s is byte s, after an LPS
// byte 255 - s. Bytes 256..511: rangeTabLPS, at 256 + pStateIdx * 4 +
// qCodIRangeIdx.
extern const uint8_t cabacTable[512];

// (m, n) per ctxIdx: table 0 for I slices, 1..3 for cabac_init_idc 0..2.
extern const int8_t (&cabacInitTables)[4][1024][2];

// The next n (1..8) payload bytes at `cursor` as a big-endian number.
uint64_t cabacLoadBytes(AvcBitReader* r, int n);

// cabacLoadBytes for n <= 7 with a fast path: when the n bytes lie before
// `end` and neither they nor the byte before them is zero, no
// emulation-prevention byte and no start code can be among them.
inline uint64_t cabacLoadBytesFast(AvcBitReader* r, int n)
{
    const uint8_t* c = r->cursor;
    if (r->end - c >= n) {
        uint64_t around;
        __builtin_memcpy(&around, c - 1, 8);  // bytes c[-1] .. c[6]
        if (!((around - 0x0101010101010101ull) & ~around & 0x8080808080808080ull)) {
            uint64_t bytes;
            __builtin_memcpy(&bytes, c, 8);
            r->cursor = c + n;
            return __builtin_bswap64(bytes) >> (64 - 8 * n);
        }
    }
    return cabacLoadBytes(r, n);
}

// The engine's range and offset in local variables, so that the hot loops
// keep them in registers; `reader` supplies the payload bytes.
struct AvcCabacEngine {
    uint64_t range;
    uint64_t offset;
    AvcBitReader* reader;
};

inline AvcCabacEngine cabacEngineOf(AvcBitReader* r) { return {r->spare, r->cache, r}; }

// Between bins: the engine's window (codIOffset, whose bits run to j bits
// before `cursor`, j the scale of R) lies more than a byte beyond the end
// of the payload, so it decodes the zero bits that follow it. A whole slice
// never reads past the byte of its stop bit.
inline bool cabacPastPayload(const AvcBitReader* r)
{
    const int j = 63 - __builtin_clzll(r->spare) - 8;
    return (r->end - r->cursor) * 8 + j < -8;
}

inline void cabacEngineStore(const AvcCabacEngine& e)
{
    e.reader->spare = e.range;
    e.reader->cache = e.offset;
}

// rangeTabLPS of state s at the scale of the engine's range (qCodIRangeIdx
// from the two bits below R's highest).
inline uint64_t cabacScaledLps(const AvcCabacEngine& e, unsigned s)
{
    const int p = 63 - __builtin_clzll(e.range);
    const unsigned q = static_cast<unsigned>(e.range >> (p - 2)) & 3;
    return uint64_t{cabacTable[256 + (s & ~3u) + q]} << (p - 8);
}

// 7 payload bytes once R has shrunk below 2^8.
inline void cabacRefillDecision(AvcCabacEngine& e)
{
    if (e.range < 256) {
        e.range <<= 56;
        e.offset = (e.offset << 56) | cabacLoadBytesFast(e.reader, 7);
    }
}

// A decision bin on a context state held in a register, for runs of bins
// of one context. Compilers mostly branch on the outcome here, which pays
// where the contexts are skewed (levels, 8x8 significance maps).
inline int cabacDecisionState(AvcCabacEngine& e, unsigned& state)
{
    const unsigned s = state;
    const uint64_t lps = cabacScaledLps(e, s);
    const uint64_t mpsRange = e.range - lps;
    const bool isLps = e.offset >= mpsRange;
    e.offset -= isLps ? mpsRange : 0;
    e.range = isLps ? lps : mpsRange;
    state = cabacTable[isLps ? 255 - s : s];
    cabacRefillDecision(e);
    return static_cast<int>((s & 1) ^ static_cast<unsigned>(isLps));
}

// The same without a branch on the outcome, for bins whose value is as
// good as random (4x4 significance maps): on x86-64 the selects are written
// out, as compilers would turn them into a branch in some loops.
inline int cabacDecisionStateSelect(AvcCabacEngine& e, unsigned& state)
{
    const unsigned s = state;
    const uint64_t lps = cabacScaledLps(e, s);
    const uint64_t mpsRange = e.range - lps;
    uint64_t range = mpsRange;
    uint64_t taken = 0;
    unsigned next = s;  // s ^ 255 = 255 - s after an LPS; its bit 0 is the bin
#if defined(__x86_64__)
    asm("cmp %[mpsRange], %[offset]\n\t"
        "cmovae %[lps], %[range]\n\t"
        "cmovae %[mpsRange], %[taken]\n\t"
        "cmovae %[flipped], %[next]"
        : [range] "+&r"(range), [taken] "+&r"(taken), [next] "+&r"(next)
        : [mpsRange] "r"(mpsRange), [offset] "r"(e.offset), [lps] "r"(lps), [flipped] "r"(s ^ 255u)
        : "cc");
#else
    if (e.offset >= mpsRange) {
        range = lps;
        taken = mpsRange;
        next = s ^ 255u;
    }
#endif
    e.offset -= taken;
    e.range = range;
    state = cabacTable[next];
    cabacRefillDecision(e);
    return static_cast<int>(next & 1);
}

inline int cabacDecision(AvcCabacEngine& e, uint8_t* ctx)
{
    unsigned state = *ctx;
    const int bin = cabacDecisionState(e, state);
    *ctx = static_cast<uint8_t>(state);
    return bin;
}

inline int cabacBypass(AvcCabacEngine& e)
{
    if (e.range < 512) {
        e.range <<= 48;
        e.offset = (e.offset << 48) | cabacLoadBytesFast(e.reader, 6);
    }
    e.range >>= 1;
    // Without a branch: signs and suffix bits are unpredictable (written out
    // on x86-64, where compilers would branch).
    uint64_t taken = 0;
    unsigned one = 0;
#if defined(__x86_64__)
    asm("cmp %[range], %[offset]\n\t"
        "cmovae %[range], %[taken]\n\t"
        "cmovae %[unit], %[one]"
        : [taken] "+&r"(taken), [one] "+&r"(one)
        : [range] "r"(e.range), [offset] "r"(e.offset), [unit] "r"(1u)
        : "cc");
#else
    if (e.offset >= e.range) {
        taken = e.range;
        one = 1;
    }
#endif
    e.offset -= taken;
    return static_cast<int>(one);
}

inline void refill56(AvcBitReader* r)
{
    r->spare <<= 56;
    r->cache = (r->cache << 56) | cabacLoadBytesFast(r, 7);
}

// Starts the engine on the payload byte at `cursor` (clause 9.3.1.2).
inline void cabacStart(AvcBitReader* r)
{
    r->spare = uint64_t{510} << 55;
    const uint64_t offset = cabacLoadBytes(r, 8);
    r->cache = offset < r->spare ? offset : r->spare;
}

inline int cabacDecision(AvcBitReader* r, uint8_t* ctx)
{
    AvcCabacEngine e = cabacEngineOf(r);
    const int bin = cabacDecision(e, ctx);
    cabacEngineStore(e);
    return bin;
}

inline int cabacBypass(AvcBitReader* r)
{
    AvcCabacEngine e = cabacEngineOf(r);
    const int bin = cabacBypass(e);
    cabacEngineStore(e);
    return bin;
}

inline int cabacTerminate(AvcBitReader* r)
{
    const int p = 63 - __builtin_clzll(r->spare);
    const uint64_t two = uint64_t{2} << (p - 8);
    r->spare -= two;
    if (r->cache >= r->spare) {
        // No bin follows before a restart or the hand-back, which needs the
        // scale of R: keep it as it was.
        r->spare += two;
        return 1;
    }
    if (r->spare < 256) refill56(r);
    return 0;
}

// After a terminate bin of 1 (end of slice or I_PCM): the last bit of the
// 9-bit offset was the stop bit (or the last bit before pcm alignment); the
// rest of its byte is dropped and the whole bytes below it become the bit
// reader's cache again, so that plain reads continue after them.
void cabacHandBack(AvcBitReader* r);

// Starts the engine at the bit reader's position, which must be a payload
// byte boundary (after cabac_alignment_one_bit, or after the samples of an
// I_PCM macroblock): the whole bytes the reader holds are given back to the
// payload first.
void cabacStartFromReader(AvcBitReader* r);

// Context initialisation of a slice (clause 9.3.1.1): table `initIndex`
// (0 I, 1..3 cabac_init_idc + 1) at SliceQPY `sliceQp`.
void cabacInitContexts(uint8_t states[1024], int initIndex, int sliceQp);

inline int decodeDecision(AvcSliceState* s, int ctxIdx) { return cabacDecision(&s->task.bits, &s->cabacStates[ctxIdx]); }
inline int decodeBypass(AvcSliceState* s) { return cabacBypass(&s->task.bits); }
inline int decodeTerminate(AvcSliceState* s) { return cabacTerminate(&s->task.bits); }
