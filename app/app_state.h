#pragma once
// File-level state of the application core. All of it belongs to the main
// thread unless a comment says otherwise; it is defined in app_state.cpp in
// one translation unit, so its construction order is the order written there.

#include "app/media_item.h"

#include <SDL3/SDL_surface.h>

#include <atomic>
#include <filesystem>
#include <functional>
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

extern std::mt19937 randomEngine;
extern std::uniform_int_distribution<int> coinFlip;
extern std::uniform_int_distribution<int> randomIndex;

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
// Knob offsets of the three 3D-panel sliders: signed distance of the knob
// from the middle of its track, in UI units (-length/2 .. +length/2).
extern float strengthKnobOffset;  // "Separation", control 24
extern float depthKnobOffset;     // "Depth", control 25
extern float parallaxKnobOffset;  // "Parallax", control 26
