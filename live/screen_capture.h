#pragma once
// The live source that hosts the browser extension's video stream. Not built
// yet: it never runs and never has a frame.

#include <memory>
#include <string>

struct VideoFrame;

class ScreenCapture {
public:
    bool startBrowser(const std::string& sessionDirectory, std::string& error, bool mono);
    void stop() {}
    bool isRunning() const { return false; }
    std::shared_ptr<VideoFrame> takeFrame() { return {}; }
};

extern ScreenCapture screenCapture;
