// The decoder's interface: creation, NAL dispatch, output, flush and free.

#include "mvc/avc_decoder.h"

#include "mvc/avc_bitreader.h"
#include "mvc/avc_conceal_picture.h"
#include "mvc/avc_dsp.h"
#include "mvc/avc_param_sets.h"
#include "mvc/avc_picture_store.h"
#include "mvc/avc_records.h"
#include "mvc/avc_slice_header.h"
#include "mvc/avc_slice_worker.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

int defaultAlloc(void** samples, unsigned samplesSize, void** macroblocks, unsigned macroblocksSize, int, void*)
{
    const uint32_t total = static_cast<uint32_t>(samplesSize + macroblocksSize);
    auto* block = static_cast<uint8_t*>(std::malloc(total));
    *samples = block;
    *macroblocks = block ? block + samplesSize : nullptr;
    return 0;
}

void defaultFree(void* samples, void*, void*) { std::free(samples); }

int ignoreNal(AvcDecoder*, AvcReleaseCallback, void*) { return 0; }
int refuseNal(AvcDecoder*, AvcReleaseCallback, void*) { return 95; }

void lockIfThreaded(AvcDecoder* d)
{
    if (d->workerCount > 0) pthread_mutex_lock(&d->lock);
}

void unlockIfThreaded(AvcDecoder* d)
{
    if (d->workerCount > 0) pthread_mutex_unlock(&d->lock);
}

void stopWorkers(AvcDecoder* d, int started)
{
    pthread_mutex_lock(&d->lock);
    d->stopWorkers = 1;
    pthread_cond_broadcast(&d->taskReadyCond);
    pthread_mutex_unlock(&d->lock);
    for (int i = 0; i < started; ++i) pthread_join(d->workers[i], nullptr);
}

void destroySync(AvcDecoder* d)
{
    pthread_cond_destroy(&d->taskDoneCond);
    pthread_cond_destroy(&d->progressCond);
    pthread_cond_destroy(&d->taskReadyCond);
    pthread_mutex_destroy(&d->lock);
}

int oldestIndex(const int8_t* queue)
{
    int i = 15;
    while (i >= 0 && queue[i] < 0) --i;
    return i;
}

bool complete(const AvcDecoder* d, int slot)
{
    return __atomic_load_n(&d->pictureProgress[slot], __ATOMIC_ACQUIRE) == INT_MAX;
}

int queueEntries(const int8_t* queue) { return oldestIndex(queue) + 1; }

// Pictures whose slices ended since the last call, one of them lost or
// failed, are completed before anything looks at them.
void finishClosedPictures(AvcDecoder* d)
{
    if (d->unfinishedPictures) avcFinishClosedPictures(d);
}

}  // namespace

AvcDecoder* avcCreate(int workers, AvcLogCallback log, void* logArg, int, AvcAllocCallback alloc,
                      AvcFreeCallback free, void* allocArg)
{
    constexpr size_t size = (sizeof(AvcDecoder) + 63) / 64 * 64;
    auto* d = static_cast<AvcDecoder*>(std::aligned_alloc(64, size));
    if (!d) return nullptr;
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->nextFrameId = -1;
    resetDecodingState(d);
    if (!alloc || !free) {
        alloc = defaultAlloc;
        free = defaultFree;
    }
    d->allocCallback = alloc;
    d->freeCallback = free;
    d->allocArg = allocArg;
    d->logCallback = log;
    d->logArg = logArg;
    for (auto& handler : d->nalHandlers) handler = refuseNal;
    d->nalHandlers[1] = d->nalHandlers[5] = parseSliceHeader;
    d->nalHandlers[7] = d->nalHandlers[15] = parseSeqParamSet;
    d->nalHandlers[8] = parsePicParamSet;
    d->nalHandlers[10] = endOfSequence;
    d->nalHandlers[14] = d->nalHandlers[20] = parseNalExtension;
    d->nalHandlers[6] = d->nalHandlers[9] = d->nalHandlers[11] = d->nalHandlers[12] = ignoreNal;
    // The parsing code has one build for every processor; the pixel kernels
    // are chosen for this processor's instruction sets once, here, so that no
    // slice pays for the choice.
    avcDsp();
    d->taskRoutine = sliceWorker;
    if (log) {
        std::free(d);
        return nullptr;
    }
    if (workers < 0) workers = static_cast<int>(std::clamp<long>(sysconf(_SC_NPROCESSORS_ONLN), 1, 16));
    workers = std::min(workers, 16);
    d->workerCount = static_cast<int8_t>(workers);
    if (workers == 0) return d;
    if (pthread_mutex_init(&d->lock, nullptr) != 0) {
        std::free(d);
        return nullptr;
    }
    pthread_cond_init(&d->taskReadyCond, nullptr);
    pthread_cond_init(&d->progressCond, nullptr);
    pthread_cond_init(&d->taskDoneCond, nullptr);
    for (int i = 0; i < workers; ++i) {
        void* tagged = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(d) + static_cast<uintptr_t>(i));
        if (pthread_create(&d->workers[i], nullptr, d->taskRoutine, tagged) != 0) {
            stopWorkers(d, i);
            destroySync(d);
            std::free(d);
            return nullptr;
        }
        // Named as the program's own threads are (common/thread_name.h).
        pthread_setname_np(d->workers[i], "AvcSlices");
    }
    return d;
}

