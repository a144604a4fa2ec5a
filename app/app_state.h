#pragma once
// File-level state of the application core. All of it belongs to the main
// thread unless a comment says otherwise; it is defined in app_state.cpp in
// one translation unit, so its construction order is the order written there.
// What the interface and the depth code read and write of it is declared with
// them (ui/ui_globals.h, depth/depth_globals.h, included here); this header
// keeps the application's own.

#include "app/frame_delay_buffer.h"
#include "common/media_item.h"
#include "ui/ui_globals.h"

#include <SDL3/SDL_surface.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

// Paths.
extern std::filesystem::path installRoot;
extern std::filesystem::path homePath;
extern std::string settingsPath;

// Start-up.
extern std::string startupMediaPath;
extern bool iconPulseDone;
extern uint64_t lenticularProbeStartMs;
// Marks the main window as driving a lenticular display in fullscreen. No
// display path sets it yet; while it is clear the disc draw stall records
// give "lenticular=0".
extern bool lenticularWindow;
extern SDL_Surface* windowIcon;
extern std::atomic<bool> layoutRequested;

// Browser photos: how many this run has imported (never reset), which
// numbers their folders "WebPhoto-N" in the runtime folder.
extern uint64_t browserPhotoCount;

// Media list.
extern const std::vector<std::string> imageExtensions;

// Display and 3D.
extern double stereoStrength;
extern double depthRange;
extern double parallaxPosition;
extern double parallaxOffset;

// Frame loop.
extern double frameTimes[16];
extern int frameTimeIndex;
extern double lastFrameTime;
extern double contentFade;
extern double contentFadeTarget;
extern double transitionProgress;
extern double zoomLevel;
extern double zoomTarget;
extern bool quitRequested;
extern std::vector<std::function<void()>> deferredTasks;
extern double lastItemChangeTime;
extern bool stepRequested;
extern int pickedIndex;
extern bool restore3DAfterStep;
extern double stepPreviewTime;
// The shown picture's file (its loadPath) while its super-resolved copy is
// still to be made on the pre-load thread and shown; empty when none is.
extern std::string awaitedEnlargementPath;
extern bool keepRenderSettings;
// Set at start-up when the program starts with a video or a disc, until the
// first layout: that of the video's first frame shows it at once, without
// the fade-in of a new item (nothing was shown before it to fade from).
extern bool launchVideoAwaited;
extern double iconPulseStart;
// Wheel amount collected by the event dispatch since the frame last took its
// whole notches; a touchpad's fractions add up here until they make a notch.
extern double zoomNotches;
extern float panDragDelta[2];
extern double controlsHideDelay;
extern bool mouseOutsideWindow;
extern double lastSlideshowStep;
extern double longMessageTime;
extern double messageTimeout;
extern bool persistentMessageVisible;
extern std::string persistentMessage;
extern std::atomic<bool> uiBusy;
extern std::string folderDialogResult;  // guarded by folderDialogMutex
extern int batchFolderMode;
extern std::filesystem::path batchSourceFolder;
extern std::vector<std::filesystem::path> batchFiles;
extern uint64_t batchIndex;
extern bool batchListReady;
extern bool batchCollecting;
// The batch's depth job generation, the pictures its saves have written so
// far, and whether its conversion was stopped or overtaken before it ended.
extern uint64_t batchGeneration;
extern uint64_t batchExportedCount;
extern bool batchCancelled;
extern bool fullscreenHintPending;

// The live source's frames on their way to the screen, waiting for their
// depth maps while the video depth processor runs.
extern FrameDelayBuffer liveFrameDelay;

// Selection hand-off from the event dispatch and the dialog threads.
extern std::vector<std::string> pendingSelection;  // guarded by selectionMutex

// Navigation.
extern int navigationDirection;
extern int nextRandomPick;
extern int stepConversionCount;

// Event dispatch.
extern bool guidePausedPlayback;
extern bool engineHintShown;
extern bool stepKeyLatch;
extern bool pressConsumed;
extern double lastLeftReleaseTime;
extern bool pointerMoved;
extern double seekDragStartTime;
extern int motionSkipCount;
// The display the main window was last seen on (window display events).
extern uint32_t mainWindowDisplay;
extern float windowPixelSizeApp[2];

// What is loaded.
extern bool viewKeptOnReopen;
extern uint64_t lastDepthMapGeneration;
extern uint64_t videoGeneration;
extern std::filesystem::path openDiscPath;
extern int chosenDiscTitle;
extern bool titleListRequested;
extern bool titleMenuOpenedThisFrame;
// The cover of an audio-only item (audioCoverCopy) goes with the level
// meter's 40 values (levelTargets, render/level_meter.h).

// The state kept when the disc title list is opened over a playing title.
struct MovieResume {
    std::filesystem::path discPath;
    int title = -1;
    double position = 0;
    bool playing = false;
    bool stereo = false;
    bool valid = false;
};
extern MovieResume movieResume;

extern std::mt19937 randomEngine;
extern std::uniform_int_distribution<int> coinFlip;
extern std::uniform_int_distribution<int> randomIndex;

// Locks of the hand-offs; the frame loop never holds two at once.
#include <mutex>
extern std::mutex selectionMutex;
extern std::mutex folderDialogMutex;

// Paths of the install layout and the data folder, from the executable's
// base path and HOME.
std::filesystem::path dataFolderFor(const std::filesystem::path& home);
// True when the path names a video or audio file (played by the player).
bool isVideoOrAudioFile(const std::string& path);

// ---- Settings kept in the settings file (settings_file.cpp) ----
extern bool pulseIconAnimation;              // the controls' one-time attention pulse
extern std::string runtimeDirectorySetting;  // empty: "Runtimes" in the data folder
// The three 3D-panel slider positions ("Separation", "Depth", "Parallax") are
// the knob offsets of controls 24, 25 and 26 in controlList.
