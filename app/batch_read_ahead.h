#pragma once
// The batch export's read-ahead: while the save worker encodes one file's
// export, the colour-plus-depth picture of the next file is decoded on a
// thread of its own, so that the next batch step finds it ready instead of
// decoding it on the main thread. The batch step looks at it once per frame
// (ready) and takes the picture only once the decode has ended, so that no
// frame waits for it.

#include "common/background_task.h"

#include <SDL3/SDL_surface.h>

#include <filesystem>

class BatchReadAhead {
public:
    BatchReadAhead() = default;
    BatchReadAhead(const BatchReadAhead&) = delete;
    BatchReadAhead& operator=(const BatchReadAhead&) = delete;
    ~BatchReadAhead() { clear(); }

    // Starts decoding `picture` (a previous read-ahead is dropped first).
    // False when no thread could be had; nothing is then read ahead.
    bool start(const std::filesystem::path& picture);
    // The file being read ahead or read; empty when none is.
    const std::filesystem::path& file() const { return path_; }
    // True once the decode has ended (and when nothing is read ahead).
    bool ready() const { return task_.finished(); }
    // The decoded picture of `picture` when that is what was read ahead
    // (waiting for the decode to end), else null; the caller owns it. Any
    // other read-ahead is dropped.
    SDL_Surface* take(const std::filesystem::path& picture);
    // Waits for a decode under way and drops what it made.
    void clear();

private:
    BackgroundTask task_;
    std::filesystem::path path_;
    SDL_Surface* picture_ = nullptr;  // written by the task, read once it has finished
};

// The one read-ahead of the batch export.
extern BatchReadAhead batchReadAhead;
