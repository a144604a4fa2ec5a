// The deblocking filter of one macroblock from its record and those of its
// left and upper neighbours, over the edge kernels of avc_deblock.

#include "mvc/avc_deblock.h"
#include "mvc/avc_dsp.h"
#include "mvc/avc_slice_data.h"

#include <cstring>

namespace {

// luma4x4BlkIdx of the block at raster position i.
constexpr uint8_t blockAtRaster[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

// The block properties the boundary strength reads, of the four blocks at
// raster positions first, first + step, ... (a neighbour contributes just
// the column or row beside the edge). A CAVLC macroblock with 8x8
// transforms counts every 4x4 block of an 8x8 block with coefficients as
// coded (its counts are kept per 4x4 block for nC).
void blockMotionAt(const AvcMacroblock& mb, bool cavlc, int first, int step, AvcBlockMotion out[16])
{
    const uint8_t intra = mb.isInter ? 0 : 1;
    const bool spread = cavlc && mb.ctxContrib[4];
    for (int j = 0, i = first; j < 4; ++j, i += step) {
        const int k = blockAtRaster[i];
        AvcBlockMotion& b = out[i];
        b.intra = intra;
        if (spread) {
            const uint8_t* n = mb.nonZero + (k & ~3);
            b.coded = (n[0] | n[1] | n[2] | n[3]) ? 1 : 0;
        } else {
            b.coded = mb.nonZero[k] ? 1 : 0;
        }
        const int part = k >> 2;
        b.refPicture[0] = mb.refIdx[0][part] >= 0 ? mb.refSlot[0][part] : int8_t{-1};
        b.refPicture[1] = mb.refIdx[1][part] >= 0 ? mb.refSlot[1][part] : int8_t{-1};
        std::memcpy(b.mv[0], mb.mv[0][k], sizeof b.mv[0]);
        std::memcpy(b.mv[1], mb.mv[1][k], sizeof b.mv[1]);
    }
}

// The strengths of an intra macroblock, which need no block properties:
// 4 on the macroblock edges, 3 inside.
void intraStrengths(uint8_t strength[2][4][4])
{
    std::memset(strength, 3, 2 * 4 * 4);
    std::memset(strength[0][0], 4, 4);
    std::memset(strength[1][0], 4, 4);
}

void qpBytes(uint32_t qp, uint8_t out[3])
{
    out[0] = static_cast<uint8_t>(qp);
    out[1] = static_cast<uint8_t>(qp >> 8);
    out[2] = static_cast<uint8_t>(qp >> 16);
}

}  // namespace

void avcInterStrengthsPlain(const AvcMacroblock& mb, const AvcMacroblock* left, const AvcMacroblock* top, bool cavlc,
    uint8_t strength[2][4][4])
{
    AvcBlockMotion current[16], leftBlocks[16], topBlocks[16];
    for (int column = 0; column < 4; ++column) blockMotionAt(mb, cavlc, column, 4, current);
    // Only the right column of the left neighbour and the bottom row of
    // the upper one border this macroblock.
    if (left) blockMotionAt(*left, cavlc, 3, 4, leftBlocks);
    if (top) blockMotionAt(*top, cavlc, 12, 1, topBlocks);
    avcMacroblockStrengths(current, left ? leftBlocks : nullptr, top ? topBlocks : nullptr, strength);
}

void deblockMacroblock(AvcSliceState* s)
{
    AvcMacroblock* mb = s->currMb;
    const unsigned edges = mb->deblockEdges;
    if (!edges) return;
    const bool cavlc = !s->task.pps.entropy_coding_mode_flag;
    const AvcMacroblock* left = mb - 1;
    const AvcMacroblock* top = mb - (s->task.widthMbs + 1);

    AvcDeblockMacroblock f{};
    f.luma = s->lumaPtr;
    f.cb = s->cbPtr;
    f.cr = s->crPtr;
    f.strideY = s->task.strideY;
    f.strideC = s->task.strideC;
    f.filterLeft = edges & 1;
    f.filterTop = (edges >> 1) & 1;
    f.transform8x8 = mb->ctxContrib[4];
    qpBytes(mb->qp, f.qp);
    if (edges & 1) qpBytes(left->qp, f.leftQp);
    if (edges & 2) qpBytes(top->qp, f.topQp);
    // The offsets of the slice the macroblock belongs to (8.7.2.2), which
    // need not be the slice running the filter.
    f.filterOffsetA = static_cast<int8_t>(mb->reserved & 0xff);
    f.filterOffsetB = static_cast<int8_t>((mb->reserved >> 8) & 0xff);
    if (!mb->isInter) intraStrengths(f.strength);
    else avcDsp().interStrengths(*mb, (edges & 1) ? left : nullptr, (edges & 2) ? top : nullptr, cavlc, f.strength);
    avcDeblockMacroblock(f);
    mb->deblockEdges = 0;
}

void deblockRange(AvcSliceState* s, int first, int last)
{
    if (first > last) return;
    const int addr = s->mbAddr;
    uint8_t* const luma = s->lumaPtr;
    uint8_t* const cb = s->cbPtr;
    uint8_t* const cr = s->crPtr;
    AvcMacroblock* const mb = s->currMb;
    const AvcMacroblock* const colocated = s->colocatedMb;
    const int16_t x = s->mbX, y = s->mbY;
    for (int a = first; a <= last; ++a) {
        moveToMacroblock(s, a);
        deblockMacroblock(s);
    }
    s->mbAddr = addr;
    s->lumaPtr = luma;
    s->cbPtr = cb;
    s->crPtr = cr;
    s->currMb = mb;
    s->colocatedMb = colocated;
    s->mbX = x;
    s->mbY = y;
}
