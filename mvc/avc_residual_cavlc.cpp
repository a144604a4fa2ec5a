// The residual of a CAVLC macroblock (clause 7.3.5.3 with
// residual_block_cavlc): each block is read and at once added to the
// prediction in the picture.

#include "mvc/avc_bitreader.h"
#include "mvc/avc_cavlc.h"
#include "mvc/avc_cavlc_mb.h"
#include "mvc/avc_scan_tables.h"
#include "mvc/avc_slice_data.h"

#include <array>
#include <cstring>

namespace {

// Quarter k of the 8x8 zig-zag: coefficient i of the k-th interleaved 4x4
// block is 8x8 scan position 4i + k.
constexpr std::array<std::array<int8_t, 16>, 4> makeQuarters()
{
    std::array<std::array<int8_t, 16>, 4> q{};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 16; ++i) q[k][i] = static_cast<int8_t>(avcZigzag8x8[4 * i + k]);
    return q;
}
constexpr auto kQuarters = makeQuarters();

void useScan4x4(AvcSliceState* s)
{
    for (int i = 0; i < 16; ++i) s->scan[i] = static_cast<int8_t>(avcZigzag4x4[i]);
}

int readBlock(AvcSliceState* s, int startIdx, int block)
{
    int nA, nB;
    avcNeighbourCounts(s, block, &nA, &nB);
    return readCoeffToken(s, startIdx, block, nA, nB);
}

int readLuma4x4(AvcSliceState* s, int block) { return readBlock(s, 0, block); }

int readAc(AvcSliceState* s, int block) { return readBlock(s, 1, block); }

// An 8x8 block as four interleaved 4x4 blocks, each with its own count.
int readLuma8x8(AvcSliceState* s, int b)
{
    int count = 0;
    for (int k = 0; k < 4; ++k) {
        std::memcpy(s->scan, kQuarters[k].data(), 16);
        count += readBlock(s, 0, 4 * b + k);
    }
    useScan4x4(s);
    return count;
}

void parseChromaResidualCavlc(AvcSliceState* s, int chroma)
{
    if (chroma == 0) return;
    readChromaDcCavlc(s, 0);
    readChromaDcCavlc(s, 1);
    reconstructChroma(s, chroma, readAc);
}

}  // namespace

void parseResidualCavlc(AvcSliceState* s, int cbp, int transform8x8)
{
    if (cbp & 0x3f) applyQpDelta(s, readMbQpDeltaCavlc(&s->task.bits));
    useScan4x4(s);
    reconstructLuma(s, cbp, transform8x8, readLuma4x4, readLuma8x8);
    parseChromaResidualCavlc(s, cbp >> 4);
}

void parseIntra16x16ResidualCavlc(AvcSliceState* s, bool lumaCoded, int chroma)
{
    applyQpDelta(s, readMbQpDeltaCavlc(&s->task.bits));
    useScan4x4(s);
    // The DC block takes the nC of block 0; its count is not kept.
    readBlock(s, 0, 0);
    s->currMb->nonZero[0] = 0;
    reconstructIntra16x16(s, lumaCoded, readAc);
    parseChromaResidualCavlc(s, chroma);
}

void parseInterTailCavlc(AvcSliceState* s)
{
    AvcMacroblock* mb = s->currMb;
    AvcBitReader* r = &s->task.bits;
    const int cbp = readCodedBlockPatternCavlc(r, false);
    mb->cabacBits |= avcCbpLumaBits(cbp);
    mb->ctxContrib[6] = (cbp >> 4) >= 1;
    mb->ctxContrib[7] = (cbp >> 4) == 2;
    int transform8x8 = 0;
    if ((cbp & 15) && s->transform8x8Allowed) transform8x8 = static_cast<int>(readBit(r));
    mb->ctxContrib[4] = static_cast<uint8_t>(transform8x8);
    parseResidualCavlc(s, cbp, transform8x8);
}
