/*
 * Supplies the parts of the arithmetic decoder that lie outside its inline bin loops: the state
 * and range table, built at compile time, the context start states, the careful byte loader and
 * the handovers to and from plain bit reading. Engine and bit reader share the words `cache` and
 * `spare` of one AvcBitReader but give them different meanings. A switch between the two therefore
 * has to convert them: cabacStartFromReader before bins that follow plain reads, cabacHandBack
 * after a terminate bin of 1.
 */
#include "mvc/avc_cabac.h"

#include "mvc/avc_bitreader.h"

#include <array>

namespace {

// Table 9-44: rangeTabLPS[pStateIdx][qCodIRangeIdx].
constexpr uint8_t rangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
    {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158}, {90, 110, 130, 150},
    {85, 104, 123, 142}, {81, 99, 117, 135}, {77, 94, 111, 128}, {73, 89, 105, 122}, {69, 85, 100, 116},
    {66, 80, 95, 110}, {62, 76, 90, 104}, {59, 72, 86, 99}, {56, 69, 81, 94}, {53, 65, 77, 89}, {51, 62, 73, 85},
    {48, 59, 69, 80}, {46, 56, 66, 76}, {43, 53, 63, 72}, {41, 50, 59, 69}, {39, 48, 56, 65}, {37, 45, 54, 62},
    {35, 43, 51, 59}, {33, 41, 48, 56}, {32, 39, 46, 53}, {30, 37, 43, 50}, {29, 35, 41, 48}, {27, 33, 39, 45},
    {26, 31, 37, 43}, {24, 30, 35, 41}, {23, 28, 33, 39}, {22, 27, 32, 37}, {21, 26, 30, 35}, {20, 24, 29, 33},
    {19, 23, 27, 31}, {18, 22, 26, 30}, {17, 21, 25, 28}, {16, 20, 23, 27}, {15, 19, 22, 25}, {14, 18, 21, 24},
    {14, 17, 20, 23}, {13, 16, 19, 22}, {12, 15, 18, 21}, {12, 14, 17, 20}, {11, 14, 16, 19}, {11, 13, 15, 18},
    {10, 12, 15, 17}, {10, 12, 14, 16}, {9, 11, 13, 15}, {9, 11, 12, 14}, {8, 10, 12, 14}, {8, 9, 11, 13},
    {7, 9, 11, 12}, {7, 9, 10, 12}, {7, 8, 10, 11}, {6, 8, 9, 11}, {6, 7, 9, 10}, {6, 7, 8, 9}, {2, 2, 2, 2}};

// Table 9-45: transIdxLPS (transIdxMPS is pStateIdx + 1 up to 62).
constexpr uint8_t transIdxLps[64] = {0, 0, 1, 2, 2, 4, 4, 5, 6, 7, 8, 9, 9, 11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33, 33,
    33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

constexpr std::array<uint8_t, 512> makeCabacTable()
{
    std::array<uint8_t, 512> t{};
    for (int p = 0; p < 64; ++p) {
        for (int mps = 0; mps < 2; ++mps) {
            // A state s has low bits 0 or 1 and 255 - s has 3 or 2, so the two kinds of entry
            // never collide. An LPS in pStateIdx 0 also flips valMPS: s = 0 leads to t[0] = 4 and
            // t[255] = 1.
            const int s = p * 4 + mps;
            const int nextMps = p < 62 ? p + 1 : p;
            t[s] = static_cast<uint8_t>(nextMps * 4 + mps);
            const int flip = p == 0 ? 1 : 0;
            t[255 - s] = static_cast<uint8_t>(transIdxLps[p] * 4 + (mps ^ flip));
        }
        for (int q = 0; q < 4; ++q) t[256 + p * 4 + q] = rangeTabLps[p][q];
    }
    return t;
}

constexpr std::array<uint8_t, 512> cabacTableData = makeCabacTable();

}  // namespace

