#pragma once
// Fixed-width integers read from raw bytes in a given byte order, for the
// parsers of picture headers. The caller guarantees that the bytes exist.

#include <cstdint>

inline uint16_t readBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint16_t readLe16(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }
inline uint32_t readLe24(const uint8_t* p) { return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
inline uint32_t readBe32(const uint8_t* p) { return uint32_t(readBe16(p)) << 16 | readBe16(p + 2); }
inline uint32_t readLe32(const uint8_t* p) { return uint32_t(readLe16(p + 2)) << 16 | readLe16(p); }
inline uint64_t readBe64(const uint8_t* p) { return uint64_t(readBe32(p)) << 32 | readBe32(p + 4); }
inline uint64_t readLe64(const uint8_t* p) { return uint64_t(readLe32(p + 4)) << 32 | readLe32(p); }

inline uint16_t readU16(const uint8_t* p, bool littleEndian) { return littleEndian ? readLe16(p) : readBe16(p); }
inline uint32_t readU32(const uint8_t* p, bool littleEndian) { return littleEndian ? readLe32(p) : readBe32(p); }
inline uint64_t readU64(const uint8_t* p, bool littleEndian) { return littleEndian ? readLe64(p) : readBe64(p); }
