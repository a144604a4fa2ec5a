// Slice tasks: taking a task, preparing its slice state, starting the
// entropy decoder, finishing the slice (the deblocking left over, progress,
// the completion of its picture), concealing a failed slice, and handing
// the task slot back.
//
// Threads: with workers, `lock` is held only while a task is picked and
// while its slot is handed back; the slice itself runs unlocked on its own
// state. `remainingMbs` falls by one atomic subtraction per finished slice,
// so exactly one slice completes each picture.

#include "mvc/avc_slice_worker.h"

#include "mvc/avc_bitreader.h"
#include "mvc/avc_cabac.h"
#include "mvc/avc_mb_inter.h"
#include "mvc/avc_picture_store.h"
#include "mvc/avc_slice_data.h"
#include "mvc/avc_slice_tail.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// Table 8-15: QPc for qPI 30..51 (below 30 QPc = qPI).
constexpr uint8_t kChromaQp[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39,
    39, 39};

uint8_t chromaQp(int q, int offset)
{
    int i = q + offset;
    i = i < 0 ? 0 : (i > 51 ? 51 : i);
    return static_cast<uint8_t>(i < 30 ? i : kChromaQp[i - 30]);
}

void prepareSlice(AvcSliceState* s, AvcDecoder* d, int t)
{
    std::memset(s, 0, sizeof *s);
    s->task = d->tasks[t];
    s->decoder = d;
    s->targetSlot = d->taskTargets[t];
    moveToMacroblock(s, s->task.firstMbInSlice);
    s->skipRun = -1;
    const AvcPicParamSet& pps = s->task.pps;
    for (int q = 0; q < 64; ++q) {
        s->qpCb[q] = chromaQp(q, pps.chroma_qp_index_offset);
        s->qpCr[q] = chromaQp(q, pps.second_chroma_qp_index_offset);
    }
    const int qp = static_cast<int>(s->task.qp & 0xff);
    s->task.qp = static_cast<uint32_t>(qp) | uint32_t{s->qpCb[qp]} << 8 | uint32_t{s->qpCr[qp]} << 16;
    if (s->task.sliceType != 2) {
        avcPrepareInterSlice(s);
        s->transform8x8Allowed = pps.transform_8x8_mode_flag;
    }
}

// cabac_alignment_one_bit: the bits up to the next byte boundary are all 1.
bool cabacAligned(const AvcBitReader* r)
{
    const unsigned n = ~static_cast<unsigned>(__builtin_ctzll(r->spare)) & 7;
    return n == 0 || (r->cache >> (64 - n)) == (uint64_t{1} << n) - 1;
}

// After end_of_slice_flag: the bytes behind the stop bit's byte are zero.
bool cabacEndClean(const AvcBitReader* r)
{
    return r->cache == 0 && (r->spare & (r->spare - 1)) == 0;
}

// The macroblocks from max(nextMbToDeblock, firstMbInSlice) on that the
// slice could deblock but had not yet.
void deblockLeftOver(AvcSliceState* s)
{
    const int from = s->task.nextMbToDeblock > s->task.firstMbInSlice ? s->task.nextMbToDeblock
                                                                      : s->task.firstMbInSlice;
    deblockRange(s, from, s->mbAddr - 1);
}

// Under `lock`: the end of the chain of parked slices of the
// slot that begins at `from` (`from` itself when none does); the chain's
// entries are freed, its macroblocks now the caller's to deblock.
int32_t takeParkedChain(AvcDecoder* d, int slot, int32_t from)
{
    int32_t end = from;
    for (bool found = true; found;) {
        found = false;
        for (AvcParkedSlice& p : d->parkedSlices) {
            if (p.endMb != 0 && p.slot == slot && p.firstMb == end) {
                end = p.endMb;
                p.endMb = 0;
                found = true;
            }
        }
    }
    return end;
}

// Under `lock`: keeps the slice's macroblocks for whichever
// slice makes the earlier ones final; false when every entry is taken
// (they are then left to the slice that completes the picture).
bool parkSlice(AvcDecoder* d, int slot, int32_t first, int32_t end)
{
    for (AvcParkedSlice& p : d->parkedSlices) {
        if (p.endMb == 0) {
            p = {first, end, static_cast<int8_t>(slot)};
            return true;
        }
    }
    return false;
}

