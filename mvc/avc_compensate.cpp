/*
 * Predicts partitions of the current macroblock from reference pictures, straight into the picture
 * being decoded. The public entry points for partitions all end in compensate, which takes slot
 * and vector from the macroblock record, gets the weights from weightsOf and runs the luma and
 * chroma kernels. A block that uses both lists needs two calls, list 0 first, because the second
 * mixes with the samples the first left. In implicit mode the weight table must have been filled
 * by avcPrepareImplicitWeights beforehand.
 */
#include "mvc/avc_compensate.h"

#include "mvc/avc_inter.h"
#include "mvc/avc_mvpred.h"

namespace {

struct PlaneWeights {
    AvcWeight luma, cb, cr;
};

PlaneWeights copyWeights()
{
    const AvcWeight copy = avcWeightCopy();
    return {copy, copy, copy};
}

// The weights of the prediction of `list` for the 8x8 block q (8.4.2.3):
// the first prediction of a bi-predicted block is a copy that its list-1
// prediction then combines with.
PlaneWeights weightsOf(const AvcSliceState* s, int list, int q)
{
    const AvcSliceTask& t = s->task;
    const AvcMacroblock* mb = s->currMb;
    const bool both = mb->refIdx[list ^ 1][q] >= 0;
    if (list == 0 && both) return copyWeights();
    switch (t.pps.weighted_bipred_idc) {
    case 1: {
        const int d = t.lumaLog2WeightDenom & 7, dc = t.chromaLog2WeightDenom & 7;
        if (!both) {
            const int r = mb->refIdx[list][q] & 31;
            return {avcWeightExplicitSingle(t.lumaWeights[list][r], t.lumaOffsets[list][r], d),
                avcWeightExplicitSingle(t.cbWeights[list][r], t.cbOffsets[list][r], dc),
                avcWeightExplicitSingle(t.crWeights[list][r], t.crOffsets[list][r], dc)};
        }
        // Only the list-1 call of a bi-predicted block gets here, so the weights and offsets of
        // both lists are applied in this one step, over list-0 samples that were stored
        // unweighted.
        const int r0 = mb->refIdx[0][q] & 31, r1 = mb->refIdx[1][q] & 31;
        return {avcWeightExplicitPair(t.lumaWeights[0][r0], t.lumaOffsets[0][r0], t.lumaWeights[1][r1],
                    t.lumaOffsets[1][r1], d),
            avcWeightExplicitPair(t.cbWeights[0][r0], t.cbOffsets[0][r0], t.cbWeights[1][r1], t.cbOffsets[1][r1], dc),
            avcWeightExplicitPair(t.crWeights[0][r0], t.crOffsets[0][r0], t.crWeights[1][r1], t.crOffsets[1][r1], dc)};
    }
    case 2:
        if (both) {
            // The table holds w1 + 64 so that negative weights fit an unsigned byte; a stored 96
            // comes back as 32.
            const AvcWeight w =
                avcWeightImplicit(s->implicitWeights[mb->refIdx[0][q] & 31][mb->refIdx[1][q] & 31] - 64);
            return {w, w, w};
        }
        return copyWeights();
    default:
        if (both) {
            const AvcWeight w = avcWeightAverage();
            return {w, w, w};
        }
        return copyWeights();
    }
}

void compensate(AvcSliceState* s, int block, int width, int height)
{
    const AvcSliceTask& t = s->task;
    // Block 22, for example, is list 1, 4x4 block 6, quadrant 1: vectors are kept per 4x4 block,
    // references per quadrant.
    const int list = (block >> 4) & 1, k = block & 15, q = k >> 2;
    const AvcMacroblock* mb = s->currMb;
    const int slot = mb->refSlot[list][q];
    // Without a usable reference nothing is written and the destination keeps the samples it has.
    if (slot < 0 || slot >= 32 || !t.samples[slot]) return;
    const uint8_t* luma = t.samples[slot];
    const int mvx = mb->mv[list][k][0], mvy = mb->mv[list][k][1];
    const int bx = 4 * avcBlockColumn[k], by = 4 * avcBlockRow[k];
    const int pictureWidth = 16 * t.widthMbs, pictureHeight = 16 * t.heightMbs;
    const PlaneWeights w = weightsOf(s, list, q);

    // The shift rounds down and the mask keeps the fraction positive, so the two always add up:
    // mvx = -5 gives -2 whole samples and fraction 3, and 4 * -2 + 3 = -5.
    avcCompensateLuma(s->lumaPtr + by * t.strideY + bx, t.strideY, luma, t.strideY, pictureWidth, pictureHeight,
        16 * s->mbX + bx + (mvx >> 2), 16 * s->mbY + by + (mvy >> 2), mvx & 3, mvy & 3, width, height, w.luma);

    // 4:2:0 chroma: half the position, the vector in eighth samples (8.4.1.4).
    const uint8_t* cb = luma + t.lumaPlaneSize;
    // Only Cb pointers go into the chroma call, so Cr is reached through this offset of half a
    // stride.
    const int half = t.strideC / 2;
    const int xc = 8 * s->mbX + bx / 2 + (mvx >> 3), yc = 8 * s->mbY + by / 2 + (mvy >> 3);
    uint8_t* dst = s->cbPtr + (by / 2) * t.strideC + bx / 2;
    avcCompensateChromaPlanes(dst, t.strideC, cb, t.strideC, half, pictureWidth / 2, pictureHeight / 2, xc, yc,
        mvx & 7, mvy & 7, width / 2, height / 2, w.cb, w.cr);
}

}  // namespace

