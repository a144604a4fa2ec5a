#include "mvc/avc_bitreader.h"

#include <cstring>

namespace {

// The 16 raw bytes starting two before the cursor, zero at and beyond `end`,
// read one by one so that nothing outside the caller's buffer is touched.
void loadTail(const AvcBitReader* r, uint8_t raw[16])
{
    const uint8_t* base = r->cursor - 2;
    for (int i = 0; i < 16; ++i) raw[i] = base + i < r->end ? base[i] : 0;
}

}  // namespace

void refillBits(AvcBitReader* r)
{
    uint64_t d = 0;
    if (r->end - r->cursor >= 14 || r->cursor <= r->end + 1) {
        uint8_t raw[16];
        if (r->end - r->cursor >= 14) std::memcpy(raw, r->cursor - 2, 16);
        else loadTail(r, raw);

        // A zero pair followed by 00..02 ends the payload (start code or
        // trailing zeros); followed by 03 it is an emulation-prevention byte.
        int stop = 14;
        for (int i = 0; i < 14; ++i) {
            if (raw[i] == 0 && raw[i + 1] == 0 && raw[i + 2] <= 2) {
                stop = i;
                break;
            }
        }
        if (stop < 14) {
            const uint8_t* newEnd = r->cursor - 2 + stop;
            if (newEnd < r->end) r->end = newEnd;
            std::memset(raw + stop, 0, static_cast<size_t>(16 - stop));
        }
        uint8_t out[14];
        std::memcpy(out, raw + 2, 14);
        int removed = 0;
        for (int i = 0; i < stop && i < 14; ++i) {
            if (raw[i] != 0 || raw[i + 1] != 0 || raw[i + 2] != 3) continue;
            const int position = i - removed;  // index of the 03 among the output bytes
            if (position >= 8) break;
            std::memmove(out + position, out + position + 1, static_cast<size_t>(13 - position));
            out[13] = 0;
            ++removed;
            ++r->cursor;
        }
        for (int i = 0; i < 8; ++i) d = (d << 8) | out[i];
    }
    r->cursor += 8;

    const unsigned h = static_cast<unsigned>(__builtin_ctzll(r->cache));
    r->cache = (r->cache & ~(uint64_t{1} << h)) | (d >> (63 - h));
    r->spare = ((d << 1) | 1) << h;
}

unsigned beginNal(AvcBitReader* r, const uint8_t* start, const uint8_t* end)
{
    r->cursor = start;
    r->end = end;
    r->cache = uint64_t{1} << 63;
    refillBits(r);
    const unsigned header = static_cast<unsigned>(r->cache >> 56);
    r->cache = (r->cache << 8) | 0x80;
    refillBits(r);
    return header;
}

int64_t bitsLeft(const AvcBitReader* r)
{
    const int64_t sentinel = __builtin_ctzll(r->spare);
    return static_cast<int64_t>(r->end - r->cursor) * 8 + 127 - sentinel;
}

bool moreRbspData(const AvcBitReader* r)
{
    if (r->cache != uint64_t{1} << 63) return true;
    if ((r->spare & (r->spare - 1)) != 0) return true;
    const int64_t left = bitsLeft(r);
    return left < 1 || left > 8;
}
