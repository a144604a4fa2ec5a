#pragma once
// The capture thread: pulls pictures from an appsink and publishes each one
// as a VideoFrame until it is asked to stop.

#include "common/video_frame.h"

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CapturePuller {
public:
    using Publish = std::function<void(std::shared_ptr<VideoFrame>)>;

    ~CapturePuller();

    // Launches the thread on sink (an appsink that outlives the thread);
    // publish runs on that thread with every complete frame.
    void start(GstElement* sink, Publish publish);
    // The thread ends within one pull (100 ms) once it sees the request;
    // setting the pipeline to GST_STATE_NULL ends a pending pull at once.
    void requestStop();
    void join();

    // Pulls that brought no sample, and frames published, since start.
    uint64_t emptyPulls() const { return emptyPulls_.load(); }
    uint64_t frames() const { return frames_.load(); }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
    std::thread thread_;
    GstElement* sink_ = nullptr;
    Publish publish_;
    std::atomic<uint64_t> emptyPulls_{0};
    std::atomic<uint64_t> frames_{0};
};