const uint8_t cabacTable[512] = {
#define ROW(i) cabacTableData[i], cabacTableData[i + 1], cabacTableData[i + 2], cabacTableData[i + 3]
#define ROW16(i) ROW(i), ROW(i + 4), ROW(i + 8), ROW(i + 12)
#define ROW64(i) ROW16(i), ROW16(i + 16), ROW16(i + 32), ROW16(i + 48)
    ROW64(0), ROW64(64), ROW64(128), ROW64(192), ROW64(256), ROW64(320), ROW64(384), ROW64(448)
#undef ROW64
#undef ROW16
#undef ROW
};

uint64_t cabacLoadBytes(AvcBitReader* r, int n)
{
    uint64_t value = 0;
    for (int i = 0; i < n; ++i) {
        uint8_t byte = 0;
        // At or beyond `end` the byte stays zero and memory is not read.
        if (r->cursor < r->end) {
            const uint8_t* c = r->cursor;
            // The two bytes before the payload are readable and never both
            // zero, and 16 readable bytes follow `end`.
            if (c[0] == 0 && c[1] == 0 && c[2] <= 2) {
                // Pulling `end` back makes the remaining rounds, and later calls, deliver zeros
                // without another scan.
                r->end = c;
            } else {
                if (c[0] == 3 && c[-1] == 0 && c[-2] == 0) {
                    ++r->cursor;
                    c = r->cursor;
                    // The byte behind a dropped 03 is unchecked so far: it may lie at `end` or
                    // begin an end marker itself, and then counts as zero.
                    if (c >= r->end || (c[0] == 0 && c[1] == 0 && c[2] <= 2)) {
                        if (c < r->end) r->end = c;
                        c = nullptr;
                    }
                }
                if (c) byte = *c;
            }
        }
        // The cursor advances over zeros past the end too, since cabacPastPayload measures the
        // overrun from it.
        ++r->cursor;
        value = (value << 8) | byte;
    }
    return value;
}

void cabacHandBack(AvcBitReader* r)
{
    // With j = 20, two whole bytes remain: they move to bits 63..48 of `cache`, and the sentinel
    // at bit 47 tells refillBits where to append. Zero bytes need their own branch, as a shift by
    // 64 is undefined.
    const int j = 63 - __builtin_clzll(r->spare) - 8;
    const int bytes = j >> 3;  // whole bytes below the one holding the last offset bit
    const uint64_t low = bytes ? r->cache & ((uint64_t{1} << (8 * bytes)) - 1) : 0;
    if (bytes) r->cache = (low << (64 - 8 * bytes)) | (uint64_t{1} << (63 - 8 * bytes));
    else r->cache = uint64_t{1} << 63;
    r->spare = 0;
    refillBits(r);
}

void cabacStartFromReader(AvcBitReader* r)
{
    // Unread bits number 127 - sentinel, 64 of them in `cache`; a sentinel at bit 55 means 72
    // bits, so the cursor goes back 9 payload bytes.
    const int sentinel = __builtin_ctzll(r->spare);
    int held = (127 - sentinel) >> 3;
    while (held-- > 0) {
        --r->cursor;
        // Step back over a dropped emulation-prevention byte as well.
        if (r->cursor < r->end && r->cursor[0] == 3 && r->cursor[-1] == 0 && r->cursor[-2] == 0) --r->cursor;
    }
    cabacStart(r);
}

void cabacInitContexts(uint8_t states[1024], int initIndex, int sliceQp)
{
    const int qp = sliceQp < 0 ? 0 : (sliceQp > 51 ? 51 : sliceQp);
    const int8_t(*mn)[2] = cabacInitTables[initIndex & 3];
    for (int i = 0; i < 1024; ++i) {
        // For m = 20, n = -15 and QP 26 this gives 32 - 15 = 17, hence pStateIdx 46, valMPS 0 and
        // byte 184.
        int pre = ((mn[i][0] * qp) >> 4) + mn[i][1];
        pre = pre < 1 ? 1 : (pre > 126 ? 126 : pre);
        states[i] = static_cast<uint8_t>(pre <= 63 ? (63 - pre) * 4 : (pre - 64) * 4 + 1);
    }
    // pStateIdx 63, which the clipping above cannot produce, maps to itself after either outcome,
    // so this context never adapts.
    states[276] = 252;
}
