// Picture store and output order (H.264 clauses 8.2.5 and C.4, with the
// decoder's own bumping rules).

#include "mvc/avc_picture_store.h"

#include "mvc/avc_bitreader.h"
#include "mvc/avc_conceal_picture.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace {

// Keeps the state of 32 picture slots as bits of 32-bit sets, so that choosing, freeing and
// queueing pictures comes down to set arithmetic. A picture takes a free slot in startPicture, its
// slices work on reference sets copied from the committed ones, and finishPicture writes those
// working sets back if the picture is a reference. Output runs beside this: a registered picture
// waits under its output flag until its borrow flag is set and its slot enters its view's queue. A
// slot can be reused once it is in none of the sets joined by slotsInUse. When none is free,
// waitForTasks finishes closed pictures, releases stalled tasks or sleeps until a worker reports.
int popcount(uint32_t v) { return __builtin_popcount(v); }

uint32_t bit(int slot) { return uint32_t{1} << slot; }

// The picture of `set` with the lowest POC (lowest slot on a tie), -1 none.
int lowestPoc(const AvcDecoder* d, uint32_t set)
{
    int best = -1;
    // Clearing the lowest set bit each round visits the slots in ascending order, and the strict
    // comparison then keeps the lower slot on a tie. Just the top field's POC is compared.
    for (uint32_t s = set; s; s &= s - 1) {
        const int i = __builtin_ctz(s);
        if (best < 0 || d->topPocs[i] < d->topPocs[best]) best = i;
    }
    return best;
}

// In both queues new entries go in at index 0 and -1 marks an empty place, so the oldest entry has
// the highest index and a slot number at index 15 means the queue is full.
int8_t* queueOf(AvcDecoder* d, int view) { return view ? d->secondOutputQueue : d->outputQueue; }

// Compacts in place: the write index cannot pass the read index, so no entry is lost. Removing 3
// from 5, 3, 7 gives 5, 7 and then -1 to the end; a slot that is not queued leaves the queue as it
// was.
void removeFromQueue(int8_t* queue, int slot)
{
    int out = 0;
    for (int i = 0; i < 16; ++i) {
        if (queue[i] != slot) queue[out++] = queue[i];
    }
    while (out < 16) queue[out++] = -1;
}

void broadcast(AvcDecoder* d, pthread_cond_t* cond)
{
    if (d->workerCount > 0) pthread_cond_broadcast(cond);
}

// The progress value is stored last and with release order, so a thread that reads INT_MAX with
// acquire order also sees the writes made before it. Nobody is woken here; a caller with sleeping
// workers has to broadcast itself.
void markComplete(AvcDecoder* d, int slot)
{
    forgetParkedSlices(d, slot);
    d->remainingMbs[slot] = 0;
    __atomic_store_n(&d->pictureProgress[slot], INT_MAX, __ATOMIC_RELEASE);
}

// Queues every waiting picture of the view but the current one, lowest POC
// first, as far as its queue has room (IDR pictures, operation 5).
void queueAllWaiting(AvcDecoder* d, int view)
{
    for (;;) {
        // The set is computed anew each round because queueForOutput takes the queued slot out of
        // it, which is also what ends the loop. Pictures that find the queue full simply stay
        // waiting.
        const uint32_t waiting = waitingPictures(d, view) & ~(d->currentPicture >= 0 ? bit(d->currentPicture) : 0);
        const int slot = lowestPoc(d, waiting);
        if (slot < 0 || queueOf(d, view)[15] >= 0) return;
        queueForOutput(d, slot);
    }
}

int lowestFrameNum(const AvcDecoder* d, uint32_t set)
{
    int best = -1;
    for (uint32_t s = set; s; s &= s - 1) {
        const int i = __builtin_ctz(s);
        if (best < 0 || d->frameNums[i] < d->frameNums[best]) best = i;
    }
    return best;
}

