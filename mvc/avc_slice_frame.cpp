// The per-macroblock frame shared by both slice loops: claiming a
// macroblock, its neighbour records and availability (clauses 6.4.9 and
// 6.4.11.4 for progressive frames), the record set-up, the deblocking that
// trails decoding by one row, and the step to the next macroblock.

#include "mvc/avc_bitreader.h"
#include "mvc/avc_cabac_syntax.h"
#include "mvc/avc_mb_inter.h"
#include "mvc/avc_mvpred.h"
#include "mvc/avc_slice_data.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace {

// A macroblock that a failed slice had concealed may lie below the progress
// that slice published while it decoded, and next to macroblocks other
// slices take over as well: from here on the slice filters nothing and
// publishes nothing, the completion of the picture deblocks it.
void takeConcealed(AvcSliceState* s)
{
    s->tookConcealed = 1;
    s->task.nextMbToDeblock = INT_MIN;
    s->task.progressSlot = -1;
}

}  // namespace

unsigned resolveNeighbours(AvcSliceState* s)
{
    AvcMacroblock* mb = s->currMb;
    const int w = s->task.widthMbs;
    const unsigned missing = avcMacroblockNeighbourFlags(s->mbX, s->mbY, w, s->mbAddr - s->task.firstMbInSlice);
    s->mbA = (missing & 1) ? &unavailableMb : mb - 1;
    s->mbB = (missing & 2) ? &unavailableMb : mb - (w + 1);
    s->mbC = (missing & 4) ? &unavailableMb : mb - w;
    s->mbD = (missing & 8) ? &unavailableMb : mb - (w + 2);
    std::memcpy(s->neighbourFlags, avcBlockNeighbourFlags[missing], 16);
    return missing;
}

bool beginMacroblock(AvcSliceState* s)
{
    AvcMacroblock* mb = s->currMb;
    const uint8_t mark = s->task.decodeMark;
    // Two slices that overlap never both decode a macroblock.
    const uint8_t before = __atomic_exchange_n(&mb->decodeMark, mark, __ATOMIC_ACQ_REL);
    if (before == mark) return false;
    if (before == mark + 2) takeConcealed(s);
    mb->concealLevel = 0;

    const unsigned missing = resolveNeighbours(s);

    std::memset(mb->ctxContrib, 0, sizeof mb->ctxContrib);
    std::memset(mb->nonZero, 0, sizeof mb->nonZero);
    avcCabacPrepareNeighbours(s);
    unsigned edges = 0;
    if (s->task.disableDeblockingFilterIdc != 1) {
        edges = 4;
        if (s->mbX > 0) edges |= 1;
        if (s->mbY > 0) edges |= 2;
        // With idc 2 the edges towards other slices stay unfiltered; a
        // neighbour outside the slice is exactly a missing one here.
        if (s->task.disableDeblockingFilterIdc == 2) edges &= ~(missing & 3);
    }
    mb->deblockEdges = static_cast<uint8_t>(edges);
    // The filter offsets of the macroblock's own slice, for whichever slice
    // ends up filtering its edges.
    mb->reserved = uint32_t{static_cast<uint8_t>(s->task.filterOffsetA)} |
                   uint32_t{static_cast<uint8_t>(s->task.filterOffsetB)} << 8;
    mb->qp = s->task.qp;
    return true;
}

void moveToMacroblock(AvcSliceState* s, int addr)
{
    const int w = s->task.widthMbs;
    const int x = addr % w, y = addr / w;
    s->mbAddr = addr;
    s->mbX = static_cast<int16_t>(x);
    s->mbY = static_cast<int16_t>(y);
    uint8_t* picture = s->task.samples[s->targetSlot];
    s->lumaPtr = picture + (static_cast<ptrdiff_t>(y) * s->task.strideY + x) * 16;
    s->cbPtr = picture + s->task.lumaPlaneSize + (static_cast<ptrdiff_t>(y) * s->task.strideC + x) * 8;
    s->crPtr = s->cbPtr + s->task.strideC / 2;
    s->currMb = s->task.macroblocks + y * (w + 1) + x;
    s->colocatedMb = s->task.colocatedMacroblocks ? s->task.colocatedMacroblocks + y * (w + 1) + x : nullptr;
}

namespace {

// A slice that began before the earlier slices were final, at the end of a
// row when they have become final: it filters its rows up to one behind the
// one it decodes and from now on deblocks while it decodes, as a slice that
// began with them final does.
void startDeblockingLate(AvcSliceState* s)
{
    const int first = s->task.firstMbInSlice;
    const int next = s->mbAddr - s->task.widthMbs > first ? s->mbAddr - s->task.widthMbs : first;
    deblockRange(s, first, next - 1);
    s->task.nextMbToDeblock = next;
}

}  // namespace

