#pragma once
// The left (A) and upper (B) neighbours of a 4x4 block of the current
// macroblock (clause 6.4.11.4 for progressive frames): the record that holds
// each of them (the current one, mbA, mbB or unavailableMb) and the block's
// index in it.

#include "mvc/avc_records.h"

struct AvcBlockNeighbours {
    const AvcMacroblock* a;
    int aIndex;
    const AvcMacroblock* b;
    int bIndex;
};

// luma4x4BlkIdx of the block at column x, row y (in 4x4 units).
inline int avcLumaBlockAt(int x, int y) { return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1); }

// block: 0..15 luma in luma4x4BlkIdx order, 16..19 Cb and 20..23 Cr (2x2
// each, indexes as in `nonZero`).
inline AvcBlockNeighbours avcBlockNeighbours(const AvcSliceState* s, int block)
{
    const AvcMacroblock* cur = s->currMb;
    if (block < 16) {
        const int x = (block & 1) + ((block >> 2) & 1) * 2;
        const int y = ((block >> 1) & 1) + ((block >> 3) & 1) * 2;
        return {x > 0 ? cur : s->mbA, avcLumaBlockAt(x > 0 ? x - 1 : 3, y), y > 0 ? cur : s->mbB,
            avcLumaBlockAt(x, y > 0 ? y - 1 : 3)};
    }
    const int k = block & 3;
    return {(k & 1) ? cur : s->mbA, (k & 1) ? block - 1 : block + 1, (k & 2) ? cur : s->mbB,
        (k & 2) ? block - 2 : block + 2};
}

// The missing-neighbour bits of a block (bit 0 A, bit 1 B): a chroma block
// has those of the luma block at the same corner of the macroblock.
inline unsigned avcBlockMissing(const AvcSliceState* s, int block)
{
    return s->neighbourFlags[block < 16 ? block : (block & 3)];
}
