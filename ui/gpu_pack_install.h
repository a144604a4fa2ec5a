#pragma once
// The one GPU runtime pack installation: the record the "RuntimePackInstall"
// thread works on and the main thread follows once per frame.
//
// Threads: the main thread writes every field before it creates the thread
// (thread creation publishes them). The worker then writes `progress`
// (atomics), `success` and `error`, and `done` last. The main thread reads
// `progress` at any time, and `success` and `error` only after it has seen
// `done` and waited for the thread. `cancel` is written by the main thread
// and read by the worker. No mutex is involved.

#include "depth/runtime_pack_install.h"

#include <SDL3/SDL_thread.h>

#include <atomic>
#include <filesystem>
#include <string>

struct PackInstallJob {
    RuntimePackDownloader::Progress progress;  // stage, downloaded bytes, total bytes
    std::atomic<bool> cancel{false};           // set to ask the installer to stop
    std::atomic<bool> done{false};             // set by the thread as its last write
    SDL_Thread* thread = nullptr;              // the running thread; null while no installation runs
    std::filesystem::path directory;           // GPU runtime folder to install into
    int engine = 0;                            // "AI Engine" index the pack is for, 1 or 2
    bool success = false;                      // result of installPack
    std::string error;                         // sentence of a failed installation
};

extern PackInstallJob packInstallJob;
