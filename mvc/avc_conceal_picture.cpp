// Completing a picture that not every macroblock reached, and the grey
// picture that stands in for references that do not exist.
//
// A missing macroblock takes the co-located samples of the picture chosen
// when its picture started (or grey) and is never filtered: neither its own
// edges nor those of its decoded neighbours towards it, so that no sample
// of either side is changed by data that is not in the stream. Every other
// macroblock that no slice could filter (the slices after the gap could not
// prove the macroblocks ahead of them final) is filtered here, in raster
// order, as clause 8.7 filters a picture.

#include "mvc/avc_conceal_picture.h"

#include "mvc/avc_picture_store.h"
#include "mvc/avc_slice_data.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace {

uint32_t bit(int slot) { return uint32_t{1} << slot; }

bool complete(const AvcDecoder* d, int slot)
{
    return __atomic_load_n(&d->pictureProgress[slot], __ATOMIC_ACQUIRE) == INT_MAX;
}

int widthInMbs(const AvcDecoder* d) { return d->frameLayout.mbRowBytes / static_cast<int>(sizeof(AvcMacroblock)); }

int heightInMbs(const AvcDecoder* d)
{
    return d->frameLayout.strideY ? d->lumaPlaneSize / (d->frameLayout.strideY * 16) : 0;
}

// Fills a block of `size` x `size` samples from the same place of `from`,
// or with 128 when there is no such picture.
void fillBlock(uint8_t* to, const uint8_t* from, ptrdiff_t stride, int size)
{
    for (int y = 0; y < size; ++y) {
        if (from) std::memcpy(to + y * stride, from + y * stride, static_cast<size_t>(size));
        else std::memset(to + y * stride, 128, static_cast<size_t>(size));
    }
}

// The record of a filled-in macroblock (the state's current one): intra
// without motion (so that a later picture that takes it as co-located sees
// no motion), filtered nowhere, concealed for this picture.
void setFilledRecord(AvcSliceState* s, uint8_t mark)
{
    setIntraRecord(s);
    AvcMacroblock* mb = s->currMb;
    mb->concealLevel = 2;
    mb->decodeMark = static_cast<uint8_t>(mark + 2);
    mb->deblockEdges = 0;
    std::memset(mb->nonZero, 0, sizeof mb->nonZero);
    std::memset(mb->intraModes, 2, sizeof mb->intraModes);
}

// The pending tasks whose reference pictures are now all complete become
// ready.
void markReadyTasks(AvcDecoder* d)
{
    const uint16_t ready = readyPendingTasks(d);
    if (ready & ~d->readyTasks) {
        d->readyTasks |= ready;
        if (d->workerCount > 0) pthread_cond_broadcast(&d->taskReadyCond);
    }
}

// Fills in the missing macroblocks of `slot` from `source` (-1: grey),
// deblocks what is left and declares the picture complete.
void completeConcealed(AvcDecoder* d, int slot, int source)
{
    const int w = widthInMbs(d), h = heightInMbs(d);
    // A slice state of the picture, for the deblocking filter.
    static_assert(sizeof(AvcSliceState) < 16384);
    AvcSliceState state;
    AvcSliceState* s = &state;
    std::memset(s, 0, sizeof *s);
    s->decoder = d;
    s->targetSlot = static_cast<int8_t>(slot);
    s->task.widthMbs = static_cast<int16_t>(w);
    s->task.heightMbs = static_cast<int16_t>(h);
    s->task.strideY = d->frameLayout.strideY;
    s->task.strideC = s->task.strideCr = d->frameLayout.strideC;
    s->task.lumaPlaneSize = d->lumaPlaneSize;
    s->task.chromaPlaneSize = d->chromaPlaneSize;
    std::memcpy(s->task.samples, d->pictureSamples, sizeof s->task.samples);
    s->task.macroblocks = d->pictureMacroblocks[slot];
    s->task.pps.entropy_coding_mode_flag = (d->cavlcPictures & bit(slot)) ? 0 : 1;
    const uint8_t mark = static_cast<uint8_t>((d->decodeMarks >> slot) & 1);
    const uint8_t* from = source >= 0 ? d->pictureSamples[source] : nullptr;
    const ptrdiff_t offset = from ? from - d->pictureSamples[slot] : 0;

    for (int a = 0; a < w * h; ++a) {
        moveToMacroblock(s, a);
        AvcMacroblock* mb = s->currMb;
        if (mb->decodeMark != mark && mb->decodeMark != mark + 2) {
            fillBlock(s->lumaPtr, from ? s->lumaPtr + offset : nullptr, s->task.strideY, 16);
            fillBlock(s->cbPtr, from ? s->cbPtr + offset : nullptr, s->task.strideC, 8);
            fillBlock(s->crPtr, from ? s->crPtr + offset : nullptr, s->task.strideC, 8);
            setFilledRecord(s, mark);
            continue;
        }
        // The edges towards filled-in neighbours stay as they are.
        if (s->mbX > 0 && (mb - 1)->concealLevel == 2) mb->deblockEdges &= ~1u;
        if (s->mbY > 0 && (mb - (w + 1))->concealLevel == 2) mb->deblockEdges &= ~2u;
        deblockMacroblock(s);
    }
    forgetParkedSlices(d, slot);
    d->remainingMbs[slot] = 0;
    d->unfinishedPictures &= ~bit(slot);
    __atomic_store_n(&d->pictureProgress[slot], INT_MAX, __ATOMIC_RELEASE);
    if (d->workerCount > 0) pthread_cond_broadcast(&d->progressCond);
}

}  // namespace