bool endMacroblock(AvcSliceState* s)
{
    const int w = s->task.widthMbs;
    if (s->mbAddr == s->task.nextMbToDeblock + w) {
        const int due = s->task.nextMbToDeblock;
        deblockRange(s, due, due);
        s->task.nextMbToDeblock = s->mbAddr - w + 1;
    }
    ++s->mbAddr;
    ++s->mbX;
    s->lumaPtr += 16;
    s->cbPtr += 8;
    s->crPtr += 8;
    ++s->currMb;
    if (s->colocatedMb) ++s->colocatedMb;
    if (s->mbX < w) return true;
    s->mbX = 0;
    ++s->mbY;
    if (s->task.progressSlot >= 0) {
        const int32_t progress = s->task.disableDeblockingFilterIdc == 1 ? s->mbAddr : s->task.nextMbToDeblock;
        __atomic_store_n(&s->decoder->pictureProgress[s->task.progressSlot], progress, __ATOMIC_RELEASE);
    }
    // After the last row the pointers stay where they are: nothing lies
    // beyond the picture's buffers.
    if (s->mbY >= s->task.heightMbs) return false;
    // The spare record after each row.
    ++s->currMb;
    if (s->colocatedMb) ++s->colocatedMb;
    s->lumaPtr += 16 * s->task.strideY - 16 * w;
    s->cbPtr += 8 * s->task.strideC - 8 * w;
    s->crPtr += 8 * s->task.strideC - 8 * w;
    if (s->task.nextMbToDeblock == INT_MIN && s->task.disableDeblockingFilterIdc == 0 && !s->tookConcealed &&
        __atomic_load_n(&s->decoder->pictureProgress[s->targetSlot], __ATOMIC_ACQUIRE) >= s->task.firstMbInSlice)
        startDeblockingLate(s);
    return true;
}

void setIntraRecord(AvcSliceState* s)
{
    AvcMacroblock* mb = s->currMb;
    mb->isInter = 0;
    std::memset(mb->refIdx, -1, sizeof mb->refIdx);
    std::memset(mb->refSlot, -1, sizeof mb->refSlot);
    std::memset(mb->mv, 0, sizeof mb->mv);
    std::memset(mb->absMvd, 0, sizeof mb->absMvd);
    mb->motionMergeMap = avcMerge16x16;
}

void applyQpDelta(AvcSliceState* s, int delta)
{
    const int q = avcApplyQpDelta(static_cast<int>(s->task.qp & 0xff), delta);
    s->task.qp = static_cast<uint32_t>(q) | uint32_t{s->qpCb[q]} << 8 | uint32_t{s->qpCr[q]} << 16;
    s->currMb->qp = s->task.qp;
}

void readPcmSamples(AvcSliceState* s)
{
    AvcBitReader* r = &s->task.bits;
    alignToByte(r);
    const auto rows = [r](uint8_t* dst, ptrdiff_t stride, int count, int words) {
        for (int y = 0; y < count; ++y) {
            for (int k = 0; k < words; ++k) {
                const uint32_t v = readU32(r);
                uint8_t* p = dst + y * stride + 4 * k;
                p[0] = static_cast<uint8_t>(v >> 24);
                p[1] = static_cast<uint8_t>(v >> 16);
                p[2] = static_cast<uint8_t>(v >> 8);
                p[3] = static_cast<uint8_t>(v);
            }
        }
    };
    rows(s->lumaPtr, s->task.strideY, 16, 4);
    rows(s->cbPtr, s->task.strideC, 8, 2);
    rows(s->crPtr, s->task.strideC, 8, 2);

    AvcMacroblock* mb = s->currMb;
    // The filter sees QPY 0; the slice's QP still predicts the next delta.
    mb->qp = uint32_t{s->qpCb[0]} << 8 | uint32_t{s->qpCr[0]} << 16;
    mb->cabacBits |= 0xacu;
    std::memset(mb->nonZero, 16, 24);
    std::memset(mb->intraModes, 2, sizeof mb->intraModes);
    for (int i = 6; i <= 10; ++i) mb->ctxContrib[i] = 1;
    s->prevQpDeltaNonZero = 0;
}

void decodeInterMacroblock(AvcSliceState* s, int type, bool cabac)
{
    decodeInterPrediction(s, type, cabac);
    if (cabac) parseCbpAndResidual(s);
    else parseInterTailCavlc(s);
}
