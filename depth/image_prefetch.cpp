#include "depth/image_prefetch.h"

#include "common/frame_loop_wake.h"
#include "depth/depth_globals.h"
#include "depth/depth_services.h"
#include "depth/gpu_jobs.h"
#include "render/renderer.h"
#include "render/texture_upload.h"

#include <SDL3/SDL_thread.h>
#include <SDL3/SDL_timer.h>

#include <utility>

ImageLoadJob prefetchJob;

namespace {
SDL_Thread* prefetchThread = nullptr;
// The thread was let go while it prepared its picture: it runs on by itself,
// the job record stays its own until it has ended and been joined, and what
// it makes is dropped.
bool prefetchLetGo = false;

bool threeDViewWanted()
{
    return stereoEnabled || slideshowRunning || selectedDisplayMode == 14;
}

void clearJob()
{
    prefetchJob.path.clear();
    if (prefetchJob.surface) SDL_DestroySurface(prefetchJob.surface);
    prefetchJob.surface = nullptr;
    prefetchJob.index = -1;
    prefetchJob.prepare = nullptr;
    prefetchJob.preparing = false;
    prefetchJob.done = 0;
}

// Joins a thread that was let go once it has ended, and frees its picture.
void reapLetGoThread()
{
    if (!prefetchThread || !prefetchLetGo || !prefetchJob.done.load()) return;
    SDL_WaitThread(prefetchThread, nullptr);
    prefetchThread = nullptr;
    prefetchLetGo = false;
    clearJob();
}

void forgetWaitingStep()
{
    pendingJump = false;
    pendingJumpIndex = -1;
}
}  // namespace

bool prefetchAvailable()
{
    reapLetGoThread();
    return prefetchThread == nullptr;
}

bool startPrefetchThread(const std::string& path, int index, std::function<SDL_Surface*(SDL_Surface*)> prepare)
{
    if (!prefetchAvailable()) return false;
    clearJob();
    prefetchJob.path = path;
    prefetchJob.index = index;
    prefetchJob.prepare = std::move(prepare);
    prefetchJob.finished = wakeFrameLoop;
    prefetchThread = startLoadImageThread(&prefetchJob);
    return prefetchThread != nullptr;
}

bool prefetchFinished()
{
    return prefetchThread && !prefetchLetGo && prefetchJob.done.load();
}

void finishImagePrefetch(bool adopt)
{
    reapLetGoThread();
    if (!prefetchThread || prefetchLetGo) {
        prefetchRunning = false;
        preconvertPending = false;
        preconvertIndex = -1;
        forgetWaitingStep();
        return;
    }
    // The decode is waited for, with the GPU pass the thread may ask for;
    // the preparation after it is not: it may wait for the super-resolution
    // model's download or run.
    while (!prefetchJob.done.load() && !prefetchJob.preparing.load()) {
        serviceGpuJob();
        SDL_Delay(1);
    }
    if (!prefetchJob.done.load()) {
        prefetchLetGo = true;
        if (!adopt || prefetchJob.index == pendingJumpIndex) forgetWaitingStep();
        prefetchRunning = false;
        return;
    }
    SDL_WaitThread(prefetchThread, nullptr);
    prefetchThread = nullptr;

    const int index = prefetchJob.index;
    // The picture belongs to the item it was decoded for, and to no other that
    // has since come to that index (a new list) or that now shows another file
    // (its converted picture).
    const bool sameItem = index >= 0 && index < static_cast<int>(mediaList.size()) &&
                          mediaList[index].loadPath == prefetchJob.path;
    if (adopt && prefetchJob.surface && sameItem) {
        MediaItem& item = mediaList[index];
        if (item.preloadedSurface) SDL_DestroySurface(item.preloadedSurface);
        item.preloadedSurface = prefetchJob.surface;
        prefetchJob.surface = nullptr;
        if (index == pendingJumpIndex) pendingJump = true;
        // A job still running (one that was cancelled ends by itself) is not
        // stopped for a background conversion, and none is tried while the
        // model is known to be missing: it would only fail again.
        if (index != currentIndex && item.stereoFormat == 0 && threeDViewWanted() && !depthConversionBusy &&
            !depthThreadBusy() && !step2DPreview && !photoDepthModelKnownMissing()) {
            preconvertIndex = index;
            preconvertPending = true;
            requestDepthConversion(index, true, nullptr);
        } else if (index != currentIndex) {
            // Shown as it is when the user steps to it: its texture is made
            // now, while nothing else needs the GPU.
            prepareNeighbourTexture(renderer, item.preloadedSurface);
        }
    } else if (adopt) {
        if (index == pendingJumpIndex) forgetWaitingStep();
    } else {
        forgetWaitingStep();
    }
    clearJob();
    prefetchRunning = false;
}

void stopImagePrefetch()
{
    finishImagePrefetch(false);
    if (!prefetchThread) return;
    superResolutionModelDownload.cancel = true;
    while (!prefetchJob.done.load()) {
        serviceGpuJob();
        SDL_Delay(1);
    }
    reapLetGoThread();
    superResolutionModelDownload.cancel = false;
}
