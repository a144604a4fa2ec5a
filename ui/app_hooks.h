#pragma once
// What the interface asks of the application: the operations on the settings
// file, the media list and what is loaded, which belong to the application.
// Each hook is defined by the application (app/layer_hooks.cpp) and set there
// to the application's function of the same name, so every program and test
// that links the library behaves alike without any set-up. All run on the
// main thread.

#include <functional>
#include <string>
#include <vector>

// Writes every persisted setting to the settings file (saveSettings).
extern std::function<void()> saveSettingsHook;
// Whether the shown item is the disc or file open in the title menu or the
// player (isCurrentItemOpen).
extern std::function<bool()> isCurrentItemOpenHook;
// Shows the current media item anew; 0 when shown or loading started, else
// the load's failure (loadCurrentItem).
extern std::function<int()> loadCurrentItemHook;
// Asks the player for a seek to the time in seconds (a quick scrub with
// scrub), first putting the video depth state back as a seek needs it
// (seekVideo).
extern std::function<void(bool scrub, double seconds)> seekVideoHook;
// Starts the video's pacing and depth maps afresh from the player's frame
// generation: holdAudio holds the sound until new frames come, and
// dropDepthTexture also drops the depth texture of a running processor
// (resetVideoDepthQueues).
extern std::function<void(bool holdAudio, bool dropDepthTexture)> resetVideoDepthQueuesHook;
// Stops the video depth processor and forgets its maps; leave3D turns 3D off,
// dropDepthTexture shows the source's own format again (stopVideoDepth).
extern std::function<void(bool leave3D, bool dropDepthTexture)> stopVideoDepthHook;
// Rebuilds the media list from a selection: one file brings its folder, the
// first path becomes current (scanMediaFolder).
extern std::function<void(const std::vector<std::string>& selection)> scanMediaFolderHook;
