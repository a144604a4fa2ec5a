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
    // Asks the worker to end and waits for it, at most a bounded time: a
    // pipeline slow to tear down finishes on the worker, which then ends by
    // itself.
    void stop();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread worker_;
};
