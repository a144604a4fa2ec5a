// The deblocking a picture's completing slice does for the macroblocks the
// other slices could not filter while they decoded.
//
// The filter of clause 8.7 runs macroblock by macroblock in raster order;
// the filter of macroblock (x, y) reads and writes its own samples, the
// three or four columns of (x - 1, y) beside its left edge and the rows of
// (x, y - 1) above its upper edge. Before it runs, (x + 1, y - 1) must be
// filtered (its left edge changes those rows of (x, y - 1)); nothing later
// in the row above touches what it reads or writes. So a row may follow the
// row above two macroblocks behind and the picture comes out exactly as in
// raster order: with workers, the rows of the range are handed out one at a
// time to the completing slice and to idle workers, each row waiting for
// the one above where it must.

#include "mvc/avc_slice_tail.h"

#include "mvc/avc_slice_data.h"

#include <sched.h>

#include <cstring>

namespace {

// Macroblocks filtered between two publications of a row's progress.
constexpr int kChunk = 4;
// A tail of fewer rows is filtered by the completing slice alone.
constexpr int kMinSharedRows = 3;

constexpr uint32_t kNoRow = 0xffffffffu;

uint32_t rowWord(int row, int done) { return static_cast<uint32_t>(row) << 16 | static_cast<uint32_t>(done); }

// Waits until row `row` has filtered at least `need` macroblocks. The row is
// being filtered by a running thread that waits only for rows above it, so
// the wait is short; a preempted thread is given the processor.
void waitForRow(const AvcTailJob* job, int row, int need)
{
    const uint32_t* word = &job->rowProgress[row & 31];
    for (int spins = 0;; ++spins) {
        const uint32_t v = __atomic_load_n(word, __ATOMIC_ACQUIRE);
        if ((v >> 16) == static_cast<uint32_t>(row) && static_cast<int>(v & 0xffff) >= need) return;
        if (spins < 256) __builtin_ia32_pause();
        else sched_yield();
    }
}

// Takes rows of the job until none is left and filters them.
void filterRows(AvcSliceState* s, AvcTailJob* job)
{
    const int w = s->task.widthMbs;
    for (;;) {
        const int r = __atomic_fetch_add(&job->nextRow, 1, __ATOMIC_RELAXED);
        if (r >= job->rowCount) return;
        const int y = job->firstRow + r;
        const int from = r == 0 ? job->firstMb - y * w : 0;
        const int to = y == job->lastMb / w ? job->lastMb - y * w + 1 : w;
        for (int x = from; x < to;) {
            const int n = to - x < kChunk ? to - x : kChunk;
            // Macroblock x + n - 1 needs x + n of the row above.
            if (r > 0) waitForRow(job, y - 1, x + n + 1 < w ? x + n + 1 : w);
            deblockRange(s, y * w + x, y * w + x + n - 1);
            x += n;
            __atomic_store_n(&job->rowProgress[y & 31], rowWord(y, x), __ATOMIC_RELEASE);
        }
        if (to < w) __atomic_store_n(&job->rowProgress[y & 31], rowWord(y, w), __ATOMIC_RELEASE);
    }
}

}  // namespace

void deblockPictureTail(AvcSliceState* s, int first, int last)
{
    if (first > last) return;
    AvcDecoder* d = s->decoder;
    const int w = s->task.widthMbs;
    const int firstRow = first / w;
    const int rowCount = last / w - firstRow + 1;
    if (d->workerCount < 2 || rowCount < kMinSharedRows) {
        deblockRange(s, first, last);
        return;
    }
    pthread_mutex_lock(&d->lock);
    AvcTailJob* job = nullptr;
    for (AvcTailJob& j : d->tailJobs) {
        if (!j.owner) {
            job = &j;
            break;
        }
    }
    if (!job) {
        pthread_mutex_unlock(&d->lock);
        deblockRange(s, first, last);
        return;
    }
    job->firstMb = first;
    job->lastMb = last;
    job->firstRow = firstRow;
    job->rowCount = rowCount;
    job->nextRow = 0;
    job->joined = 0;
    for (uint32_t& word : job->rowProgress) word = kNoRow;
    job->owner = s;
    pthread_cond_broadcast(&d->taskReadyCond);
    pthread_mutex_unlock(&d->lock);

    filterRows(s, job);

    // Every row is handed out; the workers that joined still filter their last ones.
    pthread_mutex_lock(&d->lock);
    while (job->joined > 0) pthread_cond_wait(&d->progressCond, &d->lock);
    job->owner = nullptr;
    pthread_mutex_unlock(&d->lock);
}

bool avcJoinTailDeblock(AvcDecoder* d)
{
    AvcTailJob* job = nullptr;
    for (AvcTailJob& j : d->tailJobs) {
        if (j.owner && __atomic_load_n(&j.nextRow, __ATOMIC_RELAXED) < j.rowCount) {
            job = &j;
            break;
        }
    }
    if (!job) return false;
    // The owner stays in the job until the workers that joined have left.
    ++job->joined;
    pthread_mutex_unlock(&d->lock);
    // The filter reads the task's fields, the decoder and the target slot
    // of the state, and the position that moveToMacroblock sets.
    static_assert(sizeof(AvcSliceState) < 16384);
    AvcSliceState state;
    std::memset(&state, 0, sizeof state);
    state.task = job->owner->task;
    state.decoder = d;
    state.targetSlot = job->owner->targetSlot;
    moveToMacroblock(&state, job->firstMb);
    filterRows(&state, job);
    pthread_mutex_lock(&d->lock);
    if (--job->joined == 0) pthread_cond_broadcast(&d->progressCond);
    return true;
}
