#include "depth/depth_services.h"

#include "app/app_state.h"
#include "depth/image_prefetch.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_filesystem.h>

#include <chrono>
#include <string>
#include <vector>

void resetDepthConversions()
{
    {
        std::lock_guard<std::mutex> lock(depthJobMutex);
        ++depthJobGeneration;
    }
    stopDepthThread();
    finishImagePrefetch(false);
    depthConversionBusy = false;
    coverConversionRequested = true;  // an audio cover is converted again with the new settings
    for (MediaItem& item : mediaList) {
        if (item.loadPath == item.path) continue;
        item.loadPath = item.path;
        item.stereoFormat = 0;
        if (item.preloadedSurface) SDL_DestroySurface(item.preloadedSurface);
        item.preloadedSurface = nullptr;
    }
}

void unloadDepthModels()
{
    // No model sessions are opened yet.
}

// ---- Photo depth jobs ----

std::atomic<bool> depthFailed{false};
std::string depthErrorMessage = "Could Not Generate Image Depth";
uint64_t depthJobGeneration = 0;
std::mutex depthJobMutex;

namespace {
std::mutex depthResultMutex;
std::vector<DepthResult> depthResults;
}  // namespace

std::vector<DepthResult> takeDepthResults()
{
    std::vector<DepthResult> taken;
    std::lock_guard<std::mutex> lock(depthResultMutex);
    taken.swap(depthResults);
    return taken;
}

int requestDepthConversion(int index, bool preconvert, SDL_Surface* picture)
{
    if (!preconvert) {
        depthConversionBusy = true;
        preconvertPending = false;
        preconvertIndex = -1;
    }
    const std::string source =
        index >= 0 && index < static_cast<int>(mediaList.size()) ? mediaList[index].path : std::string();
    const int result = startDepthConversion(source, 0, index, picture);
    if (result != 0 && preconvert) {
        preconvertPending = false;
        preconvertIndex = -1;
    }
    return result;
}

void cancelDepthConversion()
{
    {
        std::lock_guard<std::mutex> lock(depthJobMutex);
        ++depthJobGeneration;
    }
    depthFailed = false;
    depthConversionBusy = false;
    preconvertPending = false;
    preconvertIndex = -1;
    applyFormatRequested = false;
    itemChangePending = false;
    finishImagePrefetch(false);
    pendingJump = false;
    pendingJumpIndex = -1;
}

// The depth estimator that runs the job on its own thread comes with the
// depth model; without it no job can start.
int startDepthConversion(const std::string&, int, int, SDL_Surface* picture)
{
    if (picture) SDL_DestroySurface(picture);
    showHelpMessage("Could Not Start Depth Conversion");
    depthConversionBusy = false;
    preconvertPending = false;
    return 1;
}

void stopDepthThread() {}

bool depthThreadBusy()
{
    return false;
}

// ---- Video depth ----

VideoDepthProcessor videoDepthProcessor;

bool startVideoDepth(bool)
{
    return false;
}

void pollVideoDepth() {}

// ---- Model downloads ----

ModelDownloadProgress depthModelDownload;
ModelDownloadProgress videoDepthModelDownload;
ModelDownloadProgress superResolutionModelDownload;

bool modelDownloadActive()
{
    return depthModelDownload.downloading || videoDepthModelDownload.downloading || superResolutionModelDownload.downloading;
}