int avcDecodeNal(AvcDecoder* d, const uint8_t* start, const uint8_t* end, AvcReleaseCallback release,
                 void* releaseArg)
{
    if (!d || !start) return 22;
    lockIfThreaded(d);
    finishClosedPictures(d);
    const int limit = d->subsetSps.bit_depth_luma ? 32 : 16;
    const int waiting = std::max(1, __builtin_popcount(d->outputFlags & ~d->borrowFlags));
    int result;
    if (queueEntries(d->outputQueue) + queueEntries(d->secondOutputQueue) + waiting > limit) {
        result = 105;
    } else if (start >= end) {
        result = waitForPictures(d) == 105 ? 105 : 61;
    } else {
        const unsigned header = beginNal(&d->bits, start, end);
        d->nalRefIdc = static_cast<uint8_t>(header >> 5);
        d->nalUnitType = static_cast<uint8_t>(header & 31);
        result = d->nalHandlers[d->nalUnitType](d, release, releaseArg);
        const unsigned type = d->nalUnitType;
        if (release && result == 0 && type != 1 && type != 5 && type != 20) release(0, releaseArg);
    }
    unlockIfThreaded(d);
    return result;
}

namespace {

// Takes `slot` out of the second view's queue, keeping the order of the rest.
void removeSecondEntry(AvcDecoder* d, int slot)
{
    int8_t* queue = d->secondOutputQueue;
    int kept = 0;
    for (int i = 0; i < 16; ++i) {
        if (queue[i] != slot) queue[kept++] = queue[i];
    }
    while (kept < 16) queue[kept++] = -1;
}

// Second-view queue entries whose own base picture has left already (older
// in both output and decoding order, or decoded so long before the base
// picture in `slot` that no reordering spans the two) are dropped.
void dropOrphans(AvcDecoder* d, int slot)
{
    constexpr int32_t kReorderSpan = 64;  // pictures of both views
    for (int i = 0; i < 16; ++i) {
        const int s = d->secondOutputQueue[i];
        if (s < 0) continue;
        const bool older = d->topPocs[s] < d->topPocs[slot] && d->frameIds[s] < d->frameIds[slot];
        if (!older && d->frameIds[s] + kReorderSpan >= d->frameIds[slot]) continue;
        removeSecondEntry(d, s);
        d->outputFlags &= ~(uint32_t{1} << s);
        d->borrowFlags &= ~(uint32_t{1} << s);
        --i;  // the next entry moved into this place
    }
}

constexpr int kPartnerLost = -1, kPartnerAwaited = -2;

// The second-view queue entry of the base picture in `slot`. The second
// view component of an access unit is the first second-view picture started
// after the base one, and it has the same picture order count; when that
// picture has another count the partner was lost (kPartnerLost). Without a
// later second-view picture the partner may still come (kPartnerAwaited),
// unless the second view has ended; a partner not queued yet is awaited.
int partnerEntry(AvcDecoder* d, int slot)
{
    dropOrphans(d, slot);
    int next = -1;
    for (uint32_t w = d->outputFlags & d->secondViews; w; w &= w - 1) {
        const int s = __builtin_ctz(w);
        if (d->frameIds[s] > d->frameIds[slot] && (next < 0 || d->frameIds[s] < d->frameIds[next])) next = s;
    }
    // A second-view picture started later and not output: a lost one.
    if (next < 0 && d->secondViewFrameId > d->frameIds[slot]) return kPartnerLost;
    if (next < 0) return d->secondViewEnded ? kPartnerLost : kPartnerAwaited;
    if (d->topPocs[next] != d->topPocs[slot]) return kPartnerLost;
    for (int i = 15; i >= 0; --i) {
        if (d->secondOutputQueue[i] == next) return i;
    }
    return kPartnerAwaited;
}

}  // namespace