void lockIfThreaded(AvcDecoder* d)
{
    if (d->workerCount > 0) pthread_mutex_lock(&d->lock);
}

void unlockIfThreaded(AvcDecoder* d)
{
    if (d->workerCount > 0) pthread_mutex_unlock(&d->lock);
}

// The slice's own deblocking and the progress it makes. A slice that began
// before the earlier slices were final may find them final by now: it then
// deblocks its own macroblocks itself, while other slices still decode,
// instead of leaving them to the slice that completes the picture. A slice
// that still finds them unfinished parks its macroblocks, and a slice that
// makes its own final goes on with the parked slices that follow it, so
// that only what is not decoded yet waits for later slices.
void settleSlice(AvcSliceState* s, bool deblocked)
{
    // Macroblocks taken over from a failed slice are deblocked when the
    // picture completes.
    if (s->tookConcealed) return;
    AvcDecoder* d = s->decoder;
    const int target = s->targetSlot;
    int32_t* progress = &d->pictureProgress[target];
    const int32_t first = s->task.firstMbInSlice;
    // What the slice deblocked while decoding is its own to finish first.
    if (deblocked) deblockLeftOver(s);
    // Deciding between deblocking and parking under `lock` means that a
    // slice making the earlier macroblocks final either finds this one
    // parked or this one finds them final.
    lockIfThreaded(d);
    if (__atomic_load_n(progress, __ATOMIC_ACQUIRE) < first) {
        if (s->mbAddr > first) parkSlice(d, target, first, s->mbAddr);
        unlockIfThreaded(d);
        return;
    }
    if (!deblocked) {
        unlockIfThreaded(d);
        s->task.nextMbToDeblock = first;
        deblockLeftOver(s);
        lockIfThreaded(d);
    }
    int32_t from = s->mbAddr;
    for (;;) {
        if (from > __atomic_load_n(progress, __ATOMIC_ACQUIRE)) __atomic_store_n(progress, from, __ATOMIC_RELEASE);
        const int32_t end = takeParkedChain(d, target, from);
        if (end == from) break;
        unlockIfThreaded(d);
        deblockPictureTail(s, from, end - 1);
        lockIfThreaded(d);
        from = end;
    }
    unlockIfThreaded(d);
}

// A slice that reached its end: returns true when it completed its picture.
bool finishSlice(AvcSliceState* s)
{
    if (s->task.releaseCallback) s->task.releaseCallback(0, s->task.releaseArg);
    settleSlice(s, s->task.nextMbToDeblock >= 0);
    AvcDecoder* d = s->decoder;
    const int target = s->targetSlot;
    const int count = s->mbAddr - s->task.firstMbInSlice;
    if (__atomic_sub_fetch(&d->remainingMbs[target], count, __ATOMIC_ACQ_REL) != 0) return false;
    // Every other slice has settled: what is left, parked or not, is this
    // slice's to deblock.
    lockIfThreaded(d);
    forgetParkedSlices(d, target);
    unlockIfThreaded(d);
    const int32_t from = __atomic_load_n(&d->pictureProgress[target], __ATOMIC_ACQUIRE);
    deblockPictureTail(s, from, s->task.widthMbs * s->task.heightMbs - 1);
    __atomic_store_n(&d->pictureProgress[target], INT_MAX, __ATOMIC_RELEASE);
    return true;
}

// A failed slice publishes no progress: the macroblocks it concealed may
// still be taken over by the slices they belong to, so they are final only
// when the picture completes (which deblocks what is left then).
void failSlice(AvcSliceState* s, bool cabac)
{
    if (s->task.releaseCallback) s->task.releaseCallback(74, s->task.releaseArg);
    if (s->task.nextMbToDeblock >= 0) deblockLeftOver(s);
    concealSlice(s, s->mbAddr - s->task.firstMbInSlice, cabac);
}

