#pragma once
// The live source that shows the user's screen: a monitor or a window picked
// in the desktop portal's sharing dialog, read from PipeWire through
// GStreamer. Only its newest picture is kept; the application takes it once
// per frame. The same object instead hosts the browser extension's video
// stream (BrowserStream), so the application drives both through one set of
// calls.

#include "live/screen_cast_portal.h"

#include <memory>
#include <string>

class BrowserSessionFolder;
struct SDL_Window;
struct VideoFrame;

class ScreenCapture {
public:
    ScreenCapture();
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // Stops whatever ran, opens a portal session on behalf of window (its
    // exported Wayland handle, if it has one, parents the dialog), plays the
    // stream and launches the capture thread. Blocks while the portal's
    // dialog is open (bounded, see PortalWaits). On false error holds one
    // sentence and nothing is left open.
    bool start(SDL_Window* window, std::string& error);
    // The same with the dialog's parent ("wayland:<handle>" or empty) and the
    // waits given.
    bool startWithParent(const std::string& parentWindow, const PortalWaits& waits, std::string& error);

    // Stops whatever ran and hosts a new BrowserStream started on the
    // session folder the bridge checked; the stream stays hosted (not
    // running) when its start fails, with the reason in error.
    bool startBrowser(std::shared_ptr<const BrowserSessionFolder> folder, std::string& error, bool mono);
    // The same for a caller without a bridge: the folder is opened and
    // checked by its path here, once, and then used as above.
    bool startBrowser(const std::string& sessionDirectory, std::string& error, bool mono);

    // Ends the capture and releases everything; harmless when idle.
    void stop();
    bool isRunning() const;
    // The newest frame not yet taken, or empty; each frame is handed out once.
    std::shared_ptr<VideoFrame> takeFrame();
    // Frames the capture thread made since the last start.
    uint64_t framesCaptured() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

extern ScreenCapture screenCapture;