// Frames made for a frame_num gap (clause 8.2.5.2).
int fillFrameNumGap(AvcDecoder* d, int view, const AvcSeqParamSet* sps)
{
    // A gap of 1 is the normal step. With a previous reference of 5 and a current number of 9 the
    // gap is 4, so frames 6, 7 and 8 are absent. The 64-bit type keeps the subtraction from
    // overflowing.
    const int64_t gap = int64_t{d->currFrameNum} - d->prevRefFrameNum[view];
    if (gap <= 1) return 0;
    const uint32_t vm = viewSlots(d, view);
    // Gap frames are in both reference sets, so real long-term references are those in the long
    // set alone. They reduce the room k for short-term ones: 4 reference frames with 1 long-term
    // leave k = 3.
    const int longRefs = popcount(d->committedLongRefs & ~d->committedShortRefs & vm);
    const int k = sps->maxRefFrames > longRefs ? sps->maxRefFrames - longRefs : 0;
    // More than k frames would push each other out again, so a larger gap is cut to k.
    int c = static_cast<int>(gap - 1 < k ? gap - 1 : k);
    // Sliding window ahead of time: the oldest short-term frames go until c new ones fit. It ends
    // at the latest with no short-term frame left, since c is at most k.
    while (popcount(d->committedShortRefs & vm) + c > k) {
        const int slot = lowestFrameNum(d, d->committedShortRefs & vm);
        d->committedShortRefs &= ~bit(slot);
        d->committedLongRefs &= ~bit(slot);
    }
    if (d->currentPicture >= 0) finishPicture(d);
    const auto dpbUse = [&] {
        return popcount((d->committedShortRefs | d->committedLongRefs) & vm) + popcount(waitingPictures(d, view));
    };
    // Queueing a picture takes it out of the waiting count, so each success lowers the use by one.
    // The loop also stops when nothing waits or the queue is full, and c is then cut to the room
    // that remains: 4 frames with 3 in use leave c = 1.
    while (dpbUse() + c > sps->dpbFrames && queueLowestWaiting(d, view)) {
    }
    if (dpbUse() + c > sps->dpbFrames) c = sps->dpbFrames > dpbUse() ? sps->dpbFrames - dpbUse() : 0;
    // The pool itself must have c free slots too. Finished tasks give up their targets and
    // references; if no progress is possible the gap cannot be filled.
    while (popcount(slotsInUse(d)) + c > 32) {
        if (!waitForTasks(d)) return 105;
    }
    uint32_t taken = 0;
    // Counting starts at c below the current number, so after a cut the newest absent frames are
    // the ones made: for current number 9 and c = 2, frames 7 and 8.
    for (int64_t f = int64_t{d->currFrameNum} - c; f < d->currFrameNum; ++f) {
        const uint32_t free = ~(slotsInUse(d) | taken);
        if (free == 0) return 105;
        const int slot = __builtin_ctz(free);
        taken |= bit(slot);
        if (d->pictureSamples[slot]) {
            clearPicture(d, slot);
        } else {
            // The error depends on the slot number: with dpbFrames 4, a failure for slot 4 gives
            // 12 and for slot 5 gives 105. A new buffer needs no separate clearing, as
            // allocPicture does it.
            const int status = allocPicture(d, slot, slot > sps->dpbFrames ? 105 : 12);
            if (status) return status;
        }
        // Membership of both sets is what marks a frame as non-existing. Code that drops such a
        // frame must clear both bits, or it would turn into a real long-term or short-term
        // reference.
        d->committedShortRefs |= bit(slot);
        d->committedLongRefs |= bit(slot);
        d->secondViews = view ? d->secondViews | bit(slot) : d->secondViews & ~bit(slot);
        d->prevRefFrameNum[view] = static_cast<int32_t>(f);
        d->frameNums[slot] = static_cast<int32_t>(f);
        d->frameIds[slot] = ++d->nextFrameId;
        int64_t poc = 0;
        if (sps->pic_order_cnt_type == 2) poc = 2 * f;
        else if (sps->pic_order_cnt_type == 1) poc = expectedPocType1(sps, f);
        d->topPocs[slot] = d->bottomPocs[slot] = static_cast<int32_t>(poc);
        // No slice will ever decode into this frame, so it is completed at once; a task that
        // refers to it would otherwise wait for it.
        markComplete(d, slot);
    }
    return 0;
}

}  // namespace

uint32_t slotsInUse(const AvcDecoder* d)
{
    return d->committedShortRefs | d->committedLongRefs | d->outputFlags | d->borrowFlags | taskReferenceSlots(d) |
           taskTargetSlots(d) | d->unfinishedPictures | avcConcealSourceSlots(d);
}

