#include "depth/gpu_jobs.h"

#include "common/frame_loop_wake.h"
#include "common/row_bands.h"
#include "common/session_log.h"
#include "common/surface_sample.h"
#include "common/unfilled_surface.h"
#include "common/upscale_size.h"
#include "depth/depth_globals.h"
#include "depth/depth_refine.h"
#include "render/gpu_upscale.h"
#include "render/renderer.h"

#include <SDL3/SDL_init.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_timer.h>

#include <fmt/format.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The hand-off slot: the request a worker waits for, null when empty.
std::mutex gpuJobMutex;
std::condition_variable gpuJobChanged;
GpuJobRequest* pendingGpuJob = nullptr;

SDL_Surface* runPass(SDL_Surface* input, int width, int height, SDL_Surface* guide)
{
    if (guide) return upscaleDepthOnGpu(&renderer, guide, input, width, height);
    return upscaleColorOnGpu(&renderer, input, width, height);
}

// Marks the pictures upscaleImageOnGpu made, so that a depth job given the
// picture on screen knows whether it is the decode itself.
constexpr const char* upscaledProperty = "Stelvano.upscaled";
// The picture an upscale was made from, when it was kept (owned by the upscale).
constexpr const char* upscaleSourceProperty = "Stelvano.upscale.source";

bool isAbgrAtLeast(const SDL_Surface* s, int width, int height)
{
    return s && s->format == SDL_PIXELFORMAT_ABGR8888 && s->w >= width && s->h >= height && s->pixels &&
           !SDL_MUSTLOCK(s);
}

}  // namespace

SDL_Surface* runOnMainThread(SDL_Surface* input, int width, int height, SDL_Surface* guide)
{
    if (!input) return nullptr;
    if (SDL_IsMainThread()) return runPass(input, width, height, guide);

    GpuJobRequest request;
    request.input = input;
    request.guide = guide;
    request.width = width;
    request.height = height;
    const uint64_t postedNs = SDL_GetTicksNS();
    {
        std::unique_lock<std::mutex> lock(gpuJobMutex);
        // One poster at a time is the rule; waiting for a free slot keeps a
        // second one from overwriting a request that is still pending.
        gpuJobChanged.wait(lock, [] { return pendingGpuJob == nullptr; });
        pendingGpuJob = &request;
    }
    gpuJobChanged.notify_all();
    wakeFrameLoop();  // a sleeping frame loop serves the request at once
    std::unique_lock<std::mutex> lock(gpuJobMutex);
    gpuJobChanged.wait(lock, [&request] { return request.done; });
    lock.unlock();
    const uint64_t doneNs = SDL_GetTicksNS();
    // How long the pass waited for the main thread, ran there, and took to
    // come back: the hand-off's cost next to the pass's.
    SessionLog::write("INFO", "gpu_job_done",
                      fmt::format("kind={} wait_ms={:.1f} pass_ms={:.1f} return_ms={:.1f}", guide ? "depth" : "colour",
                                  (request.startedNs - postedNs) / 1e6, (request.endedNs - request.startedNs) / 1e6,
                                  (doneNs - request.endedNs) / 1e6));
    return request.result;
}

bool serviceGpuJob()
{
    if (!SDL_IsMainThread()) return false;  // the GPU belongs to the main thread
    GpuJobRequest* request = nullptr;
    {
        std::lock_guard<std::mutex> lock(gpuJobMutex);
        request = pendingGpuJob;
        pendingGpuJob = nullptr;
    }
    if (!request) return false;
    gpuJobChanged.notify_all();  // the slot is free again
    const uint64_t startedNs = SDL_GetTicksNS();
    SDL_Surface* result = runPass(request->input, request->width, request->height, request->guide);
    const uint64_t endedNs = SDL_GetTicksNS();
    {
        std::lock_guard<std::mutex> lock(gpuJobMutex);
        request->result = result;
        request->startedNs = startedNs;
        request->endedNs = endedNs;
        request->done = true;
    }
    gpuJobChanged.notify_all();
    return true;
}

SDL_Surface* composeRgbdImage(SDL_Surface* colour, SDL_Surface* depth, int width, int height)
{
    if (width <= 0 || height <= 0 || !isAbgrAtLeast(colour, width, height) || !isAbgrAtLeast(depth, width, height)) {
        return nullptr;
    }
    // Every byte is written below, in bands: no clear on one thread first.
    SDL_Surface* out = createUnfilledSurface(2 * width, height, SDL_PIXELFORMAT_ABGR8888);
    if (!out) return nullptr;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    auto* dst = static_cast<Uint8*>(out->pixels);
    const auto* left = static_cast<const Uint8*>(colour->pixels);
    const auto* right = static_cast<const Uint8*>(depth->pixels);
    // A large picture in bands on all cores: one thread reaches neither the
    // memory's bandwidth nor the kernel's rate of mapping fresh pages.
    forEachRowBand(height, height >= 256 ? 16 : 1, [&](int, int first, int last) {
        for (int y = first; y < last; ++y) {
            Uint8* row = dst + static_cast<size_t>(out->pitch) * static_cast<size_t>(y);
            std::memcpy(row, left + static_cast<size_t>(colour->pitch) * static_cast<size_t>(y), rowBytes);
            std::memcpy(row + rowBytes, right + static_cast<size_t>(depth->pitch) * static_cast<size_t>(y), rowBytes);
        }
    });
    return out;
}

