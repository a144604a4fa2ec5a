#include "common/background_task.h"

#include "common/thread_name.h"

#include <SDL3/SDL_thread.h>

#include <system_error>

bool BackgroundTask::start(std::function<void()> work, std::function<void()> whenFinished)
{
    wait();
    done_.store(false, std::memory_order_relaxed);
    try {
        thread_ = std::thread([this, work = std::move(work), whenFinished = std::move(whenFinished)] {
            nameThisThread("BackgroundTask");
            try {
                work();
            } catch (...) {
                // The work's results stay as they were, which its owner reads as a failure.
            }
            // A thread SDL did not start frees SDL's per-thread data (an
            // error text the work left) itself.
            SDL_CleanupTLS();
            done_.store(true, std::memory_order_release);
            if (whenFinished) whenFinished();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void BackgroundTask::wait()
{
    if (thread_.joinable()) thread_.join();
}