uint32_t taskReferenceSlots(const AvcDecoder* d)
{
    uint32_t set = 0;
    for (int t = 0; t < 16; ++t) {
        if (d->busyTasks & (1u << t)) set |= d->taskDependencies[t];
    }
    return set;
}

uint32_t taskTargetSlots(const AvcDecoder* d)
{
    uint32_t set = 0;
    for (int t = 0; t < 16; ++t) {
        // A target of -1 means the task has none, and it must be tested before the shift, which is
        // undefined for a negative count.
        if ((d->busyTasks & (1u << t)) && d->taskTargets[t] >= 0) set |= bit(d->taskTargets[t]);
    }
    return set;
}

uint32_t completePictures(const AvcDecoder* d)
{
    uint32_t set = 0;
    for (int i = 0; i < 32; ++i) {
        if (__atomic_load_n(&d->pictureProgress[i], __ATOMIC_ACQUIRE) == INT_MAX) set |= bit(i);
    }
    return set;
}

uint16_t readyPendingTasks(const AvcDecoder* d)
{
    const uint32_t complete = completePictures(d);
    uint16_t ready = 0;
    for (unsigned pending = d->pendingTasks; pending; pending &= pending - 1) {
        const int t = __builtin_ctz(pending);
        // A task is ready when no dependency lies outside the complete set, so one without
        // dependencies is ready at once.
        if ((d->taskDependencies[t] & ~complete) == 0) ready |= static_cast<uint16_t>(1u << t);
    }
    return ready;
}

void forgetParkedSlices(AvcDecoder* d, int slot)
{
    for (AvcParkedSlice& p : d->parkedSlices) {
        if (p.slot == slot) p.endMb = 0;
    }
}

int64_t expectedPocType1(const AvcSeqParamSet* sps, int64_t absFrameNum)
{
    // The offset sums are running totals over one cycle, so whole cycles count the last entry and
    // the rest is looked up. With cycle 2, sums 2 and 6 and frame number 5: (5 - 1) / 2 = 2 whole
    // cycles, index 0, giving 2 * 6 + 2 = 14. An empty cycle returns early, before the division.
    const int cycle = sps->num_ref_frames_in_pic_order_cnt_cycle;
    if (cycle == 0 || absFrameNum <= 0) return 0;
    const int64_t cycleCount = (absFrameNum - 1) / cycle;
    const int inCycle = static_cast<int>((absFrameNum - 1) % cycle);
    return cycleCount * sps->refFrameOffsetSums[cycle - 1] + sps->refFrameOffsetSums[inCycle];
}

namespace {

int widthInMbs(const AvcDecoder* d) { return d->frameLayout.mbRowBytes / static_cast<int>(sizeof(AvcMacroblock)); }

// A luma plane of 76800 bytes with stride 320 gives 76800 / 5120 = 15 rows. The width test avoids
// dividing by a zero stride while no layout is set.
int heightInMbs(const AvcDecoder* d)
{
    return widthInMbs(d) ? d->lumaPlaneSize / (d->frameLayout.strideY * 16) : 0;
}

// Each row but the last is followed by one separator record: 20 by 15 macroblocks need 21 * 15 - 1
// = 314. Without a layout the result is -1, which is why callers test for values of 0 or less.
int macroblockRecords(const AvcDecoder* d) { return (widthInMbs(d) + 1) * heightInMbs(d) - 1; }

}  // namespace

void clearPicture(AvcDecoder* d, int slot)
{
    // The length, with its 16 extra bytes, must match the size requested in allocPicture.
    std::memset(d->pictureSamples[slot], 128, static_cast<size_t>(d->lumaPlaneSize) + d->chromaPlaneSize + 16);
    const int widthMbs = widthInMbs(d), heightMbs = heightInMbs(d), records = macroblockRecords(d);
    if (records <= 0) return;
    AvcMacroblock* mbs = d->pictureMacroblocks[slot];
    std::memset(mbs, 0, static_cast<size_t>(records) * sizeof(AvcMacroblock));
    // The separator lies right after the last macroblock of one row and right before the first of
    // the next, so it serves as the unavailable neighbour on both sides. It is written after the
    // zeroing, which would otherwise erase it.
    for (int y = 0; y + 1 < heightMbs; ++y) mbs[y * (widthMbs + 1) + widthMbs] = unavailableMb;
}

