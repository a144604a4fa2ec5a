/*
 * Defines the video depth processor and the three download progress records that the application
 * shares, and releases the photo depth model together with its loaded flag so that the two agree.
 */
#include "depth/depth_services.h"

#include "depth/depth_estimator.h"
#include "depth/image_prefetch.h"

#include <SDL3/SDL_filesystem.h>

#include <chrono>
#include <string>
#include <vector>

void unloadDepthModels()
{
    photoDepthEstimator.unload();
    photoDepthModelLoaded = false;
}

// ---- Video depth ----

VideoDepthProcessor videoDepthProcessor;

// ---- Model downloads ----

ModelDownloadProgress depthModelDownload;
ModelDownloadProgress videoDepthModelDownload;
ModelDownloadProgress superResolutionModelDownload;

bool modelDownloadActive()
{
    return depthModelDownload.downloading || videoDepthModelDownload.downloading || superResolutionModelDownload.downloading;
}