// With two views each base picture leaves with the second-view picture of
// its access unit, found by picture order count, not by place: a lost
// picture of one view then costs that access unit's pair only. A base
// picture whose partner is lost leaves alone; second-view pictures whose
// base picture has left are dropped, and so are all of them when the base
// queue is empty and the second view has ended.
int avcGetFrame(AvcDecoder* d, AvcFrame* out, int borrow)
{
    if (!d || !out) return 22;
    lockIfThreaded(d);
    finishClosedPictures(d);
    const bool twoViews = d->subsetSps.bit_depth_luma != 0;
    const int first = oldestIndex(d->outputQueue);
    if (twoViews && first < 0 && d->secondViewEnded) {
        for (int i = 0; i < 16; ++i) {
            const int s = d->secondOutputQueue[i];
            if (s < 0) continue;
            d->secondOutputQueue[i] = -1;
            d->outputFlags &= ~(uint32_t{1} << s);
            d->borrowFlags &= ~(uint32_t{1} << s);
        }
    }
    int second = -1;
    bool ready = first >= 0 && complete(d, d->outputQueue[first]);
    if (ready && twoViews) {
        second = partnerEntry(d, d->outputQueue[first]);
        ready = second >= 0 ? complete(d, d->secondOutputQueue[second]) : second == kPartnerLost;
    }
    int result = 42;
    if (ready) {
        const int slot = d->outputQueue[first];
        const int slot2 = second >= 0 ? d->secondOutputQueue[second] : -1;
        d->outputQueue[first] = -1;
        uint32_t mask = uint32_t{1} << slot;
        if (slot2 >= 0) {
            removeSecondEntry(d, slot2);
            mask |= uint32_t{1} << slot2;
        }
        d->outputFlags &= ~mask;
        if (d->undecodedPictures & (uint32_t{1} << slot)) {
            // A picture the decoder could not decode is never handed out.
            d->borrowFlags &= ~mask;
            result = 95;
        } else {
            if (slot2 >= 0 && (d->undecodedPictures & mask)) {
                // Neither is its broken partner: the base picture comes alone.
                d->borrowFlags &= ~(uint32_t{1} << slot2);
                mask &= ~(uint32_t{1} << slot2);
            }
            *out = d->frameLayout;
            const AvcFrame& f = d->frameLayout;
            const auto planes = [&](int s, uint8_t** y, uint8_t** cb, uint8_t** cr) {
                uint8_t* base = d->pictureSamples[s];
                *y = base + f.strideY * f.cropTop + f.cropLeft;
                *cb = base + d->lumaPlaneSize + f.strideC * (f.cropTop / 2) + f.cropLeft / 2;
                *cr = *cb + f.strideC / 2;
            };
            planes(slot, &out->samplesY, &out->samplesCb, &out->samplesCr);
            out->frameId = d->frameIds[slot];
            out->poc = d->topPocs[slot];
            if (mask & ~(uint32_t{1} << slot)) {
                planes(slot2, &out->samplesY2, &out->samplesCb2, &out->samplesCr2);
                out->frameId2 = d->frameIds[slot2];
                out->poc2 = d->topPocs[slot2];
            } else {
                out->samplesY2 = out->samplesCb2 = out->samplesCr2 = nullptr;
            }
            out->returnMask = mask;
            if (!borrow) d->borrowFlags &= ~mask;
            result = 0;
        }
    }
    unlockIfThreaded(d);
    return result;
}