int allocPicture(AvcDecoder* d, int slot, int errnoOnFail)
{
    const int records = macroblockRecords(d);
    void* samples = nullptr;
    void* macroblocks = nullptr;
    d->allocCallback(&samples, static_cast<unsigned>(d->lumaPlaneSize + d->chromaPlaneSize + 16), &macroblocks,
                     static_cast<unsigned>(records > 0 ? records : 0) * sizeof(AvcMacroblock), errnoOnFail,
                     d->allocArg);
    // Getting one buffer without the other counts as failure: both pointers go back to the free
    // callback and the slot is left null, so that it reads as unallocated the next time it is
    // chosen.
    if (!samples || !macroblocks || records <= 0) {
        d->freeCallback(samples, macroblocks, d->allocArg);
        d->pictureSamples[slot] = nullptr;
        d->pictureMacroblocks[slot] = nullptr;
        return errnoOnFail;
    }
    d->pictureSamples[slot] = static_cast<uint8_t*>(samples);
    d->pictureMacroblocks[slot] = static_cast<AvcMacroblock*>(macroblocks);
    clearPicture(d, slot);
    return 0;
}

void releasePictureBuffers(AvcDecoder* d)
{
    for (int i = 0; i < 32; ++i) {
        // The sample pointer stands for the pair, since allocPicture sets both or neither.
        // Clearing the pointers makes a second call do nothing and lets startPicture allocate
        // again, possibly in a new size.
        if (d->pictureSamples[i]) d->freeCallback(d->pictureSamples[i], d->pictureMacroblocks[i], d->allocArg);
        d->pictureSamples[i] = nullptr;
        d->pictureMacroblocks[i] = nullptr;
    }
}

void queueForOutput(AvcDecoder* d, int slot)
{
    int8_t* queue = queueOf(d, (d->secondViews >> slot) & 1);
    // The borrow flag takes the picture out of the waiting set while the output flag stays set, so
    // it cannot be queued twice and its slot stays in use.
    d->borrowFlags |= bit(slot);
    // The shift drops whatever is at index 15, so callers check that this place is empty first.
    std::memmove(queue + 1, queue, 15);
    queue[0] = static_cast<int8_t>(slot);
}

bool queueLowestWaiting(AvcDecoder* d, int view)
{
    if (queueOf(d, view)[15] >= 0) return false;
    const int slot = lowestPoc(d, waitingPictures(d, view));
    if (slot < 0) return false;
    queueForOutput(d, slot);
    return true;
}

// Closes the current picture and makes its reference marking permanent. Without a current picture
// it does nothing, so callers need not check.
void finishPicture(AvcDecoder* d)
{
    const int cur = d->currentPicture;
    if (cur < 0) return;
    // Not complete yet: when its slices have ended (at once when none runs)
    // and did not complete it, not every macroblock was delivered.
    if (__atomic_load_n(&d->pictureProgress[cur], __ATOMIC_ACQUIRE) != INT_MAX) d->unfinishedPictures |= bit(cur);
    const int view = (d->secondViews >> cur) & 1;
    if (d->topPocs[cur] > d->maxPoc[view]) d->maxPoc[view] = d->topPocs[cur];
    if (d->bottomPocs[cur] > d->maxPoc[view]) d->maxPoc[view] = d->bottomPocs[cur];
    // A picture in neither working set is not a reference and leaves the committed sets and the
    // previous frame number as they were.
    if ((d->shortTermRefs | d->longTermRefs) & bit(cur)) {
        d->prevRefFrameNum[view] = d->frameNums[cur];
        d->prevRefPoc[view] = d->topPocs[cur];
        const uint32_t vm = viewSlots(d, view);
        // The slots of the other view are masked out and kept, because the working sets hold this
        // view alone.
        d->committedShortRefs = (d->committedShortRefs & ~vm) | (d->shortTermRefs & vm);
        d->committedLongRefs = (d->committedLongRefs & ~vm) | (d->longTermRefs & vm);
        std::memcpy(d->committedLongTermFrameIdx, d->longTermFrameIdx, sizeof d->longTermFrameIdx);
    }
    if (view == 0) d->lastBasePicture = static_cast<int8_t>(cur);
    d->currentPicture = -1;
    if (d->unfinishedPictures) avcFinishClosedPictures(d);
}

