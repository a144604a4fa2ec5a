#include "mvc/avc_slice_worker.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// The macroblock layer is not part of this decoder yet: a slice is never
// reported as decoded, its picture is marked so that it is not output, and
// the caller learns that the stream needs what is missing.
int decodeSliceData(AvcSliceState* s)
{
    if (s->task.releaseCallback) s->task.releaseCallback(74, s->task.releaseArg);
    return 95;
}

int runTask(AvcDecoder* d, int t)
{
    // Big enough to live on the worker's stack; filled from the task.
    static_assert(sizeof(AvcSliceState) < 16384);
    AvcSliceState state;
    std::memset(&state, 0, sizeof state);
    state.task = d->tasks[t];
    state.decoder = d;
    state.mbY = static_cast<int16_t>(state.task.firstMbInSlice / state.task.widthMbs);
    state.mbX = static_cast<int16_t>(state.task.firstMbInSlice % state.task.widthMbs);
    state.mbAddr = state.task.firstMbInSlice;
    return decodeSliceData(&state);
}

void completeTask(AvcDecoder* d, int t, int result)
{
    if (result != 0 && d->taskTargets[t] >= 0) d->undecodedPictures |= uint32_t{1} << d->taskTargets[t];
    d->busyTasks &= static_cast<uint16_t>(~(1u << t));
    d->taskDependencies[t] = 0;
    d->taskTargets[t] = -1;
}

}  // namespace

void* sliceWorker(void* tagged)
{
    auto* d = reinterpret_cast<AvcDecoder*>(reinterpret_cast<uintptr_t>(tagged) & ~uintptr_t{15});
    if (d->workerCount == 0) {
        const unsigned from = d->readyTasks ? d->readyTasks : d->pendingTasks;
        if (from == 0) return nullptr;
        const int t = __builtin_ctz(from);
        d->pendingTasks &= static_cast<uint16_t>(~(1u << t));
        d->readyTasks &= static_cast<uint16_t>(~(1u << t));
        const int result = runTask(d, t);
        completeTask(d, t, result);
        return reinterpret_cast<void*>(static_cast<intptr_t>(result));
    }
    pthread_mutex_lock(&d->lock);
    for (;;) {
        if (d->readyTasks) {
            const int t = __builtin_ctz(d->readyTasks);
            d->pendingTasks &= static_cast<uint16_t>(~(1u << t));
            d->readyTasks &= static_cast<uint16_t>(~(1u << t));
            pthread_mutex_unlock(&d->lock);
            const int result = runTask(d, t);
            pthread_mutex_lock(&d->lock);
            pthread_cond_broadcast(&d->taskDoneCond);
            completeTask(d, t, result);
        } else if (d->stopWorkers) {
            pthread_mutex_unlock(&d->lock);
            return nullptr;
        } else {
            pthread_cond_wait(&d->taskReadyCond, &d->lock);
        }
    }
}
