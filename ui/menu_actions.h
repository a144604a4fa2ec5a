#pragma once
// Running the options menu's actions: one title's callback, and those of the
// deferred options once the menu has closed. Main thread.

#include <string>

// Runs the menu callback of the title with the index, when it has one.
void callMenuCallback(const std::string& title, int index);

// Runs the callbacks of "Depth Conversion", "Upscale Resolution" and
// "Sort Order" whose index differs from the one recorded in
// deferredOptionStart when the menu opened; nothing while the options menu is
// open. Empties deferredOptionStart. When that leaves a video depth restart
// or a cover conversion pending, sets conversionRequested for the frame loop.
void applyDeferredOptions();