// Runs task t; *completed tells whether it completed its picture.
int runTask(AvcDecoder* d, int t, bool* completed)
{
    // Big enough to live on the worker's stack; filled from the task.
    static_assert(sizeof(AvcSliceState) < 16384);
    AvcSliceState state;
    AvcSliceState* s = &state;
    prepareSlice(s, d, t);
    AvcBitReader* r = &s->task.bits;
    const bool cabac = s->task.pps.entropy_coding_mode_flag != 0;
    bool ok;
    if (cabac) {
        ok = cabacAligned(r);
        if (ok) {
            alignToByte(r);
            cabacStartFromReader(r);
            cabacInitContexts(s->cabacStates, s->task.cabacInitIndex, static_cast<int>(s->task.qp & 0xff));
            ok = decodeSliceCabac(s) && cabacEndClean(r);
        }
    } else {
        decodeSliceCavlc(s);
        ok = !moreRbspData(r);
    }
    *completed = false;
    if (!ok) {
        failSlice(s, cabac);
        return 74;
    }
    *completed = finishSlice(s);
    return 0;
}

void freeTaskSlot(AvcDecoder* d, int t)
{
    d->busyTasks &= static_cast<uint16_t>(~(1u << t));
    d->taskDependencies[t] = 0;
    d->taskTargets[t] = -1;
}

// Pending tasks whose reference pictures are all complete.
void refreshReadyTasks(AvcDecoder* d)
{
    d->readyTasks = readyPendingTasks(d);
    if (d->readyTasks) pthread_cond_broadcast(&d->taskReadyCond);
}

}  // namespace

// Pictures that others predict from come first since they hold the rest
// back; in the oldest picture the first slice, which deblocks while it
// decodes, starts first, and the others find their earlier macroblocks
// final sooner.
int avcNextReadyTask(const AvcDecoder* d)
{
    uint32_t awaited = 0;
    for (unsigned pending = d->pendingTasks & ~d->readyTasks; pending; pending &= pending - 1)
        awaited |= d->taskDependencies[__builtin_ctz(pending)];
    int best = -1;
    bool bestUrgent = false;
    for (unsigned ready = d->readyTasks; ready; ready &= ready - 1) {
        const int t = __builtin_ctz(ready);
        const bool urgent = ((d->referenceTasks >> t) & 1) || ((awaited >> d->taskTargets[t]) & 1);
        if (best >= 0) {
            if (urgent != bestUrgent) {
                if (!urgent) continue;
            } else {
                // Allocation numbers count pictures in decoding order.
                const auto age = static_cast<int32_t>(static_cast<uint32_t>(d->tasks[t].frameId) -
                                                      static_cast<uint32_t>(d->tasks[best].frameId));
                if (age > 0 || (age == 0 && d->tasks[t].firstMbInSlice >= d->tasks[best].firstMbInSlice)) continue;
            }
        }
        best = t;
        bestUrgent = urgent;
    }
    return best;
}

void* sliceWorker(void* tagged)
{
    auto* d = reinterpret_cast<AvcDecoder*>(reinterpret_cast<uintptr_t>(tagged) & ~uintptr_t{15});
    bool completed = false;
    if (d->workerCount == 0) {
        const unsigned from = d->readyTasks ? d->readyTasks : d->pendingTasks;
        if (from == 0) return nullptr;
        const int t = __builtin_ctz(from);
        d->pendingTasks &= static_cast<uint16_t>(~(1u << t));
        d->readyTasks &= static_cast<uint16_t>(~(1u << t));
        const int result = runTask(d, t, &completed);
        freeTaskSlot(d, t);
        return reinterpret_cast<void*>(static_cast<intptr_t>(result));
    }
    pthread_mutex_lock(&d->lock);
    for (;;) {
        // Deblocking that other pictures wait for comes before new slices.
        if (avcJoinTailDeblock(d)) continue;
        if (d->readyTasks) {
            const int t = avcNextReadyTask(d);
            d->pendingTasks &= static_cast<uint16_t>(~(1u << t));
            d->readyTasks &= static_cast<uint16_t>(~(1u << t));
            pthread_mutex_unlock(&d->lock);
            runTask(d, t, &completed);
            pthread_mutex_lock(&d->lock);
            pthread_cond_broadcast(&d->taskDoneCond);
            if (completed) refreshReadyTasks(d);
            freeTaskSlot(d, t);
        } else if (d->stopWorkers) {
            pthread_mutex_unlock(&d->lock);
            return nullptr;
        } else {
            pthread_cond_wait(&d->taskReadyCond, &d->lock);
        }
    }
}
