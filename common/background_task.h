#pragma once
// One piece of CPU work run on a thread of its own, which its owner looks at
// without waiting (once per frame, say) and collects once it has finished.
//
// Threads: start, finished, wait and the destructor belong to the owning
// thread; the work runs on the task's thread and reports its end through an
// atomic flag. Whatever the work writes is the owner's to read once
// finished() is true.

#include <atomic>
#include <functional>
#include <thread>

class BackgroundTask {
public:
    BackgroundTask() = default;
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;
    ~BackgroundTask() { wait(); }

    // Runs `work` on a new thread (a task still under way is waited for
    // first); an exception ends the work and is dropped. `whenFinished`, when
    // given, runs on that thread once finished() has become true (to wake the
    // owner, say). False when no thread could be had: neither has then run.
    bool start(std::function<void()> work, std::function<void()> whenFinished = {});
    // True once the work has returned, and when none was started.
    bool finished() const { return !thread_.joinable() || done_.load(std::memory_order_acquire); }
    // Waits for the work to return.
    void wait();

private:
    std::thread thread_;
    std::atomic<bool> done_{false};
};