void bumpOutput(AvcDecoder* d)
{
    finishPicture(d);
    for (bool queued = true; queued;) {
        queued = queueLowestWaiting(d, 0);
        // The call stands before the || so that the second view is tried even when the first has
        // just queued a picture; reversed, it would be skipped.
        queued = queueLowestWaiting(d, 1) || queued;
    }
}

uint32_t unblockTasks(AvcDecoder* d)
{
    // Stalled pictures are those that busy tasks refer to, that are not complete and that no busy
    // task is decoding into. The current picture and the last base picture are spared, as more
    // slices may still arrive for them.
    uint32_t stalled = taskReferenceSlots(d) & ~completePictures(d) & ~taskTargetSlots(d);
    if (d->currentPicture >= 0) stalled &= ~bit(d->currentPicture);
    if (d->lastBasePicture >= 0) stalled &= ~bit(d->lastBasePicture);
    // Closed pictures that wait for a source nothing will complete.
    if (!stalled) stalled = d->unfinishedPictures & ~taskTargetSlots(d);
    for (uint32_t s = stalled; s; s &= s - 1) {
        const int slot = __builtin_ctz(s);
        // An unfinished closed picture goes through the concealment code; another is declared
        // complete with the samples it holds, so that its dependants can go on.
        if (d->unfinishedPictures & bit(slot)) avcForceFinishPicture(d, slot);
        else markComplete(d, slot);
    }
    if (stalled) broadcast(d, &d->progressCond);
    const uint16_t ready = readyPendingTasks(d);
    // Workers are woken when at least one task has become ready that was not marked so before.
    if (ready & ~d->readyTasks) {
        d->readyTasks |= ready;
        broadcast(d, &d->taskReadyCond);
    }
    return stalled;
}

bool waitForTasks(AvcDecoder* d)
{
    if (d->unfinishedPictures && avcFinishClosedPictures(d)) return true;
    if (d->busyTasks == 0) return false;
    // If every busy task is pending and none is ready, no worker will ever signal, and sleeping
    // here would hang. Stalled pictures are released instead.
    if (d->readyTasks == 0 && (d->busyTasks & ~d->pendingTasks) == 0) return unblockTasks(d) != 0;
    if (d->workerCount == 0) return false;
    // The wait gives up the lock and may also end without a signal, so true means that something
    // may have changed; callers loop and test their own condition again.
    pthread_cond_wait(&d->taskDoneCond, &d->lock);
    return true;
}

int waitForPictures(AvcDecoder* d)
{
    bumpOutput(d);
    d->secondViewEnded = 1;  // every picture is to leave, partnered or not
    while (d->busyTasks) {
        if (!waitForTasks(d)) return 105;
    }
    while (d->unfinishedPictures && waitForTasks(d)) {
    }
    // Queued pictures keep their flags, so this returns 105 for as long as one is still queued or
    // held.
    return (d->outputFlags | d->borrowFlags) ? 105 : 0;
}

void resetDecodingState(AvcDecoder* d)
{
    // Clears the bytes from nalRefIdc up to, but not including, logCallback, so the order of the
    // members in AvcDecoder matters. A member placed in this range is zeroed on each reset, and
    // one whose idle value is not zero has to be set again below, as the -1 and INT_MIN values
    // are.
    std::memset(&d->nalRefIdc, 0, offsetof(AvcDecoder, logCallback) - offsetof(AvcDecoder, nalRefIdc));
    d->prevRefFrameNum[0] = d->prevRefFrameNum[1] = -1;
    d->currentPicture = d->lastBasePicture = -1;
    d->maxPoc[0] = d->maxPoc[1] = INT_MIN;
    std::memset(d->outputQueue, -1, sizeof d->outputQueue);
    std::memset(d->secondOutputQueue, -1, sizeof d->secondOutputQueue);
    std::memset(d->taskTargets, -1, sizeof d->taskTargets);
}

