#pragma once
// The bit reader of the H.264 decoder. It reads a NAL unit in place:
// emulation-prevention bytes are dropped and the end of the payload (a start
// code or a run of zero bytes) is found while it refills, and bits past the
// end read as zero. No read fails; values are clipped to the limits given.
//
// Buffer contract: the two bytes before the NAL are readable and not both
// zero; 16 readable bytes follow its end.

#include "mvc/avc_records.h"

#include <cstdint>

// Loads the next payload bytes once `spare` has run empty.
void refillBits(AvcBitReader* r);
// Starts the reader on a NAL unit and returns its header byte.
unsigned beginNal(AvcBitReader* r, const uint8_t* start, const uint8_t* end);
// False when only the RBSP stop bit and its zero padding remain.
bool moreRbspData(const AvcBitReader* r);
// Bits left before the payload's end (may be negative past it).
int64_t bitsLeft(const AvcBitReader* r);

inline uint64_t readBits(AvcBitReader* r, unsigned n)
{
    const uint64_t value = r->cache >> (64 - n);
    r->cache = (r->cache << n) | (r->spare >> (64 - n));
    r->spare <<= n;
    if (r->spare == 0) refillBits(r);
    return value;
}

inline unsigned readBit(AvcBitReader* r) { return static_cast<unsigned>(readBits(r, 1)); }
inline unsigned readU3(AvcBitReader* r) { return static_cast<unsigned>(readBits(r, 3)); }
inline unsigned readU8(AvcBitReader* r) { return static_cast<unsigned>(readBits(r, 8)); }
inline uint32_t readU32(AvcBitReader* r) { return static_cast<uint32_t>(readBits(r, 32)); }

// codeNum of an exp-Golomb code as 32 bits; 0xffffffff over zero bits.
inline uint32_t readCodeNum(AvcBitReader* r)
{
    const unsigned zeros = static_cast<unsigned>(__builtin_clzll(r->cache | (uint64_t{1} << 32)));
    return static_cast<uint32_t>(readBits(r, 2 * zeros + 1)) - 1u;
}

inline uint32_t readUe(AvcBitReader* r, uint32_t max)
{
    const uint32_t code = readCodeNum(r);
    return code < max ? code : max;
}

inline int32_t seFromCodeNum(uint32_t k)
{
    return (k & 1) ? static_cast<int32_t>((k >> 1) + 1) : -static_cast<int32_t>(k >> 1);
}

inline int32_t readSe(AvcBitReader* r, int32_t lo, int32_t hi)
{
    const int32_t value = seFromCodeNum(readCodeNum(r));
    return value < lo ? lo : (value > hi ? hi : value);
}

inline int32_t readSeByte(AvcBitReader* r) { return readSe(r, -128, 127); }

inline uint32_t readTe(AvcBitReader* r, uint32_t range)
{
    return range == 1 ? 1u - readBit(r) : readUe(r, range);
}

// Skips to the next payload byte boundary (never needs a refill).
inline void alignToByte(AvcBitReader* r)
{
    const unsigned sentinel = static_cast<unsigned>(__builtin_ctzll(r->spare));
    const unsigned n = ~sentinel & 7;
    if (n == 0) return;
    r->cache = (r->cache << n) | (r->spare >> (64 - n));
    r->spare <<= n;
}
