#pragma once
// The batch export's read-ahead: while the save worker encodes one file's
// export, the colour-plus-depth picture of the next file is decoded on a
// thread of its own, so that the next batch step finds it ready instead of
// decoding it on the main thread.

#include <SDL3/SDL_surface.h>

#include <filesystem>
#include <mutex>
#include <thread>

class BatchReadAhead {
public:
    BatchReadAhead() = default;
    BatchReadAhead(const BatchReadAhead&) = delete;
    BatchReadAhead& operator=(const BatchReadAhead&) = delete;
    ~BatchReadAhead() { clear(); }

    // Starts decoding `picture` (a previous read-ahead is dropped first).
    void start(const std::filesystem::path& picture);
    // The decoded picture of `picture` when that is what was read ahead
    // (waiting for the decode to end), else null; the caller owns it. Any
    // other read-ahead is dropped.
    SDL_Surface* take(const std::filesystem::path& picture);
    // Waits for a decode under way and drops what it made.
    void clear();

private:
    std::thread thread_;
    std::filesystem::path path_;
    SDL_Surface* picture_ = nullptr;  // written by the thread, read after the join
};

// The one read-ahead of the batch export.
extern BatchReadAhead batchReadAhead;
