/*
 * Runs one thread that pulls samples from an appsink, turns each into a VideoFrame and hands the
 * complete ones to the publish callback. The stop flag is guarded by the mutex and checked before
 * every pull, while the two counters are atomics that other threads can read without it.
 */
#include "live/capture_puller.h"

#include "common/thread_name.h"
#include "live/capture_frame.h"

#include <gst/app/gstappsink.h>

#include <chrono>

CapturePuller::~CapturePuller()
{
    requestStop();
    join();
}

void CapturePuller::start(GstElement* sink, Publish publish)
{
    // Assigning to a std::thread that is still joinable terminates the program, so the old thread
    // ends first. The sink, callback and counters are then replaced with no thread using them.
    requestStop();
    join();
    sink_ = sink;
    publish_ = std::move(publish);
    emptyPulls_ = 0;
    frames_ = 0;
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
    }
    thread_ = std::thread([this] {
        nameThisThread("CapturePuller");
        run();
    });
}

void CapturePuller::requestStop()
{
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

void CapturePuller::join()
{
    if (thread_.joinable()) {
        thread_.join();
    }
}

void CapturePuller::run()
{
    constexpr auto PullWait = std::chrono::milliseconds(100);
    auto* sink = GST_APP_SINK(sink_);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopRequested_) {
                return;
            }
        }
        // The bounded wait brings the loop back to the stop check even when no picture arrives.
        GstSample* sample = gst_app_sink_try_pull_sample(
            sink, static_cast<GstClockTime>(std::chrono::duration_cast<std::chrono::nanoseconds>(PullWait).count()));
        if (!sample) {
            ++emptyPulls_;
            // Once the stream has ended every pull answers at once; wait
            // instead of asking again and again until stop.
            if (gst_app_sink_is_eos(sink)) {
                std::unique_lock lock(mutex_);
                // The predicate is tested before sleeping, so a stop requested since the check
                // above is not missed.
                wake_.wait_for(lock, PullWait, [this] { return stopRequested_; });
            }
            continue;
        }
        // The timestamp is steady clock time in seconds, taken after the pull, not the buffer's
        // own time.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const double seconds = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) / 1e9;
        auto frame = captureFrameFromSample(sample, seconds);
        gst_sample_unref(sample);
        if (frame) {
            ++frames_;
            publish_(std::move(frame));
        }
    }
}
