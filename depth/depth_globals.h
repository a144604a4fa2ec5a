#pragma once
// The application's file-level state that the photo depth job, the picture
// pre-load and the model folders read and write, and the media list's test of
// what a path names. The variables are defined with the rest of the
// application's state in app/app_state.cpp and belong to the main thread
// unless a comment says otherwise; the interface's share is in
// ui/ui_globals.h, the application's own in app/app_state.h.

#include "common/media_item.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

// The data folder: ".Stelvano" in the home folder; "Models" in it is the
// default model folder.
extern std::filesystem::path dataFolder;

// Media list.
extern std::vector<MediaItem> mediaList;
extern int currentIndex;
// Whether a path names a picture the image loader reads, or an audio file,
// by its extension: defined with the media list (app/media_list.cpp).
bool isImageFile(const std::string& path);
bool isAudioFile(const std::string& path);

// Display and 3D.
extern bool stereoEnabled;
extern int selectedDisplayMode;

// Frame loop: the step to a pre-loaded neighbour, the conversion of the shown
// picture and of a neighbour in the background.
extern int pendingJumpIndex;
extern bool pendingJump;
extern bool itemChangePending;
extern bool step2DPreview;
extern bool depthConversionBusy;
extern bool preconvertPending;
extern int preconvertIndex;
extern bool applyFormatRequested;
extern bool slideshowRunning;
extern bool coverConversionRequested;

// Navigation: the neighbour pre-load runs.
extern std::atomic<bool> prefetchRunning;

// ---- Settings kept in the settings file ----
extern bool losslessDepthmaps;               // colour-plus-depth images as QOI instead of JPEG
extern std::string modelDirectorySetting;    // empty: the default model folder
// The "Upscale Resolution" choice as its long-side text: "1920", "2560", "3840".
extern std::string upscaleResolutionText;

// ---- Values the options-menu callbacks set ----
// "Depth Conversion": 0 Performance, 1 Balanced, 2 Quality; the depth code
// picks its model files by it.
extern int depthQuality;
