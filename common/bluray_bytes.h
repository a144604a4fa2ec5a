#pragma once
// Big-endian fields of a Blu-ray navigation file held in memory. Reads past
// the end give 0, so a parser that checks its bounds first never reads
// outside the buffer even when it gets a check wrong.

#include <cstddef>
#include <cstdint>

struct BlurayBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;

    uint8_t byte(size_t at) const { return at < size ? data[at] : 0; }
    uint16_t be16(size_t at) const { return uint16_t(byte(at) << 8 | byte(at + 1)); }
    uint32_t readBe32(size_t at) const { return uint32_t(be16(at)) << 16 | be16(at + 2); }
    // The bytes [at, at + n) lie inside the buffer.
    bool holds(size_t at, size_t n) const { return at <= size && n <= size - at; }
};
