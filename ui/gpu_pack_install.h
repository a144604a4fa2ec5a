#pragma once
// The GPU runtime pack installation job: downloads, checks and unpacks a GPU
// build of the inference runtime on the "RuntimePackInstall" thread. The
// installer itself is not built yet; its thread is never started.

#include <SDL3/SDL_thread.h>

#include <atomic>
#include <cstdint>
#include <string>

struct PackInstallJob {
    SDL_Thread* thread = nullptr;
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    std::atomic<bool> success{false};
    int engine = 0;
    std::string error;
    std::atomic<int> stage{0};  // 0 checking the checksum, 1 downloading, 2 installing
    std::atomic<uint64_t> downloaded{0};
    std::atomic<uint64_t> total{0};
};

extern PackInstallJob packInstallJob;