int avcConcealSource(const AvcDecoder* d, int view)
{
    const uint32_t refs = (d->committedShortRefs | d->committedLongRefs) & viewSlots(d, view);
    const uint32_t real = refs & ~(d->committedShortRefs & d->committedLongRefs);
    int best = -1;
    int64_t bestDistance = 0;
    for (uint32_t set = real; set; set &= set - 1) {
        const int i = __builtin_ctz(set);
        if (!d->pictureSamples[i]) continue;
        const int64_t diff = int64_t{d->topPocs[i]} - d->currTopPoc;
        const int64_t distance = diff < 0 ? -diff : diff;
        // Allocation numbers count pictures in decoding order.
        const bool later = best >= 0 && static_cast<int32_t>(static_cast<uint32_t>(d->frameIds[i]) -
                                                             static_cast<uint32_t>(d->frameIds[best])) > 0;
        if (best < 0 || distance < bestDistance || (distance == bestDistance && later)) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best < 0 && view == 1 && d->lastBasePicture >= 0 && d->pictureSamples[d->lastBasePicture])
        best = d->lastBasePicture;
    return best;
}

uint32_t avcConcealSourceSlots(const AvcDecoder* d)
{
    uint32_t set = 0;
    for (uint32_t s = d->unfinishedPictures; s; s &= s - 1) {
        const int source = d->concealSources[__builtin_ctz(s)];
        if (source >= 0) set |= bit(source);
    }
    return set;
}

bool avcFinishClosedPictures(AvcDecoder* d)
{
    bool finished = false;
    // A picture may be the source of another: go on while one completes.
    for (bool again = true; again;) {
        again = false;
        const uint32_t decoding = taskTargetSlots(d);
        for (uint32_t set = d->unfinishedPictures & ~decoding; set; set &= set - 1) {
            const int slot = __builtin_ctz(set);
            // Its last slice completed it after all.
            if (complete(d, slot)) {
                d->unfinishedPictures &= ~bit(slot);
                continue;
            }
            const int source = d->concealSources[slot];
            if (source >= 0 && !complete(d, source)) continue;
            completeConcealed(d, slot, source);
            again = finished = true;
        }
    }
    if (finished) markReadyTasks(d);
    return finished;
}

void avcForceFinishPicture(AvcDecoder* d, int slot)
{
    const int source = d->concealSources[slot];
    completeConcealed(d, slot, source >= 0 && complete(d, source) ? source : -1);
}

int avcGreyStandIn(AvcDecoder* d, uint32_t slotsInUse)
{
    int slot = d->greyStandIn - 1;
    if (slot < 0 || d->frameIds[slot] != d->greyStandInId || !d->pictureSamples[slot]) {
        const uint32_t free = ~slotsInUse;
        if (free == 0) return -1;
        slot = __builtin_ctz(free);
        if (d->pictureSamples[slot]) clearPicture(d, slot);
        else if (allocPicture(d, slot, 105) != 0) return -1;
        d->frameIds[slot] = ++d->nextFrameId;
        d->greyStandInId = d->frameIds[slot];
        d->greyStandIn = static_cast<int8_t>(slot + 1);
        d->remainingMbs[slot] = 0;
        d->unfinishedPictures &= ~bit(slot);
        __atomic_store_n(&d->pictureProgress[slot], INT_MAX, __ATOMIC_RELEASE);
    }
    // At no distance from the picture that reads it, so that scaled and
    // implicitly weighted predictions from it stay plain.
    d->topPocs[slot] = d->currTopPoc;
    d->bottomPocs[slot] = d->currBottomPoc;
    return slot;
}