void flushDecoder(AvcDecoder* d)
{
    // The reset wipes the task bookkeeping, so running tasks are waited for first. Pictures still
    // waiting for output are dropped.
    while (d->busyTasks && waitForTasks(d)) {
    }
    resetDecodingState(d);
}

int endOfSequence(AvcDecoder* d, AvcReleaseCallback, void*)
{
    // Nothing, or nothing but the RBSP trailing bits, may follow the header.
    if (bitsLeft(&d->bits) > 0 && moreRbspData(&d->bits)) return 74;
    // The state is cleared once all pictures have left. Until then it stays, so that the queued
    // pictures can still be fetched.
    if (waitForPictures(d) != 0) return 105;
    resetDecodingState(d);
    return 0;
}

int startPicture(AvcDecoder* d, int view, const AvcSeqParamSet* sps)
{
    // Frame numbering starts again at an IDR picture, so a jump there is no gap.
    if (!d->idrPicFlag) {
        const int status = fillFrameNumGap(d, view, sps);
        if (status) return status;
    }
    uint32_t free = ~slotsInUse(d);
    while (free == 0) {
        // Tasks ending cannot free slots held by references or output. If those alone fill all 32,
        // waiting would be pointless.
        if (!~(d->committedShortRefs | d->committedLongRefs | d->outputFlags | d->borrowFlags)) return 105;
        if (!waitForTasks(d)) return 105;
        free = ~slotsInUse(d);
    }
    const int slot = __builtin_ctz(free);
    if (!d->pictureSamples[slot]) {
        const int status = allocPicture(d, slot, slot > sps->dpbFrames ? 105 : 12);
        if (status) return status;
    }
    d->currentPicture = static_cast<int8_t>(slot);
    d->concealSources[slot] = static_cast<int8_t>(avcConcealSource(d, view));
    d->decodeMarks ^= bit(slot);
    d->secondViews = view ? d->secondViews | bit(slot) : d->secondViews & ~bit(slot);
    d->undecodedPictures &= ~bit(slot);
    d->frameIds[slot] = ++d->nextFrameId;
    if (view) {
        d->secondViewFrameId = d->frameIds[slot];
        d->secondViewEnded = 0;
    }
    d->frameNums[slot] = d->currFrameNum;
    d->topPocs[slot] = d->currTopPoc;
    d->bottomPocs[slot] = d->currBottomPoc;
    forgetParkedSlices(d, slot);
    // Until this store the slot still shows the INT_MAX of its previous picture, and tasks would
    // take the new one for complete.
    __atomic_store_n(&d->pictureProgress[slot], 0, __ATOMIC_RELEASE);
    const int widthMbs = widthInMbs(d), heightMbs = heightInMbs(d);
    d->remainingMbs[slot] = widthMbs * heightMbs;
    // The slot's mark bit was flipped above, and each macroblock gets the opposite value, so none
    // passes for decoded in this picture. If the bit went from 0 to 1, the records get 0. The
    // separator records are left alone.
    const uint8_t stale = static_cast<uint8_t>(((d->decodeMarks >> slot) & 1) ^ 1);
    AvcMacroblock* mbs = d->pictureMacroblocks[slot];
    for (int y = 0; y < heightMbs; ++y) {
        for (int x = 0; x < widthMbs; ++x) mbs[y * (widthMbs + 1) + x].decodeMark = stale;
    }
    // A queue may still list the slot for its former picture; left there, the entry would now name
    // the new one.
    removeFromQueue(d->outputQueue, slot);
    removeFromQueue(d->secondOutputQueue, slot);
    return 0;
}

void loadWorkingReferences(AvcDecoder* d, int view)
{
    const uint32_t vm = viewSlots(d, view);
    // As this runs for every slice, each slice's marking starts from the same committed sets and
    // is not applied on top of that of the slice before.
    d->shortTermRefs = d->committedShortRefs & vm;
    d->longTermRefs = d->committedLongRefs & vm;
    std::memcpy(d->longTermFrameIdx, d->committedLongTermFrameIdx, sizeof d->longTermFrameIdx);
}

