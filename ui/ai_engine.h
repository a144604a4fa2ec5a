#pragma once
// The AI engine choice and the GPU packs dialog: the "AI Engine" and "GPU
// Support" entries of the options menu, the "Installed Runtime Packs" value,
// and the start of a GPU pack installation on the "RuntimePackInstall"
// thread (packInstallJob).
//
// A choice takes effect at the next start: the inference runtime is loaded
// once per process. Everything but RuntimePackInstall runs on the main thread.

#include <SDL3/SDL_thread.h>

#include <functional>

// Sets "Installed Runtime Packs" from the packs present and the unavailable
// and restart-required flags of the "AI Engine" entry; the menu is laid out
// again (when the main window exists) only when the restart-required flag
// changes.
void updateAiEngineOptions();

// Applies an "AI Engine" choice, clamped to 0..2. While the settings are
// restored it only records the choice. A running installation refuses it
// with a box. CPU, or a GPU engine whose pack is installed, is accepted,
// logged and saved; a GPU engine without its pack puts the menu back to the
// engine in force and offers to download the pack, whose installation then
// chooses the engine once it has succeeded.
void chooseAiEngine(int choice);

// The "GPU Support" entry: item 1 opens the data folder, any other item shows
// the "AI Engine" box with a choice of engines. While an installation runs it
// shows its progress with the offer to cancel it instead. No item stays chosen.
void showGpuPacksDialog(int item);

// The "RuntimePackInstall" thread: installs the pack of data's job
// (a PackInstallJob) and sets its `done` last. No exception leaves it.
int RuntimePackInstall(void* data);

// How the installation thread is started: SDL_CreateThread, unless a test
// puts a starter of its own in place (null puts SDL's back). A null thread
// counts as one that could not be created.
using PackInstallThreadStarter = std::function<SDL_Thread*(SDL_ThreadFunction body, const char* name, void* data)>;
void setPackInstallThreadStarter(PackInstallThreadStarter starter);
