// The residual of a CABAC macroblock (clause 7.3.5.3 with the block
// parsers of clause 9.3): each block is parsed and at once added to the
// prediction in the picture, so later blocks predict from reconstructed
// samples.

#include "mvc/avc_cabac_syntax.h"
#include "mvc/avc_cavlc.h"
#include "mvc/avc_scan_tables.h"
#include "mvc/avc_slice_data.h"

namespace {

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

int parseLuma4x4(AvcSliceState* s, int block) { return parse4x4Block(s, avcCatLuma4x4, block); }

int parseAc(AvcSliceState* s, int block) { return parse4x4Block(s, block < 16 ? avcCatLumaAc : avcCatChromaAc, block); }

// An 8x8 block: always coded once its pattern bit is set, so all four of
// its 4x4 blocks count as coded for the neighbours' coded_block_flag.
int parseLuma8x8(AvcSliceState* s, int b)
{
    const int count = parseResidualBlockCabac(s, avcCatLuma8x8, 0, 0, avcZigzag8x8.data(), s->coeffs);
    for (int k = 0; k < 4; ++k) s->currMb->nonZero[4 * b + k] = 1;
    return count;
}

void parseChromaResidualCabac(AvcSliceState* s, int chroma)
{
    if (chroma == 0) return;
    for (int plane = 0; plane < 2; ++plane) {
        if (!parseCodedBlockFlagDc(s, 1 + plane)) continue;
        s->currMb->ctxContrib[9 + plane] = 1;
        const uint64_t mask = parseSignificanceMap4x4(s, avcCatChromaDc, 0, 3);
        parseLevels(s, avcCatChromaDc, mask, plane ? avcChromaDcScanCr : avcChromaDcScanCb, s->coeffs);
    }
    reconstructChroma(s, chroma, parseAc);
}

}  // namespace

void parseResidualCabac(AvcSliceState* s, int cbp, int transform8x8)
{
    if (cbp & 0x3f) applyQpDelta(s, parseMbQpDelta(s));
    else s->prevQpDeltaNonZero = 0;
    reconstructLuma(s, cbp, transform8x8, parseLuma4x4, parseLuma8x8);
    parseChromaResidualCabac(s, cbp >> 4);
}

void parseIntra16x16ResidualCabac(AvcSliceState* s, bool lumaCoded, int chroma)
{
    applyQpDelta(s, parseMbQpDelta(s));
    if (parseCodedBlockFlagDc(s, 0)) {
        s->currMb->ctxContrib[8] = 1;
        const uint64_t mask = parseSignificanceMap4x4(s, avcCatLumaDc, 0, 15);
        parseLevels(s, avcCatLumaDc, mask, avcZigzag4x4.data(), s->coeffs);
    }
    reconstructIntra16x16(s, lumaCoded, parseAc);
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
