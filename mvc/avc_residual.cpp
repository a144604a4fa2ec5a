// What the residual of both entropy modes shares once a block's levels are
// in `coeffs`: the luma blocks with Intra_NxN prediction interleaved, the
// Intra16x16 and chroma DC transforms with their AC blocks or DC-only
// residuals.

#include "mvc/avc_intra.h"
#include "mvc/avc_slice_data.h"
#include "mvc/avc_transform.h"

namespace {

// Parsing a 4x4 block needs only entries 0..15, so DC results kept from entry 16 on outlast the AC
// blocks.
int32_t* dcValues(AvcSliceState* s) { return s->coeffs + 16; }

}  // namespace

// Each block is finished before the next starts, because an intra block predicts from the
// reconstructed samples of earlier ones.
void reconstructLuma(AvcSliceState* s, int cbp, int transform8x8, AvcBlockParser parse4x4, AvcBlockParser parse8x8)
{
    const int8_t* modes = s->currMb->intraModes;
    const bool intra = !s->currMb->isInter;
    const ptrdiff_t stride = s->task.strideY;
    if (transform8x8) {
        for (int b = 0; b < 4; ++b) {
            uint8_t* dst = lumaBlockPtr(s, 4 * b);
            // 8x8 block 1 takes the flags of block 5, whose upper-right neighbour is macroblock C;
            // its first block, 4, would look to B. Prediction precedes the pattern test since
            // uncoded blocks need it too.
            if (intra) avcPredictIntra8x8(dst, stride, modes[4 * b], s->neighbourFlags[kDiagonalBlock[b]]);
            if (!(cbp & (1 << b))) continue;
            parse8x8(s, b);
            avcReconstruct8x8(dst, stride, s->coeffs, scalingList8x8(s), qpOfPlane(s, 0));
        }
        return;
    }
    for (int blk = 0; blk < 16; ++blk) {
        uint8_t* dst = lumaBlockPtr(s, blk);
        if (intra) avcPredictIntra4x4(dst, stride, modes[blk], s->neighbourFlags[blk]);
        // One pattern bit covers four blocks: block 6 tests bit 1.
        if (!(cbp & (1 << (blk >> 2)))) continue;
        if (parse4x4(s, blk)) avcReconstruct4x4(dst, stride, s->coeffs, scalingList4x4(s, 0), qpOfPlane(s, 0), nullptr);
    }
}

void reconstructIntra16x16(AvcSliceState* s, bool lumaCoded, AvcBlockParser parseAc)
{
    avcLumaDcTransform(s->coeffs, scalingList4x4(s, 0), qpOfPlane(s, 0), dcValues(s));
    if (lumaCoded) {
        for (int blk = 0; blk < 16; ++blk) {
            uint8_t* dst = lumaBlockPtr(s, blk);
            int32_t* dc = dcValues(s) + blk;
            // A block without AC levels can still have a non-zero DC from the transform above.
            if (parseAc(s, blk))
                avcReconstruct4x4(dst, s->task.strideY, s->coeffs, scalingList4x4(s, 0), qpOfPlane(s, 0), dc);
            else
                avcAddDc4x4(dst, s->task.strideY, *dc);
        }
    } else {
        avcAddLumaDcOnly(s->lumaPtr, s->task.strideY, dcValues(s));
    }
    // An 8x8 block uses these entries as coefficients, so no DC may stay behind for a later
    // macroblock.
    for (int i = 0; i < 16; ++i) dcValues(s)[i] = 0;
}

void reconstructChroma(AvcSliceState* s, int chroma, AvcBlockParser parseAc)
{
    // Both planes are transformed before any AC block is parsed into the same coeffs.
    avcChromaDcTransform(s->coeffs, scalingList4x4(s, 1), scalingList4x4(s, 2), qpOfPlane(s, 1), qpOfPlane(s, 2),
        dcValues(s));
    if (chroma == 2) {
        for (int plane = 0; plane < 2; ++plane) {
            for (int k = 0; k < 4; ++k) {
                uint8_t* dst = chromaBlockPtr(s, plane, k);
                int32_t* dc = dcValues(s) + 4 * plane + k;
                // For plane 1 and k 2 this parses block 22, and its DC is likewise coeffs[22].
                if (parseAc(s, 16 + 4 * plane + k))
                    avcReconstruct4x4(dst, s->task.strideC, s->coeffs, scalingList4x4(s, 1 + plane),
                        qpOfPlane(s, 1 + plane), dc);
                else
                    avcAddDc4x4(dst, s->task.strideC, *dc);
            }
        }
    } else {
        avcAddChromaDcOnly(s->cbPtr, s->crPtr, s->task.strideC, dcValues(s));
    }
    for (int i = 0; i < 8; ++i) dcValues(s)[i] = 0;
}
