/*
 * Holds the two coded_block_pattern tables and parses a macroblock's reference indices into
 * picture slots. Indices are zeroed, read, copied over the partition shape and only then turned
 * into slots, so each pass relies on the one before.
 */
#include "mvc/avc_cavlc_mb.h"

const uint8_t avcCbpIntra[48] = {47, 31, 15, 0, 23, 27, 29, 30, 7, 11, 13, 14, 39, 43, 45, 46, 16, 3, 5, 10, 12,
    19, 21, 26, 28, 35, 37, 42, 44, 1, 2, 4, 8, 17, 18, 20, 24, 6, 9, 22, 25, 32, 33, 34, 36, 40, 38, 41};
const uint8_t avcCbpInter[48] = {0, 16, 1, 2, 4, 8, 32, 3, 5, 10, 12, 15, 47, 7, 11, 13, 14, 6, 9, 31, 35, 37, 42,
    44, 33, 34, 36, 40, 39, 43, 45, 46, 17, 18, 20, 24, 19, 21, 26, 28, 23, 27, 29, 30, 22, 25, 38, 41};

void readRefIdx(AvcSliceState* s, unsigned mask)
{
    AvcMacroblock* mb = s->currMb;
    for (int list = 0; list < 2; ++list)
        for (int q = 0; q < 4; ++q)
            if (mask & (1u << (4 * list + q))) mb->refIdx[list][q] = 0;
    // Bit order is stream order, all of list 0 before list 1.
    for (int bit = 0; bit < 8; ++bit) {
        if (!(mask & s->refIdxPresent & (1u << bit))) continue;
        const int list = bit >> 2;
        const int range = s->maxRefIdx[list];
        mb->refIdx[list][bit & 3] = static_cast<int8_t>(range > 0 ? readTe(&s->task.bits, static_cast<uint32_t>(range)) : 0);
    }
    for (int list = 0; list < 2; ++list) {
        int8_t* ref = mb->refIdx[list];
        // A 16x8 mask of 0x05 copies here but not below, since bit 2 is in 0x144; bit 8 blocks
        // both copies.
        if (!(mask & 0x122u)) {
            // no partition of its own for quadrant 1 (16x16 and 16x8 shapes)
            ref[1] = ref[0];
            ref[3] = ref[2];
        }
        if (!(mask & 0x144u)) {
            // no partition of its own for quadrant 2 (16x16 and 8x16 shapes)
            ref[2] = ref[0];
            ref[3] = ref[1];
        }
        for (int q = 0; q < 4; ++q) {
            // Quadrants outside the mask keep their earlier index, and a negative one gives slot
            // -1.
            const int idx = ref[q];
            mb->refSlot[list][q] = idx < 0 ? -1 : s->task.refPicList[list][idx & 31];
        }
    }
}
