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

inline void refill56(AvcBitReader* r)
{
    r->spare <<= 56;
    r->cache = (r->cache << 56) | cabacLoadBytes(r, 7);
}

inline void refill48(AvcBitReader* r)
{
    r->spare <<= 48;
    r->cache = (r->cache << 48) | cabacLoadBytes(r, 6);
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
    const unsigned s = *ctx;
    const int p = 63 - __builtin_clzll(r->spare);
    const unsigned q = static_cast<unsigned>(r->spare >> (p - 2)) & 3;
    const uint64_t lps = uint64_t{cabacTable[256 + (s & ~3u) + q]} << (p - 8);
    const uint64_t mpsRange = r->spare - lps;
    int bin;
    if (r->cache < mpsRange) {
        r->spare = mpsRange;
        bin = static_cast<int>(s & 1);
        *ctx = cabacTable[s];
    } else {
        r->cache -= mpsRange;
        r->spare = lps;
        bin = static_cast<int>((s & 1) ^ 1);
        *ctx = cabacTable[255 - s];
    }
    if (r->spare < 256) refill56(r);
    return bin;
}

inline int cabacBypass(AvcBitReader* r)
{
    if (r->spare < 512) refill48(r);
    r->spare >>= 1;
    if (r->cache >= r->spare) {
        r->cache -= r->spare;
        return 1;
    }
    return 0;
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
