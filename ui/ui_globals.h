#pragma once
// The application's file-level state that the interface reads and writes:
// the controls, the options menu and its callbacks, the video bar, the info
// and help lines. The variables are defined in app/app_state.cpp (the media
// sort order in app/media_list.cpp, the running video depth quality in
// app/video_depth.cpp) and belong to the main thread. What the depth code
// shares is in depth/depth_globals.h; the application's own is in
// app/app_state.h.

#include "depth/depth_globals.h"

#include <SDL3/SDL_surface.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Start-up.
extern bool applyingStoredSettings;
extern bool lenticularProbePending;
extern int aiEngineIndex;
extern bool aiEngineReady;
extern std::string aiEngineStatus;
extern bool hideGettingStarted;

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
extern bool isFullscreen;
extern bool windowMaximized;
extern int renderMode;
extern int lastThreeDMode;
extern int modeBefore2DView;
extern int forcedStereoFormat;
extern bool liveSourceActive;
extern bool videoOpen;

// Frame loop.
extern bool panDragActive;
extern double lastMouseMotionTime;
extern bool controlHovered;
extern double slideshowDelay;
extern bool infoMessageVisible;
extern double infoMessageTime;
extern float infoFade;
extern float infoFadeTarget;
extern bool statusMessageVisible;
extern double statusMessageTime;
extern bool conversionRequested;
extern bool videoDepthRestartPending;

// Event dispatch.
extern bool leftButtonHeld;
extern bool seekDragActive;
extern bool seekDragWasPlaying;

// What is loaded.
struct VideoFrame;
extern std::shared_ptr<VideoFrame> displayedVideoFrame;
extern bool liveIsBrowser;
extern int liveStereoFormat;
extern bool firstFramePresented;
extern bool depthMapsShown;
// A video opened over the last one's depth view keeps it (depthKeptOnReopen)
// and waits for the depth map of this frame generation; 0 when none is awaited.
extern bool depthKeptOnReopen;
extern uint64_t awaitedDepthGeneration;
// The cover of an audio-only item: its copy for the 3D switch (owned).
extern SDL_Surface* audioCoverCopy;
// The "Depth Conversion" quality the running video depth processor was
// started with; -1 when none.
extern int runningVideoDepthQuality;

// Media list: 0 name ascending, 1 name descending, 2 oldest first, 3 newest first.
extern int mediaSortMode;

// ---- Settings kept in the settings file ----
extern bool tooltipsShown;             // "Display Info"
extern double videoVolume;             // playback volume 0..1
// Set when the user picks an AI engine after start-up; cleared by each
// successful save, which then writes that engine over one another run stored.
extern bool aiEngineExplicitlyChanged;
// The index a deferred option ("Depth Conversion", "Upscale Resolution",
// "Sort Order") had before its first change while the options menu is open.
extern std::unordered_map<std::string, int> deferredOptionStart;

// ---- Values the options-menu callbacks set (ui/menu_callbacks.cpp) ----
// "Export Format": the export's 3D format id (1 anaglyph, 2 colour plus
// depth, 3 SBS full, 5 SBS half, 6 free view, 7 free view LRL, 8 light-field
// quilt) and the suffix of the exported file's name ("anaglyph", "rgbd",
// "sbs", "sbs_half_width", "free_view", "free_view_lrl", "qs").
extern int exportFormatId;
extern std::string exportSuffixName;
// "Save Format": 0 JPG, 1 JXL, 2 AVIF.
extern int exportSaveFormat;
// File name of the photo depth model now loaded; empty when none is.
extern std::string loadedDepthModelName;
// "Swap Eyes": 0 left / right, 1 right / left (the renderer's swapEyes flag).
extern int swapEyesMode;
// The last "AI Engine" choice that was accepted or restored; a refused
// choice puts the menu back to it.
extern int chosenAiEngine;
