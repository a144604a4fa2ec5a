#pragma once
// Screen capture's speed for the live benchmark: a 1920x1080 30 fps stream
// through a private PipeWire daemon and the stand-in portal (the capture
// tests' own), taken by ScreenCapture for ten seconds.

struct CaptureSpeed {
    double fps = -1;        // new pictures taken per second
    double latencyMs = -1;  // median from a picture's making to takeFrame
};

// Fills `figures`; false (with the reason on stderr) when the services or
// the capture did not start. Points XDG_RUNTIME_DIR at the private PipeWire
// daemon's folder, so it runs after anything that needs the session's.
bool measureCaptureSpeed(CaptureSpeed& figures);