SDL_Surface* makeRgbdImage(SDL_Surface* colour, SDL_Surface* depth, int width, int height)
{
    if (!colour || !isAbgrAtLeast(depth, width, height) || width <= 0 || height <= 0) return nullptr;
    SDL_Surface* upscaled = runOnMainThread(colour, width, height, nullptr);
    if (!upscaled) {
        SDL_Log("GPU color upscale failed.");
        return nullptr;
    }
    SDL_Surface* composed = composeRgbdImage(upscaled, depth, width, height);
    SDL_DestroySurface(upscaled);
    return composed;
}

SDL_Surface* makeModelDepthPicture(const DepthMap& map, SDL_Surface* colour)
{
    // sampleSurfaceColor reads four bytes per pixel.
    if (!map.isUsable() || !colour || colour->w <= 0 || colour->h <= 0 || SDL_BYTESPERPIXEL(colour->format) != 4) {
        return nullptr;
    }
    const int w = map.width, h = map.height;
    std::vector<DepthColour> colours(static_cast<size_t>(w) * static_cast<size_t>(h));
    const bool abgr = colour->format == SDL_PIXELFORMAT_ABGR8888 && colour->pixels;
    // The guide's colours at the grid, in bands of rows on all cores.
    forEachRowBand(h, h >= 64 ? 16 : 1, [&](int, int first, int last) {
        for (int v = first; v < last; ++v) {
            const int row = guideSampleIndex(v, h, colour->h);
            const auto* bytes = static_cast<const Uint8*>(colour->pixels) + static_cast<size_t>(row) * colour->pitch;
            for (int u = 0; u < w; ++u) {
                const int column = guideSampleIndex(u, w, colour->w);
                if (abgr) {
                    // The bytes are R, G, B: what sampleSurfaceColor gives, without its format look-up.
                    const Uint8* p = bytes + static_cast<size_t>(column) * 4;
                    colours[static_cast<size_t>(v) * w + u] = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
                } else {
                    const auto c = sampleSurfaceColor(colour, column, row);
                    colours[static_cast<size_t>(v) * w + u] = {c[0], c[1], c[2]};
                }
            }
        }
    });
    const std::vector<uint8_t> levels = edgeAwareDepthLevels(normaliseDepthValues(map.values), colours, w, h);
    if (levels.empty()) return nullptr;
    SDL_Surface* grey = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ABGR8888);
    if (!grey) return nullptr;
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<Uint8*>(grey->pixels) + static_cast<size_t>(grey->pitch) * static_cast<size_t>(y);
        for (int x = 0; x < w; ++x) {
            const Uint8 level = levels[static_cast<size_t>(y) * w + x];
            Uint8* p = row + static_cast<size_t>(x) * 4;
            p[0] = p[1] = p[2] = level;
            p[3] = 255;
        }
    }
    return grey;
}

SDL_Surface* makeDepthImage(const DepthMap& map, SDL_Surface* colour, int width, int height)
{
    if (width <= 0 || height <= 0) return nullptr;
    SDL_Surface* grey = makeModelDepthPicture(map, colour);
    if (!grey) return nullptr;
    SDL_Surface* upscaled = runOnMainThread(grey, width, height, colour);
    SDL_DestroySurface(grey);
    if (!upscaled) SDL_Log("GPU depth upscale failed.");
    return upscaled;
}

SDL_Surface* upscaleImageOnGpu(SDL_Surface* picture)
{
    return upscaleImageOnGpu(picture, upscaleResolutionText);
}

SDL_Surface* upscaleImageOnGpu(SDL_Surface* picture, const std::string& resolutionText)
{
    return upscaleImageOnGpu(picture, resolutionText, false);
}

SDL_Surface* upscaleImageOnGpu(SDL_Surface* picture, const std::string& resolutionText, bool keepSource)
{
    if (!picture) return nullptr;
    const auto [width, height] = upscaleTargetSize(picture->w, picture->h, resolutionText);
    if (width == picture->w && height == picture->h) return picture;
    SessionLog::write("INFO", "image_gpu_upscale_start", fmt::format("width={} height={}", width, height));
    SDL_Surface* upscaled = runOnMainThread(picture, width, height, nullptr);
    if (!upscaled) {
        SessionLog::write("ERROR", "image_gpu_upscale", "result=failed");
        SDL_Log("GPU color upscale failed; using the available color resolution.");
        return picture;
    }
    SessionLog::write("INFO", "image_gpu_upscale", "result=ready");
    const SDL_PropertiesID properties = SDL_GetSurfaceProperties(upscaled);
    SDL_SetBooleanProperty(properties, upscaledProperty, true);
    // The source goes with the upscale and is freed with it.
    const auto destroySource = [](void*, void* source) { SDL_DestroySurface(static_cast<SDL_Surface*>(source)); };
    if (!keepSource || !SDL_SetPointerPropertyWithCleanup(properties, upscaleSourceProperty, picture, destroySource,
                                                          nullptr)) {
        // (A failed set has already run the clean-up on the picture.)
        if (!keepSource) SDL_DestroySurface(picture);
    }
    return upscaled;
}

SDL_Surface* sourceOfUpscaled(SDL_Surface* upscaled)
{
    if (!isUpscaledPicture(upscaled)) return nullptr;
    return static_cast<SDL_Surface*>(
        SDL_GetPointerProperty(SDL_GetSurfaceProperties(upscaled), upscaleSourceProperty, nullptr));
}

bool isUpscaledPicture(SDL_Surface* picture)
{
    if (!picture) return false;
    const SDL_PropertiesID properties = SDL_GetSurfaceProperties(picture);
    return properties && SDL_GetBooleanProperty(properties, upscaledProperty, false);
}
