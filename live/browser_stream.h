#pragma once
// The browser extension's tab video, received over WebRTC on loopback and
// decoded from VP8 to I420 VideoFrames. Offer, answer, "state", "heartbeat"
// and "error" are files in the extension's session folder; there is no
// signalling server.
//
// Threads: the main thread calls the public members; one worker thread runs
// the sessions (GStreamer pipeline, negotiation, file exchange) and owns all
// of their state; GStreamer's own threads only run the small callbacks. The
// worker and the main thread share the private State: two atomic flags and
// the newest-frame slot under its mutex.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

class BrowserSessionFolder;
struct VideoFrame;

class BrowserStream {
public:
    BrowserStream();
    ~BrowserStream();
    BrowserStream(const BrowserStream&) = delete;
    BrowserStream& operator=(const BrowserStream&) = delete;

    // Stops a previous worker, checks "offer.sdp" in the session folder and
    // the GStreamer plugins, and starts the worker. The folder is the one the
    // bridge opened and checked; every file of the session is read and
    // written through it, never through its path. On false error holds one
    // sentence. mono: the video is flat, so its frames carry the small RGBA
    // copy for depth inference.
    bool start(std::shared_ptr<const BrowserSessionFolder> folder, std::string& error, bool mono);
    bool isRunning() const;
    // The newest frame not taken yet, or empty.
    std::shared_ptr<VideoFrame> takeFrame();
    // Asks the worker to end and waits for it, at most a short time (the
    // frame loop calls it): a pipeline slow to tear down finishes on the
    // worker, which is then joined later (awaitStoppedBrowserStreams).
    void stop();
    // The same with the longest wait given.
    void stop(std::chrono::milliseconds wait);

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread worker_;
};

// Waits at most `bound` for the workers of stopped streams that were still
// ending when their stop returned, and joins them. True when none is left;
// false means one is still inside GStreamer, and the caller must not tear
// down what it may use (the program then ends without its exit handlers).
bool awaitStoppedBrowserStreams(std::chrono::milliseconds bound);
// How many such workers have not been joined yet.
size_t stoppedBrowserStreamsLeft();