void markReferences(AvcDecoder* d, int view, const AvcSeqParamSet* sps)
{
    AvcBitReader* r = &d->bits;
    const int cur = d->currentPicture;
    // Long-term indices run from 0 to one less than the reference count, so 4 frames allow 0 to 3.
    // The test keeps a count of 0 from wrapping round.
    const unsigned maxIdx = sps->maxRefFrames > 0 ? sps->maxRefFrames - 1u : 0u;
    if (d->idrPicFlag) {
        readBit(r);  // no_output_of_prior_pics_flag
        const bool longTerm = readBit(r);
        d->shortTermRefs = 0;
        d->longTermRefs = 0;
        std::memset(d->longTermFrameIdx, 0, sizeof d->longTermFrameIdx);
        if (longTerm) d->longTermRefs |= bit(cur);
        else d->shortTermRefs |= bit(cur);
        // POCs start again with an IDR picture, so earlier pictures are queued first; compared
        // with the new ones later, they would come out in the wrong order.
        queueAllWaiting(d, view);
        return;
    }
    bool currentLongTerm = false;
    if (readBit(r)) {  // adaptive_ref_pic_marking_mode_flag
        // Real long-term references (non-existing frames are in both sets).
        const auto longTerms = [d] { return d->longTermRefs & ~d->shortTermRefs; };
        const auto dropLongTermIndex = [&](unsigned idx) {
            for (uint32_t s = longTerms(); s; s &= s - 1) {
                const int i = __builtin_ctz(s);
                if (static_cast<unsigned>(d->longTermFrameIdx[i]) == idx) d->longTermRefs &= ~bit(i);
            }
        };
        const auto shortTermByPicNum = [&](uint32_t difference) {
            // With current number 10 and a coded difference of 2 the target is 10 - 3 = 7. The
            // coded value can use the full 32 bits, hence the 64-bit arithmetic.
            const int64_t picNum = int64_t{d->currFrameNum} - (int64_t{difference} + 1);
            for (uint32_t s = d->shortTermRefs; s; s &= s - 1) {
                const int i = __builtin_ctz(s);
                if (d->frameNums[i] == picNum) return i;
            }
            return -1;
        };
        // The fixed limit ends the list even if the terminating 0 does not come.
        for (int op = 0; op < 32; ++op) {
            const unsigned mmco = readUe(r, 6);
            if (mmco == 0) break;
            if (mmco == 1) {
                const int i = shortTermByPicNum(readUe(r, 4294967294u));
                if (i >= 0) {
                    // Both bits are cleared because the match may be a gap frame, which is in both
                    // sets.
                    d->shortTermRefs &= ~bit(i);
                    d->longTermRefs &= ~bit(i);
                }
            } else if (mmco == 2) {
                const unsigned num = readUe(r, maxIdx);
                for (uint32_t s = longTerms(); s; s &= s - 1) {
                    const int i = __builtin_ctz(s);
                    if (static_cast<unsigned>(d->longTermFrameIdx[i]) == num) d->longTermRefs &= ~bit(i);
                }
            } else if (mmco == 3) {
                const int i = shortTermByPicNum(readUe(r, 4294967294u));
                const unsigned idx = readUe(r, maxIdx);
                // The index is taken from its present holder before it is given out again, so two
                // long-term pictures do not share it.
                dropLongTermIndex(idx);
                if (i >= 0) {
                    d->shortTermRefs &= ~bit(i);
                    d->longTermRefs |= bit(i);
                    d->longTermFrameIdx[i] = static_cast<int8_t>(idx);
                } else {
                    d->longTermFrameIdx[cur] = static_cast<int8_t>(idx);
                }
            } else if (mmco == 4) {
                // The value is one more than the highest index kept: 2 keeps indices 0 and 1, and
                // 0 drops all long-term references.
                const unsigned limit = readUe(r, sps->maxRefFrames);
                for (uint32_t s = longTerms(); s; s &= s - 1) {
                    const int i = __builtin_ctz(s);
                    if (static_cast<unsigned>(d->longTermFrameIdx[i]) >= limit) d->longTermRefs &= ~bit(i);
                }
            } else if (mmco == 5) {
                d->shortTermRefs = 0;
                d->longTermRefs = 0;
                std::memset(d->longTermFrameIdx, 0, sizeof d->longTermFrameIdx);
                // The picture keeps its first slice's values in currFrameNum
                // and the current POCs, so that its later slices still
                // belong to it.
                d->frameNums[cur] = 0;
                const int64_t top = d->topPocs[cur];
                const int64_t bottom = d->bottomPocs[cur];
                // Both POCs are shifted so that the lower becomes 0: 20 and 21 turn into 0 and 1.
                const int64_t low = top < bottom ? top : bottom;
                d->topPocs[cur] = static_cast<int32_t>(top - low);
                d->bottomPocs[cur] = static_cast<int32_t>(bottom - low);
                queueAllWaiting(d, view);
            } else {  // 6
                const unsigned idx = readUe(r, maxIdx);
                dropLongTermIndex(idx);
                d->longTermFrameIdx[cur] = static_cast<int8_t>(idx);
                currentLongTerm = true;
            }
        }
    }
    // Runs before the current picture is added, to leave room for it: with a limit of 4 and 4
    // references, the oldest short-term one goes and the current picture makes 4 again. If all are
    // long-term, nothing is dropped.
    if (popcount(d->shortTermRefs | d->longTermRefs) >= sps->maxRefFrames) {
        const int oldest = lowestFrameNum(d, d->shortTermRefs);
        if (oldest >= 0) {
            d->shortTermRefs &= ~bit(oldest);
            d->longTermRefs &= ~bit(oldest);
        }
    }
    // The current picture enters one set alone, which tells it apart from a gap frame.
    if (currentLongTerm) d->longTermRefs |= bit(cur);
    else d->shortTermRefs |= bit(cur);
}

