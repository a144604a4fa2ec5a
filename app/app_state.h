#pragma once
// File-level state of the application core. All of it belongs to the main
// thread unless a comment says otherwise; it is defined in app_state.cpp in
// one translation unit, so its construction order is the order written there.

#include "common/media_item.h"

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
extern std::filesystem::path dataFolder;
extern std::string settingsPath;

// Start-up.
extern std::string startupMediaPath;
extern bool iconPulseDone;
extern bool applyingStoredSettings;
extern bool lenticularProbePending;
extern uint64_t lenticularProbeStartMs;
extern int aiEngineIndex;
extern bool aiEngineReady;
extern std::string aiEngineStatus;
extern SDL_Surface* windowIcon;
extern std::atomic<bool> layoutRequested;
extern bool hideGettingStarted;

// Media list.
extern std::vector<MediaItem> mediaList;
extern int currentIndex;
extern const std::vector<std::string> imageExtensions;

// Options menu: entries in menu order, chosen item and item under the
// pointer per title, and the action of each title.
struct OptionEntry;
extern std::vector<OptionEntry> optionEntries;
extern std::unordered_map<std::string, int> optionSelection;
extern std::unordered_map<std::string, int> optionHover;
extern std::unordered_map<std::string, std::function<void(int)>> menuCallback;
// The output mode of each "3D Mode" item, in menu order.
inline constexpr int displayModeTable[11] = {4, 5, 7, 8, 6, 11, 12, 13, 9, 15, 1};

// Display and 3D.
extern bool stereoEnabled;
extern bool isFullscreen;
extern bool windowMaximized;
extern int renderMode;
extern int selectedDisplayMode;
extern int lastThreeDMode;
extern int modeBefore2DView;
extern int forcedStereoFormat;
extern double stereoStrength;
extern double depthRange;
extern double parallaxPosition;
extern double parallaxOffset;
extern bool liveSourceActive;
extern bool videoOpen;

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
extern int pendingJumpIndex;
extern bool pendingJump;
extern bool itemChangePending;
extern bool step2DPreview;
extern bool restore3DAfterStep;
extern double stepPreviewTime;
extern bool depthConversionBusy;
extern bool preconvertPending;
extern int preconvertIndex;
// The shown picture's file (its loadPath) while its super-resolved copy is
// still to be made on the pre-load thread and shown; empty when none is.
extern std::string awaitedEnlargementPath;
extern bool applyFormatRequested;
extern bool keepRenderSettings;
extern double iconPulseStart;
// Wheel amount collected by the event dispatch since the frame last took its
// whole notches; a touchpad's fractions add up here until they make a notch.
extern double zoomNotches;
extern bool panDragActive;
extern float panDragDelta[2];
extern double lastMouseMotionTime;
extern double controlsHideDelay;
extern bool controlHovered;
extern bool mouseOutsideWindow;
extern bool slideshowRunning;
extern double slideshowDelay;
extern double lastSlideshowStep;
extern bool infoMessageVisible;
extern double infoMessageTime;
extern float infoFade;
extern float infoFadeTarget;
extern bool statusMessageVisible;
extern double statusMessageTime;
extern double longMessageTime;
extern double messageTimeout;
extern bool persistentMessageVisible;
extern std::string persistentMessage;
extern std::atomic<bool> uiBusy;
extern bool conversionRequested;
extern bool videoDepthRestartPending;
extern bool coverConversionRequested;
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

// Selection hand-off from the event dispatch and the dialog threads.
extern std::vector<std::string> pendingSelection;  // guarded by selectionMutex

// Navigation.
extern int navigationDirection;
extern int nextRandomPick;
extern int stepConversionCount;
extern std::atomic<bool> prefetchRunning;

// Event dispatch.
extern bool guidePausedPlayback;
extern bool engineHintShown;
extern bool stepKeyLatch;
extern bool leftButtonHeld;
extern bool pressConsumed;
extern double lastLeftReleaseTime;
extern bool pointerMoved;
extern bool seekDragActive;
extern bool seekDragWasPlaying;
extern double seekDragStartTime;
extern int motionSkipCount;
// The display the main window was last seen on (window display events).
extern uint32_t mainWindowDisplay;
extern float windowPixelSizeApp[2];

// What is loaded.
struct VideoFrame;
extern std::shared_ptr<VideoFrame> displayedVideoFrame;
extern bool liveIsBrowser;
extern int liveStereoFormat;
extern bool firstFramePresented;
extern bool depthMapsShown;
extern bool viewKeptOnReopen;
extern bool depthKeptOnReopen;
extern uint64_t awaitedDepthGeneration;
extern uint64_t lastDepthMapGeneration;
extern uint64_t videoGeneration;
extern std::filesystem::path openDiscPath;
extern int chosenDiscTitle;
extern bool titleListRequested;
extern bool titleMenuOpenedThisFrame;
// The cover of an audio-only item: its copy for the 3D switch (owned) and the
// level meter's 40 values (levelTargets, render/level_meter.h).
extern SDL_Surface* audioCoverCopy;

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
bool isImageFile(const std::string& path);

// ---- Settings kept in the settings file (settings_file.cpp) ----
extern bool tooltipsShown;             // "Display Info"
extern bool pulseIconAnimation;        // the controls' one-time attention pulse
extern bool losslessDepthmaps;         // colour-plus-depth images as QOI instead of JPEG
extern double videoVolume;             // playback volume 0..1
extern std::string modelDirectorySetting;    // empty: the default model folder
extern std::string runtimeDirectorySetting;  // empty: "Runtimes" in the data folder
// Set when the user picks an AI engine after start-up; cleared by each
// successful save, which then writes that engine over one another run stored.
extern bool aiEngineExplicitlyChanged;
// The index a deferred option ("Depth Conversion", "Upscale Resolution",
// "Sort Order") had before its first change while the options menu is open.
extern std::unordered_map<std::string, int> deferredOptionStart;
// The three 3D-panel slider positions ("Separation", "Depth", "Parallax") are
// the knob offsets of controls 24, 25 and 26 in controlList.
// The "Upscale Resolution" choice as its long-side text: "1920", "2560", "3840".
extern std::string upscaleResolutionText;

// ---- Values the options-menu callbacks set (ui/menu_callbacks.cpp) ----
// "Export Format": the export's 3D format id (1 anaglyph, 2 colour plus
// depth, 3 SBS full, 5 SBS half, 6 free view, 7 free view LRL, 8 light-field
// quilt) and the suffix of the exported file's name ("anaglyph", "rgbd",
// "sbs", "sbs_half_width", "free_view", "free_view_lrl", "qs").
extern int exportFormatId;
extern std::string exportSuffixName;
// "Save Format": 0 JPG, 1 JXL, 2 AVIF.
extern int exportSaveFormat;
// "Depth Conversion": 0 Performance, 1 Balanced, 2 Quality; the depth code
// picks its model files by it.
extern int depthQuality;
// File name of the photo depth model now loaded; empty when none is.
extern std::string loadedDepthModelName;
// "Swap Eyes": 0 left / right, 1 right / left (the renderer's swapEyes flag).
extern int swapEyesMode;
// The last "AI Engine" choice that was accepted or restored; a refused
// choice puts the menu back to it.
extern int chosenAiEngine;
