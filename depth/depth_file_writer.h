#pragma once
// Writes colour-plus-depth pictures to their files after they have been
// handed to the main thread, on a thread of its own ("DepthImageWrite"), so
// that a converted photo is on screen before its file exists and the next
// conversion need not wait for the encoder.
//
// A file is written under a temporary name beside it (partialDepthImagePath)
// and renamed once complete, so its own name never holds part of a picture;
// a write that is cancelled or fails leaves neither name behind.
//
// Threads: any thread queues and cancels; the writer thread encodes and
// calls `finished`. The mutex guards the queue, the stop flag and the
// cancel count; a write's pictures are only read.

#include <SDL3/SDL_surface.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The temporary name of a file being written: ".<name>.partial" beside it.
std::filesystem::path partialDepthImagePath(const std::filesystem::path& path);

// Writes `picture` to `path` through its temporary name and a rename: QOI when
// `lossless`, else JPEG (writeDepthImage). `cancelled`, asked once the
// picture is encoded, stops the rename. True only when the file is complete
// under its name; false with the reason in `error`, and then no file of
// either name is left by this call.
bool writeDepthImageInPlace(SDL_Surface* picture, const std::filesystem::path& path, bool lossless,
                            const std::function<bool()>& cancelled, std::string& error);

struct DepthFileWrite {
    std::shared_ptr<SDL_Surface> picture;
    std::filesystem::path path;
    bool lossless = true;
    int index = -1;
    uint64_t generation = 0;
    std::filesystem::path source;  // the file the conversion was made from
};

class DepthFileWriter {
public:
    // Called on the writer thread after each write that was not cancelled:
    // `written` false with the reason in `error` when it failed.
    using Finished = std::function<void(DepthFileWrite&& write, bool written, const std::string& error)>;

    explicit DepthFileWriter(Finished finished);
    ~DepthFileWriter();
    DepthFileWriter(const DepthFileWriter&) = delete;
    DepthFileWriter& operator=(const DepthFileWriter&) = delete;

    // Queues a write (the thread is started on the first). False when the
    // thread cannot be started; the write is then dropped.
    bool queue(DepthFileWrite write);
    // Drops the queued writes and abandons the one under way (its file is not
    // put in place), then returns once the writer is idle.
    void cancelAll();
    // Returns once every queued write is done.
    void finish();
    // cancelAll, then ends the thread.
    void stop();

private:
    void run();

    Finished finished_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<DepthFileWrite> queue_;
    bool writing_ = false;   // a write is under way
    bool stopping_ = false;  // the thread is to end
    uint64_t cancels_ = 0;   // advanced by every cancelAll; a write started before one is abandoned
    std::thread thread_;
};
