// Intra macroblocks of both entropy modes (clause 7.3.5 with the mb_type
// semantics of Table 7-11): I_NxN with 4x4 or 8x8 transforms, Intra16x16
// and I_PCM, from mb_type on, with their prediction and residual.

#include "mvc/avc_block_neighbours.h"
#include "mvc/avc_cabac.h"
#include "mvc/avc_cabac_syntax.h"
#include "mvc/avc_cavlc_mb.h"
#include "mvc/avc_intra.h"
#include "mvc/avc_slice_data.h"

#include <cstring>

namespace {

// Intra16x16 (type 1..24, Table 7-11): prediction mode, chroma pattern and
// whether luma AC is coded.
struct Intra16x16Type {
    int mode;
    int chroma;
    bool lumaCoded;
};

Intra16x16Type intra16x16Type(int type)
{
    int c = type - 1;
    const bool luma = c >= 12;
    if (luma) c -= 12;
    return {c & 3, c >> 2, luma};
}

// The record of an Intra16x16 macroblock and its 16x16 prediction.
Intra16x16Type beginIntra16x16(AvcSliceState* s, int type)
{
    AvcMacroblock* mb = s->currMb;
    const Intra16x16Type t = intra16x16Type(type);
    std::memset(mb->intraModes, 2, sizeof mb->intraModes);
    if (t.lumaCoded) mb->cabacBits |= 0xacu;
    mb->ctxContrib[6] = t.chroma >= 1;
    mb->ctxContrib[7] = t.chroma == 2;
    avcPredictIntra16x16(s->lumaPtr, s->task.strideY, t.mode, s->neighbourFlags[0]);
    return t;
}

// The prediction modes of an I_NxN macroblock, one per 8x8 block (step 4)
// or per 4x4 block (step 1).
template <typename ReadMode>
void readNxNModes(AvcSliceState* s, bool transform8x8, ReadMode readMode)
{
    int8_t* modes = s->currMb->intraModes;
    const int step = transform8x8 ? 4 : 1;
    for (int blk = 0; blk < 16; blk += step) {
        const int mode = readMode(predictedIntraMode(s, blk));
        std::memset(modes + blk, mode, static_cast<size_t>(step));
    }
}

}  // namespace

int predictedIntraMode(const AvcSliceState* s, int blk)
{
    const AvcBlockNeighbours n = avcBlockNeighbours(s, blk);
    const int a = n.a->intraModes[n.aIndex], b = n.b->intraModes[n.bIndex];
    const int m = a < b ? a : b;
    return m < 0 ? avcIntraDc : m;
}

void predictChromaMacroblock(AvcSliceState* s, int mode)
{
    avcPredictChroma(s->cbPtr, s->crPtr, s->task.strideC, mode, s->neighbourFlags[0]);
}

void parseIntraMacroblock(AvcSliceState* s, int type)
{
    AvcMacroblock* mb = s->currMb;
    setIntraRecord(s);
    // The coded_block_flag terms an unavailable neighbour gives an intra
    // macroblock (clause 9.3.3.1.1.9).
    avcCabacIntraMissingTerms(s, currentMissing(s) & 3);
    if (type == 25) {
        cabacHandBack(&s->task.bits);
        readPcmSamples(s);
        cabacStartFromReader(&s->task.bits);
        return;
    }
    if (type == 0) {
        mb->ctxContrib[2] = 1;
        int transform8x8 = 0;
        if (s->task.pps.transform_8x8_mode_flag) transform8x8 = parseTransformSize8x8Flag(s);
        mb->ctxContrib[4] = static_cast<uint8_t>(transform8x8);
        readNxNModes(s, transform8x8, [s](int predicted) { return parseIntraPredMode(s, predicted); });
        const int chromaMode = parseIntraChromaPredMode(s);
        mb->ctxContrib[5] = chromaMode != 0;
        predictChromaMacroblock(s, chromaMode);
        parseResidualCabac(s, parseCodedBlockPattern(s), transform8x8);
        return;
    }
    const Intra16x16Type t = beginIntra16x16(s, type);
    const int chromaMode = parseIntraChromaPredMode(s);
    mb->ctxContrib[5] = chromaMode != 0;
    predictChromaMacroblock(s, chromaMode);
    parseIntra16x16ResidualCabac(s, t.lumaCoded, t.chroma);
}

void parseIntraMbCavlc(AvcSliceState* s, int type)
{
    AvcMacroblock* mb = s->currMb;
    AvcBitReader* r = &s->task.bits;
    setIntraRecord(s);
    if (type >= 25) {
        readPcmSamples(s);
        return;
    }
    if (type == 0) {
        int transform8x8 = 0;
        if (s->task.pps.transform_8x8_mode_flag) transform8x8 = static_cast<int>(readBit(r));
        mb->ctxContrib[4] = static_cast<uint8_t>(transform8x8);
        readNxNModes(s, transform8x8, [r](int predicted) { return readIntraPredModeCavlc(r, predicted); });
        predictChromaMacroblock(s, readIntraChromaPredModeCavlc(r));
        const int cbp = readCodedBlockPatternCavlc(r, true);
        mb->cabacBits |= avcCbpLumaBits(cbp);
        mb->ctxContrib[6] = (cbp >> 4) >= 1;
        mb->ctxContrib[7] = (cbp >> 4) == 2;
        parseResidualCavlc(s, cbp, transform8x8);
        return;
    }
    const Intra16x16Type t = beginIntra16x16(s, type);
    predictChromaMacroblock(s, readIntraChromaPredModeCavlc(r));
    parseIntra16x16ResidualCavlc(s, t.lumaCoded, t.chroma);
}
