// The deblocking filter of one macroblock from its record and those of its
// left and upper neighbours, over the edge kernels of avc_deblock.

#include "mvc/avc_deblock.h"
#include "mvc/avc_mvpred.h"
#include "mvc/avc_slice_data.h"

namespace {

// The block properties the boundary strength reads. A CAVLC macroblock
// with 8x8 transforms counts every 4x4 block of an 8x8 block with
// coefficients as coded (its counts are kept per 4x4 block for nC).
void blockMotion(const AvcMacroblock& mb, bool cavlc, AvcBlockMotion out[16])
{
    avcRecordBlockMotion(mb, out);
    if (!cavlc || !mb.ctxContrib[4]) return;
    for (int b = 0; b < 4; ++b) {
        const uint8_t* n = mb.nonZero + 4 * b;
        const uint8_t coded = (n[0] | n[1] | n[2] | n[3]) ? 1 : 0;
        const int x0 = (b & 1) * 2, y0 = (b >> 1) * 2;
        for (int y = y0; y < y0 + 2; ++y)
            for (int x = x0; x < x0 + 2; ++x) out[4 * y + x].coded = coded;
    }
}

void qpBytes(uint32_t qp, uint8_t out[3])
{
    out[0] = static_cast<uint8_t>(qp);
    out[1] = static_cast<uint8_t>(qp >> 8);
    out[2] = static_cast<uint8_t>(qp >> 16);
}

}  // namespace

void deblockMacroblock(AvcSliceState* s)
{
    AvcMacroblock* mb = s->currMb;
    const unsigned edges = mb->deblockEdges;
    if (!edges) return;
    const bool cavlc = !s->task.pps.entropy_coding_mode_flag;
    const AvcMacroblock* left = mb - 1;
    const AvcMacroblock* top = mb - (s->task.widthMbs + 1);

    AvcBlockMotion current[16], leftBlocks[16], topBlocks[16];
    blockMotion(*mb, cavlc, current);
    if (edges & 1) blockMotion(*left, cavlc, leftBlocks);
    if (edges & 2) blockMotion(*top, cavlc, topBlocks);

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
    avcMacroblockStrengths(current, (edges & 1) ? leftBlocks : nullptr, (edges & 2) ? topBlocks : nullptr, f.strength);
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
