#pragma once
// One ONNX depth model opened with ONNX Runtime: turns a picture into a
// DepthMap at the model's resolution.
//
// Threads: load, estimate and unload belong to the one worker that uses the
// instance (unload may also run on the main thread once that worker has been
// joined). cancel may run on any thread while estimate runs; it reads the
// session under cancelMutex, which load and unload take only to swap the
// pointer, so it meets either no session or a complete one.

#include "depth/depth_map.h"
#include "depth/provider_names.h"

#include <SDL3/SDL_surface.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

struct DepthEstimatorOptions {
    std::filesystem::path modelPath;
    int backend = 0;            // InferenceBackend; 0 = the configured default
    int32_t inputSize = 504;    // side of the square model input, in pixels
    uint32_t intraOpThreads = 0;  // 0 keeps the runtime's default
    bool allowSpinning = true;  // false stops the thread pools busy-waiting
};

struct DepthSession;

class DepthEstimator {
public:
    DepthEstimator() = default;
    ~DepthEstimator();
    DepthEstimator(const DepthEstimator&) = delete;
    DepthEstimator& operator=(const DepthEstimator&) = delete;

    // Creates the session (after unloading any earlier one). Clears `error`
    // first; on false it holds one sentence and nothing is loaded. A session
    // that fails on a GPU provider is retried once on the CPU provider; only
    // when that succeeds does the process switch to the CPU for good (a model
    // that fails on both leaves the engine as it was).
    bool load(const DepthEstimatorOptions& options, std::string& error);
    // Runs the model on the picture, which is only read. On failure the map
    // is empty and `error` holds one sentence; the session stays usable.
    DepthMap estimate(SDL_Surface* image, std::string& error);
    // Asks a running estimate to stop as soon as possible. True when the
    // request was handed to the runtime; false without a session or when the
    // runtime refused it.
    bool cancel();
    // Releases the session; safe when nothing is loaded.
    void unload();
    // "CPU", "CUDA" or "ROCm" while loaded, "Unavailable" otherwise.
    const std::string& providerName() const;
    bool isLoaded() const;

private:
    // Publishes (or clears) the session; returns the one it replaced.
    DepthSession* swapSession(DepthSession* next);

    std::atomic<DepthSession*> session{nullptr};  // owned
    std::atomic<const std::string*> provider{&unavailableProviderName()};
    std::mutex cancelMutex;  // held while cancel uses the session
};
