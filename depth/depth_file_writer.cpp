/*
 * Queued pictures pass to one thread, started on demand, which takes them in order, encodes each
 * without holding the mutex and hands it with its outcome to the callback. One condition variable
 * announces new work, a stop and the end of a write. Cancelling goes by a count: a write notes it
 * at its start and is abandoned once it has moved on. After stop, the next queue call starts a new
 * thread.
 */
#include "depth/depth_file_writer.h"

#include "common/thread_name.h"
#include "depth/depth_images.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_thread.h>

#include <system_error>

namespace fs = std::filesystem;

fs::path partialDepthImagePath(const fs::path& path)
{
    // The same folder keeps the rename within one directory: photo.qoi is written as
    // .photo.qoi.partial.
    return path.parent_path() / ("." + path.filename().string() + ".partial");
}

bool writeDepthImageInPlace(SDL_Surface* picture, const fs::path& path, bool lossless,
                            const std::function<bool()>& cancelled, std::string& error)
{
    if (!picture || path.empty()) {
        error = "there is no picture or no file name";
        return false;
    }
    // A hidden name of its own, which no reader looking for the file takes for it.
    const fs::path partial = partialDepthImagePath(path);
    std::error_code ec;
    if (!writeDepthImage(picture, partial, lossless)) {
        error = SDL_GetError();
        if (error.empty()) error = "the picture could not be encoded";
        fs::remove(partial, ec);
        return false;
    }
    // An empty function means the write can't be cancelled.
    if (cancelled && cancelled()) {
        error = "the write was cancelled";
        fs::remove(partial, ec);
        return false;
    }
    fs::rename(partial, path, ec);
    if (ec) {
        error = ec.message();
        std::error_code ignored;
        fs::remove(partial, ignored);
        return false;
    }
    return true;
}

DepthFileWriter::DepthFileWriter(Finished finished) : finished_(std::move(finished)) {}

DepthFileWriter::~DepthFileWriter()
{
    stop();
}

bool DepthFileWriter::queue(DepthFileWrite write)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Joinable until stop has joined it, so one thread serves all writes in between. A new thread
    // waits for the mutex held here and then finds the write queued.
    if (!thread_.joinable()) {
        stopping_ = false;
        try {
            thread_ = std::thread([this] {
                nameThisThread("DepthWriter");
                run();
            });
        } catch (const std::system_error&) {
            return false;
        }
    }
    queue_.push_back(std::move(write));
    changed_.notify_all();
    return true;
}

void DepthFileWriter::cancelAll()
{
    std::deque<DepthFileWrite> dropped;
    std::unique_lock<std::mutex> lock(mutex_);
    dropped.swap(queue_);
    ++cancels_;
    // The flag stays set while the callback runs, so a callback that called cancelAll, finish or
    // stop would wait for itself.
    changed_.wait(lock, [this] { return !writing_; });
    lock.unlock();
    // The pictures go outside the lock (freeing a large one takes a while).
}

void DepthFileWriter::finish()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue isn't enough, as a write leaves it before it is encoded.
    changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

void DepthFileWriter::stop()
{
    cancelAll();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so the writer can't miss it between testing its condition and going
        // to sleep.
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DepthFileWriter::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) break;
        DepthFileWrite write = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        // Read under the same lock that took the write off the queue: a cancelAll either still
        // finds it queued or moves the count past this value, for example from 4 to 5.
        const uint64_t cancelsAtStart = cancels_;
        lock.unlock();

        std::string error;
        const auto cancelled = [this, cancelsAtStart] {
            std::lock_guard<std::mutex> guard(mutex_);
            return cancels_ != cancelsAtStart;
        };
        bool written = false;
        try {
            written = writeDepthImageInPlace(write.picture.get(), write.path, write.lossless, cancelled, error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // A cancel that came during the write abandons it: nobody waits for
        // its result any more.
        if (!cancelled()) {
            try {
                finished_(std::move(write), written, error);
            } catch (...) {
                // The report is lost; the writer goes on.
            }
        }
        // Lets go of a picture the callback didn't take while the mutex is free, and before anyone
        // waiting is told that the writer is idle.
        write = DepthFileWrite{};

        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
    lock.unlock();
    SDL_CleanupTLS();  // SDL's per-thread data (its error text) of this thread
}
