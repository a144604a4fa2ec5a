// The residual of a CABAC macroblock (clause 7.3.5.3 with the block
// parsers of clause 9.3): each block is parsed and at once added to the
// prediction in the picture, so later blocks predict from reconstructed
// samples.

#include "mvc/avc_cabac_syntax.h"
#include "mvc/avc_cavlc.h"
#include "mvc/avc_intra.h"
#include "mvc/avc_scan_tables.h"
#include "mvc/avc_slice_data.h"
#include "mvc/avc_transform.h"

namespace {

int32_t* dcValues(AvcSliceState* s) { return s->coeffs + 16; }

// A 4x4 block of category `cat` (luma 4x4, Intra16x16 AC or chroma AC,
// block 0..23 in `nonZero` numbering); returns its coefficient count.
int parse4x4Block(AvcSliceState* s, int cat, int block)
{
    int condA, condB;
    cbfNeighbourFlags(s, block, s->currMb->isInter ? 0 : 1, &condA, &condB);
    const int count = parseResidualBlockCabac(s, cat, condA, condB, avcZigzag4x4.data(), s->coeffs);
    if (count) s->currMb->nonZero[block] = 1;
    return count;
}

void parseChromaResidualCabac(AvcSliceState* s, int chroma)
{
    if (chroma == 0) return;
    AvcMacroblock* mb = s->currMb;
    for (int plane = 0; plane < 2; ++plane) {
        if (!parseCodedBlockFlagDc(s, 1 + plane)) continue;
        mb->ctxContrib[9 + plane] = 1;
        const uint64_t mask = parseSignificanceMap4x4(s, avcCatChromaDc, 0, 3);
        parseLevels(s, avcCatChromaDc, mask, plane ? avcChromaDcScanCr : avcChromaDcScanCb, s->coeffs);
    }
    avcChromaDcTransform(s->coeffs, scalingList4x4(s, 1), scalingList4x4(s, 2), qpOfPlane(s, 1), qpOfPlane(s, 2),
        dcValues(s));
    if (chroma == 2) {
        for (int plane = 0; plane < 2; ++plane) {
            for (int k = 0; k < 4; ++k) {
                uint8_t* dst = chromaBlockPtr(s, plane, k);
                int32_t* dc = dcValues(s) + 4 * plane + k;
                if (parse4x4Block(s, avcCatChromaAc, 16 + 4 * plane + k))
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

}  // namespace

void parseResidualCabac(AvcSliceState* s, int cbp, int transform8x8)
{
    AvcMacroblock* mb = s->currMb;
    if (cbp & 0x3f) applyQpDelta(s, parseMbQpDelta(s));
    else s->prevQpDeltaNonZero = 0;
    const bool intra = !mb->isInter;
    const ptrdiff_t stride = s->task.strideY;
    if (transform8x8) {
        for (int b = 0; b < 4; ++b) {
            uint8_t* dst = lumaBlockPtr(s, 4 * b);
            if (intra) avcPredictIntra8x8(dst, stride, mb->intraModes[4 * b], s->neighbourFlags[kDiagonalBlock[b]]);
            if (!(cbp & (1 << b))) continue;
            parseResidualBlockCabac(s, avcCatLuma8x8, 0, 0, avcZigzag8x8.data(), s->coeffs);
            for (int k = 0; k < 4; ++k) mb->nonZero[4 * b + k] = 1;
            avcReconstruct8x8(dst, stride, s->coeffs, scalingList8x8(s), qpOfPlane(s, 0));
        }
    } else {
        for (int blk = 0; blk < 16; ++blk) {
            uint8_t* dst = lumaBlockPtr(s, blk);
            if (intra) avcPredictIntra4x4(dst, stride, mb->intraModes[blk], s->neighbourFlags[blk]);
            if (!(cbp & (1 << (blk >> 2)))) continue;
            if (parse4x4Block(s, avcCatLuma4x4, blk))
                avcReconstruct4x4(dst, stride, s->coeffs, scalingList4x4(s, 0), qpOfPlane(s, 0), nullptr);
        }
    }
    parseChromaResidualCabac(s, cbp >> 4);
}

void parseIntra16x16ResidualCabac(AvcSliceState* s, bool lumaCoded, int chroma)
{
    AvcMacroblock* mb = s->currMb;
    applyQpDelta(s, parseMbQpDelta(s));
    if (parseCodedBlockFlagDc(s, 0)) {
        mb->ctxContrib[8] = 1;
        const uint64_t mask = parseSignificanceMap4x4(s, avcCatLumaDc, 0, 15);
        parseLevels(s, avcCatLumaDc, mask, avcZigzag4x4.data(), s->coeffs);
    }
    avcLumaDcTransform(s->coeffs, scalingList4x4(s, 0), qpOfPlane(s, 0), dcValues(s));
    if (lumaCoded) {
        for (int blk = 0; blk < 16; ++blk) {
            uint8_t* dst = lumaBlockPtr(s, blk);
            int32_t* dc = dcValues(s) + blk;
            if (parse4x4Block(s, avcCatLumaAc, blk))
                avcReconstruct4x4(dst, s->task.strideY, s->coeffs, scalingList4x4(s, 0), qpOfPlane(s, 0), dc);
            else
                avcAddDc4x4(dst, s->task.strideY, *dc);
        }
    } else {
        avcAddLumaDcOnly(s->lumaPtr, s->task.strideY, dcValues(s));
    }
    for (int i = 0; i < 16; ++i) dcValues(s)[i] = 0;
    parseChromaResidualCabac(s, chroma);
}

void parseCbpAndResidual(AvcSliceState* s)
{
    const int cbp = parseCodedBlockPattern(s);
    int transform8x8 = 0;
    if ((cbp & 15) && s->transform8x8Allowed) transform8x8 = parseTransformSize8x8Flag(s);
    s->currMb->ctxContrib[4] = static_cast<uint8_t>(transform8x8);
    parseResidualCabac(s, cbp, transform8x8);
}
