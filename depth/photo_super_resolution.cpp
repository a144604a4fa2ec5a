// Super-resolution of small photos before depth conversion (declared in
// depth/gpu_jobs.h).

#include "depth/depth_globals.h"
#include "common/session_log.h"
#include "depth/depth_services.h"
#include "depth/gpu_jobs.h"
#include "depth/model_download.h"
#include "depth/super_resolution.h"
#include "render/stereo_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>

namespace {

// Pictures whose larger side is above this are left to the GPU upscale.
constexpr int largestSuperResolvedSide = 720;
constexpr const char* superResolutionModelFile = "RFDN_x4.onnx";

// Guarded by superResolutionMutex, held across the model's download and load
// and across every run of it.
std::mutex superResolutionMutex;
bool superResolutionAttempted = false;  // the one attempt of this run was made and not cancelled
bool superResolutionLoaded = false;
std::string superResolutionError;
SuperResolution superResolution;

std::filesystem::path modelFolder()
{
    if (!modelDirectorySetting.empty()) return std::filesystem::path(modelDirectorySetting);
    return dataFolder / "Models";
}

// Fetches and loads the model once per run. A download that a stop cancelled
// does not count as the attempt: a later picture tries again.
void loadSuperResolutionOnce()
{
    if (superResolutionAttempted) return;
    ModelDownloadProgress& progress = superResolutionModelDownload;
    if (progress.cancel.load()) return;  // a stop is under way
    SessionLog::write("INFO", "super_resolution_model_start", "");
    const std::filesystem::path path = ensureModel(modelFolder(), superResolutionModelFile, superResolutionError,
                                                   &progress);
    if (path.empty() && progress.cancel.load()) {
        SessionLog::write("INFO", "super_resolution_model", "result=cancelled");
        return;
    }
    superResolutionAttempted = true;
    if (!path.empty()) {
        SuperResolutionOptions options;
        options.modelPath = path;
        superResolutionLoaded = superResolution.load(options, superResolutionError);
    }
    if (superResolutionLoaded) {
        SessionLog::write("INFO", "super_resolution_model_ready",
                          fmt::format("provider={}", superResolution.providerName()));
    } else {
        SessionLog::write("ERROR", "super_resolution_model", "result=unavailable");
    }
}

}  // namespace

bool pictureWantsSuperResolution(int width, int height)
{
    return width > 0 && height > 0 && std::max(width, height) <= largestSuperResolvedSide;
}

SDL_Surface* superResolveImage(SDL_Surface* picture, int format)
{
    if (!picture || format == StereoFormat::ColorDepth) return picture;
    // A large picture never waits for the model, nor for another thread's
    // download or run of it.
    if (!pictureWantsSuperResolution(picture->w, picture->h)) {
        SessionLog::write("INFO", "super_resolution_skip", "reason=large_image");
        return picture;
    }
    std::lock_guard<std::mutex> lock(superResolutionMutex);
    loadSuperResolutionOnce();
    if (!superResolutionLoaded) return picture;
    std::string error;
    SDL_Surface* enlarged = superResolution.upscale(picture, error);
    if (!enlarged) {
        SessionLog::write("ERROR", "super_resolution_predict", "result=failed");
        return picture;
    }
    SessionLog::write("INFO", "super_resolution_predict", "result=ready");
    SDL_DestroySurface(picture);
    return enlarged;
}

void unloadSuperResolution()
{
    std::lock_guard<std::mutex> lock(superResolutionMutex);
    superResolution.unload();
    superResolutionLoaded = false;
}