void compensate16xN(AvcSliceState* s, int block, int height)
{
    compensate(s, block, 16, height);
}

void compensate8x16(AvcSliceState* s, int block)
{
    compensate(s, block, 8, 16);
}

void compensateBlock(AvcSliceState* s, int block, int width, int height)
{
    // A rectangle spans 8x8 blocks only when it is 16 wide or 16 high; each
    // 8x8 block has its own reference and weights, which are equal across a
    // merged rectangle by construction, so the first block speaks for all.
    compensate(s, block, width, height);
}

// The order of the rectangles matters: a list-1 rectangle must come after the list-0 one it
// combines with.
void avcCompensatePlan(AvcSliceState* s, const AvcMotionPlan* plan)
{
    for (int i = 0; i < plan->count; ++i) {
        const AvcMotionRect& r = plan->rects[i];
        compensate(s, r.block, r.width, r.height);
    }
}

void avcPrepareImplicitWeights(AvcSliceState* s)
{
    const AvcSliceTask& t = s->task;
    const int count0 = t.pps.num_ref_idx_l0_default_active < 32 ? t.pps.num_ref_idx_l0_default_active : 32;
    const int count1 = t.pps.num_ref_idx_l1_default_active < 32 ? t.pps.num_ref_idx_l1_default_active : 32;
    // All 32 x 32 entries are written, so an index masked with 31 in weightsOf finds a defined
    // weight; pairs beyond the active counts or without a valid slot get the even weight 32.
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            const int slot0 = t.refPicList[0][i], slot1 = t.refPicList[1][j];
            int w1 = 32;
            if (i < count0 && j < count1 && slot0 >= 0 && slot0 < 32 && slot1 >= 0 && slot1 < 32) {
                const bool longTerm0 = (t.longTermRefs >> slot0) & 1, longTerm1 = (t.longTermRefs >> slot1) & 1;
                // The current picture counts as POC 0 and each reference as its negated
                // difference, which is enough because only distances matter.
                w1 = avcImplicitWeight(0, -t.diffPocs[slot0], -t.diffPocs[slot1], longTerm0, longTerm1);
            }
            s->implicitWeights[i][j] = static_cast<uint8_t>(w1 + 64);
        }
    }
}
