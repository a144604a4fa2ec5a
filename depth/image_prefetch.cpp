#include "depth/image_prefetch.h"

#include "app/app_state.h"
#include "app/idle_pacing.h"
#include "depth/depth_services.h"
#include "depth/gpu_jobs.h"
#include "render/renderer.h"
#include "render/texture_upload.h"

#include <SDL3/SDL_thread.h>
#include <SDL3/SDL_timer.h>

ImageLoadJob prefetchJob;

namespace {
SDL_Thread* prefetchThread = nullptr;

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
    prefetchJob.done = 0;
}
}  // namespace

bool startPrefetchThread()
{
    prefetchJob.done = 0;
    prefetchJob.finished = wakeFrameLoop;
    prefetchThread = startLoadImageThread(&prefetchJob);
    return prefetchThread != nullptr;
}

bool prefetchFinished()
{
    return prefetchThread && prefetchJob.done.load();
}

void finishImagePrefetch(bool adopt)
{
    if (!prefetchThread) {
        prefetchRunning = false;
        preconvertPending = false;
        preconvertIndex = -1;
        pendingJump = false;
        pendingJumpIndex = -1;
        return;
    }
    // The thread may be waiting for the main thread to run its GPU pass.
    while (!prefetchJob.done.load()) {
        serviceGpuJob();
        SDL_Delay(1);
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
        if (index != currentIndex && item.stereoFormat == 0 && threeDViewWanted() && !depthConversionBusy &&
            !step2DPreview) {
            preconvertIndex = index;
            preconvertPending = true;
            requestDepthConversion(index, true, nullptr);
        } else if (index != currentIndex) {
            // Shown as it is when the user steps to it: its texture is made
            // now, while nothing else needs the GPU.
            prepareNeighbourTexture(renderer, item.preloadedSurface);
        }
    } else if (adopt) {
        if (index == pendingJumpIndex) {
            pendingJump = false;
            pendingJumpIndex = -1;
        }
    } else {
        pendingJump = false;
        pendingJumpIndex = -1;
    }
    clearJob();
    prefetchRunning = false;
}
