// The residual of a CAVLC macroblock (clause 7.3.5.3 with
// residual_block_cavlc): each block is read and at once added to the
// prediction in the picture.

#include "mvc/avc_bitreader.h"
#include "mvc/avc_cavlc.h"
#include "mvc/avc_cavlc_mb.h"
#include "mvc/avc_intra.h"
#include "mvc/avc_scan_tables.h"
#include "mvc/avc_slice_data.h"
#include "mvc/avc_transform.h"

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

int32_t* dcValues(AvcSliceState* s) { return s->coeffs + 16; }

int readBlock(AvcSliceState* s, int startIdx, int block)
{
    int nA, nB;
    avcNeighbourCounts(s, block, &nA, &nB);
    return readCoeffToken(s, startIdx, block, nA, nB);
}

void parseChromaResidualCavlc(AvcSliceState* s, int chroma)
{
    if (chroma == 0) return;
    readChromaDcCavlc(s, 0);
    readChromaDcCavlc(s, 1);
    avcChromaDcTransform(s->coeffs, scalingList4x4(s, 1), scalingList4x4(s, 2), qpOfPlane(s, 1), qpOfPlane(s, 2),
        dcValues(s));
    if (chroma == 2) {
        useScan4x4(s);
        for (int plane = 0; plane < 2; ++plane) {
            for (int k = 0; k < 4; ++k) {
                uint8_t* dst = chromaBlockPtr(s, plane, k);
                int32_t* dc = dcValues(s) + 4 * plane + k;
                if (readBlock(s, 1, 16 + 4 * plane + k))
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

void parseResidualCavlc(AvcSliceState* s, int cbp, int transform8x8)
{
    AvcMacroblock* mb = s->currMb;
    if (cbp & 0x3f) applyQpDelta(s, readMbQpDeltaCavlc(&s->task.bits));
    const bool intra = !mb->isInter;
    const ptrdiff_t stride = s->task.strideY;
    if (transform8x8) {
        for (int b = 0; b < 4; ++b) {
            uint8_t* dst = lumaBlockPtr(s, 4 * b);
            if (intra) avcPredictIntra8x8(dst, stride, mb->intraModes[4 * b], s->neighbourFlags[kDiagonalBlock[b]]);
            if (!(cbp & (1 << b))) continue;
            for (int k = 0; k < 4; ++k) {
                std::memcpy(s->scan, kQuarters[k].data(), 16);
                readBlock(s, 0, 4 * b + k);
            }
            avcReconstruct8x8(dst, stride, s->coeffs, scalingList8x8(s), qpOfPlane(s, 0));
        }
    } else {
        useScan4x4(s);
        for (int blk = 0; blk < 16; ++blk) {
            uint8_t* dst = lumaBlockPtr(s, blk);
            if (intra) avcPredictIntra4x4(dst, stride, mb->intraModes[blk], s->neighbourFlags[blk]);
            if (!(cbp & (1 << (blk >> 2)))) continue;
            if (readBlock(s, 0, blk))
                avcReconstruct4x4(dst, stride, s->coeffs, scalingList4x4(s, 0), qpOfPlane(s, 0), nullptr);
        }
    }
    parseChromaResidualCavlc(s, cbp >> 4);
}

void parseIntra16x16ResidualCavlc(AvcSliceState* s, bool lumaCoded, int chroma)
{
    AvcMacroblock* mb = s->currMb;
    applyQpDelta(s, readMbQpDeltaCavlc(&s->task.bits));
    useScan4x4(s);
    // The DC block takes the nC of block 0; its count is not kept.
    readBlock(s, 0, 0);
    mb->nonZero[0] = 0;
    avcLumaDcTransform(s->coeffs, scalingList4x4(s, 0), qpOfPlane(s, 0), dcValues(s));
    if (lumaCoded) {
        for (int blk = 0; blk < 16; ++blk) {
            uint8_t* dst = lumaBlockPtr(s, blk);
            int32_t* dc = dcValues(s) + blk;
            if (readBlock(s, 1, blk))
                avcReconstruct4x4(dst, s->task.strideY, s->coeffs, scalingList4x4(s, 0), qpOfPlane(s, 0), dc);
            else
                avcAddDc4x4(dst, s->task.strideY, *dc);
        }
    } else {
        avcAddLumaDcOnly(s->lumaPtr, s->task.strideY, dcValues(s));
    }
    for (int i = 0; i < 16; ++i) dcValues(s)[i] = 0;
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
