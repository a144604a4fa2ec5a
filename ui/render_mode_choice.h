#pragma once
// Which render mode a source format gets from the selected display mode.

struct RenderModeChoice {
    int renderMode = 0;
    bool turn3DOff = false;       // 3D output is switched off
    bool reopenNativeOutput = false;
};

struct RenderModeInput {
    int displayMode = 1;
    int sourceFormat = 0;
    bool stereoEnabled = false;
    bool fullscreen = false;
    bool nativeOutputHeld = false;
    bool liveActive = false;
    bool playerShowsVideo = false;  // a video (not audio only) is open
};

RenderModeChoice chooseRenderMode(const RenderModeInput& in);