void avcEndSecondView(AvcDecoder* d)
{
    if (!d) return;
    lockIfThreaded(d);
    d->secondViewEnded = 1;
    unlockIfThreaded(d);
}

void avcReturnFrame(AvcDecoder* d, uint64_t mask)
{
    if (!d || !mask) return;
    d->borrowFlags &= ~static_cast<uint32_t>(mask);
}

void avcBumpOutput(AvcDecoder* d)
{
    if (!d) return;
    lockIfThreaded(d);
    bumpOutput(d);
    unlockIfThreaded(d);
}

void avcFlush(AvcDecoder* d)
{
    if (!d) return;
    lockIfThreaded(d);
    flushDecoder(d);
    unlockIfThreaded(d);
}

void avcFree(AvcDecoder** pd)
{
    if (!pd || !*pd) return;
    AvcDecoder* d = *pd;
    if (d->workerCount > 0) {
        stopWorkers(d, d->workerCount);
        destroySync(d);
    }
    releasePictureBuffers(d);
    std::free(d);
    *pd = nullptr;
}

const uint8_t* avcFindStartCode(const uint8_t* position, const uint8_t* end, int fourBytes)
{
    if (!position || position >= end) return end;
    if (fourBytes) {
        for (const uint8_t* p = position + 1; end - p >= 4; ++p) {
            if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return p;
        }
        return end;
    }
    for (const uint8_t* p = position; end - p >= 3; ++p) {
        if (p[2] > 1) {
            p += 2;  // no triple can start at p, p + 1 or p + 2
            continue;
        }
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) return p;
    }
    return end;
}

int avcBusyTasks(AvcDecoder* d)
{
    if (!d) return 0;
    lockIfThreaded(d);  // the workers change the set under the lock
    const int busy = d->busyTasks;
    unlockIfThreaded(d);
    return busy;
}

int avcBumpBusyTasks(AvcDecoder* d)
{
    if (!d) return 0;
    avcBumpOutput(d);
    lockIfThreaded(d);
    const int busy = d->busyTasks;
    unlockIfThreaded(d);
    return busy;
}

bool avcFrameReady(AvcDecoder* d)
{
    if (!d) return false;
    lockIfThreaded(d);
    finishClosedPictures(d);
    const int first = oldestIndex(d->outputQueue);
    const bool ready = first >= 0 && complete(d, d->outputQueue[first]);
    unlockIfThreaded(d);
    return ready;
}

int avcExportMotion(AvcDecoder* d, uint64_t mask, int16_t* vectors, uint8_t* valid, int* widthMbs, int* heightMbs,
                    int capacity)
{
    if (!d || !vectors || !valid || !widthMbs || !heightMbs || !mask) return 22;
    const int slot = __builtin_ctzll(mask);
    if (slot > 31) return 42;
    const AvcMacroblock* mbs = d->pictureMacroblocks[slot];
    const int w = d->frameLayout.mbRowBytes / static_cast<int>(sizeof(AvcMacroblock));
    const int h = w ? d->lumaPlaneSize / (d->frameLayout.strideY * 16) : 0;
    if (!mbs || w == 0 || h < 1 || capacity < w * h) return 42;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const AvcMacroblock& mb = mbs[y * (w + 1) + x];
            const int i = y * w + x;
            valid[i] = 0;
            vectors[2 * i] = vectors[2 * i + 1] = 0;
            const int list = mb.refIdx[0][0] >= 0 ? 0 : (mb.refIdx[1][0] >= 0 ? 1 : -1);
            if (list < 0 || !mb.isInter) continue;
            const int ref = mb.refSlot[list][0];
            if (ref < 0 || ref > 31 || d->topPocs[ref] == d->topPocs[slot]) continue;
            const int64_t distance = int64_t{d->topPocs[slot]} - d->topPocs[ref];
            for (int c = 0; c < 2; ++c) {
                int16_t values[16];
                for (int b = 0; b < 16; ++b) values[b] = mb.mv[list][b][c];
                std::sort(values, values + 16);
                const int median = (values[7] + values[8]) >> 1;  // floor of the mean
                const int64_t v = -2 * int64_t{median} / distance;
                vectors[2 * i + c] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
            }
            valid[i] = 1;
        }
    }
    *widthMbs = w;
    *heightMbs = h;
    return 0;
}
