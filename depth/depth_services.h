#pragma once
// What the application asks of the photo and video depth conversion: the
// photo depth job, the video depth processor with its main-thread side
// (startVideoDepth, pollVideoDepth), and the model downloads.

#include <SDL3/SDL_surface.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct VideoFrame;

#include "depth/depth_images.h"
#include "depth/gpu_jobs.h"
#include "depth/model_download.h"

// Releases the photo depth model (the "Depth Conversion" choice asks for
// another; the next job loads it). The super-resolution model does not depend
// on that choice and stays loaded until shut-down (unloadSuperResolution).
void unloadDepthModels();

#include "depth/photo_depth_job.h"

// ---- Video depth ----
#include "depth/video_depth_processor.h"
extern VideoDepthProcessor videoDepthProcessor;
// Starts depth maps for the open flat video or live source; false when
// nothing suitable is open or the processor cannot start (app/video_depth.cpp).
bool startVideoDepth(bool keepDepthView);
// Per-frame intake of video depth results: the map of the frame on screen
// is faded or warped and uploaded as the depth texture (app/video_depth.cpp).
void pollVideoDepth();

// ---- Model downloads ----
extern ModelDownloadProgress depthModelDownload;
extern ModelDownloadProgress videoDepthModelDownload;
extern ModelDownloadProgress superResolutionModelDownload;
// True while any model download runs.
bool modelDownloadActive();
