#pragma once
// Which on-screen controls are shown for a state of the application. The
// state comes in as a plain record, taken once per refresh, so the rules are
// functions of their inputs only.

// What the visibility rules read of the application.
struct ControlStateSnapshot {
    int mediaCount = 0;             // items in the media list
    bool currentValid = false;      // the current index names an item
    int currentFormat = 0;          // the current item's StereoFormat (0 when none)
    bool currentIsImage = false;    // the current item's path is a picture file
    bool liveActive = false;        // a screen capture or browser stream is shown
    bool browserStreamActive = false;
    bool playerActive = false;      // the current item plays through the player
    bool audioOnly = false;         // the player's media has no picture track
    bool videoDepthOn = false;      // depth maps are made for the video or live source
    bool depthProcessorActive = false;
    bool firstFramePresented = false;
    bool loadingShown = false;      // the loading indicator is due
    bool slideshowRunning = false;
    int exportFormat = 1;           // StereoFormat of the "Export Format" choice
    bool videoContentShown = false; // the content on screen is a video frame
    int contentFormat = 0;          // StereoFormat of the content on screen
    bool optionsOpen = false;
    bool titleMenuOpen = false;
    bool titleMenuMultiplePages = false;
    bool modelDownloadBusy = false; // a model download or GPU-pack installation runs
    bool stereoEnabled = false;
    int renderMode = 0;
    int displayMode = 1;
    bool settingsPanelOpen = false;
    bool videoControlsShown = false;
    bool currentItemOpen = false;   // the shown item is the disc or file open in the menu or player
};

// The media list is not empty, or a live source is shown.
bool hasContent(const ControlStateSnapshot& s);
// What is shown carries depth the 3D settings act on: a colour-plus-depth or
// quilt picture, or a video or live source with depth maps.
bool depthContent(const ControlStateSnapshot& s);

// The visibility rule of a control; false for an id without one.
bool controlRule(int id, const ControlStateSnapshot& s);

// The start screen (no media, no live source, the options menu closed) keeps
// Minimize, Close, Open and Disc in view.
bool keptOnStartScreen(int id, const ControlStateSnapshot& s);

// Whether a control stays visible while the pointer is away from its area
// (neither in it nor dragging it): the start-screen controls always, the
// loading indicator always, other buttons by their rule while the auto-hidden
// controls are shown; sliders never.
bool visibleAwayFromPointer(int id, int kind, bool controlsShown, const ControlStateSnapshot& s);