void registerForOutput(AvcDecoder* d, int view, const AvcSeqParamSet* sps)
{
    const int cur = d->currentPicture;
    const int other = view ^ 1;
    const bool reference = d->nalRefIdc != 0;
    const int D = sps->dpbFrames;
    // This view's references come from the working sets, which already include the current
    // marking; those of the other view come from the committed sets.
    const uint32_t references = ((d->shortTermRefs | d->longTermRefs) & viewSlots(d, view)) |
                                ((d->committedShortRefs | d->committedLongRefs) & viewSlots(d, other));
    // A picture that is both a reference and waiting counts once, because the sets are joined
    // before counting. Waiting pictures of this view are not part of the sum.
    const auto dpbUse = [&] { return popcount(references | waitingPictures(d, other)); };
    const auto earlierWaiting = [&] {
        int n = 0;
        for (uint32_t s = waitingPictures(d, view) & ~bit(cur); s; s &= s - 1) {
            if (d->topPocs[__builtin_ctz(s)] < d->currTopPoc) ++n;
        }
        return n;
    };
    bool queueNow = false;
    int budget;
    if (dpbUse() > D) {
        // The budget limits the attempts, so the loop ends even when the other view has nothing to
        // queue or its queue is full. For a reference with maxRefFrames 3, a use of 6 and D = 4 it
        // is 3 + 6 - 4 = 5.
        budget = reference ? sps->maxRefFrames + dpbUse() - D : earlierWaiting();
        while (budget > 0 && dpbUse() > D) {
            queueLowestWaiting(d, other);
            --budget;
        }
        if (dpbUse() > D) queueNow = true;
    } else {
        budget = reference ? sps->maxRefFrames : earlierWaiting();
    }
    d->outputFlags |= bit(cur);
    while (!queueNow && dpbUse() > D) {
        if (budget <= 0) {
            queueNow = true;
            break;
        }
        queueLowestWaiting(d, other);
        --budget;
    }
    if (queueNow) {
        // The picture goes out ahead of any waiting ones with a lower POC. If the queue is full it
        // keeps its output flag and waits.
        if (queueOf(d, view)[15] < 0) queueForOutput(d, cur);
        return;
    }
    // The current picture is counted here, as its flag was set above, and so are waiting pictures
    // of both views. With reorderFrames 2 and pictures of POC 0, 8 and 4 arriving in one view, the
    // third makes the count 3 and POC 0 is queued.
    if (popcount(d->outputFlags & ~d->borrowFlags) > sps->reorderFrames) queueLowestWaiting(d, view);
}
