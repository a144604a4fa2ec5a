#pragma once
// The super-resolution model opened with ONNX Runtime: turns a small picture
// into a larger one before depth conversion.
//
// Threads: no lock of its own; the caller serialises load, upscale and
// unload. providerName and isLoaded may be read from any thread.

#include "depth/provider_names.h"

#include <SDL3/SDL_surface.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

struct SuperResolutionOptions {
    std::filesystem::path modelPath;
    int backend = 0;              // InferenceBackend; 0 = the configured default
    uint32_t intraOpThreads = 0;  // 0 keeps the runtime's default
};

struct SuperResolutionSession;

class SuperResolution {
public:
    SuperResolution() = default;
    ~SuperResolution();
    SuperResolution(const SuperResolution&) = delete;
    SuperResolution& operator=(const SuperResolution&) = delete;

    // Creates the session (after unloading any earlier one). Clears `error`
    // first; on false it holds one sentence. A session that fails on a GPU
    // provider is retried once on the CPU provider, and the process switches
    // to the CPU for good only when that succeeds.
    bool load(const SuperResolutionOptions& options, std::string& error);
    // A new ABGR8888 surface owned by the caller, or null with one sentence in
    // `error`. The picture is only read and stays the caller's.
    SDL_Surface* upscale(SDL_Surface* image, std::string& error);
    // Releases the session; safe when nothing is loaded.
    void unload();
    // "CPU", "CUDA" or "ROCm" while loaded, "Unavailable" otherwise.
    const std::string& providerName() const;
    bool isLoaded() const;

private:
    std::atomic<SuperResolutionSession*> session{nullptr};  // owned
    std::atomic<const std::string*> provider{&unavailableProviderName()};
};
