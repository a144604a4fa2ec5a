#pragma once
// The neighbour pre-load: the picture the user will most likely see next is
// decoded on the "LoadImageThread" thread while the current one is shown, and
// prepared there as it is shown (super-resolved when small, upscaled).
//
// One pre-load thread exists at a time. The main thread never waits for its
// preparation step (the super-resolution model may be downloading or running):
// a pre-load ended during that step is let go, runs on by itself and its
// picture is dropped; no other pre-load starts until it has ended.

#include "render/image_loader.h"

#include <functional>
#include <string>

// The job of the pre-load thread; read by the main thread, written by it only
// through the calls below.
extern ImageLoadJob prefetchJob;
// True when no pre-load thread exists (one that was let go and has ended is
// joined first), so that a new one may start.
bool prefetchAvailable();
// Starts the thread on the picture at `path` for media item `index`, with the
// optional step that prepares it on the thread; false when another pre-load
// thread still exists or the thread could not be created.
bool startPrefetchThread(const std::string& path, int index, std::function<SDL_Surface*(SDL_Surface*)> prepare);
// True when the pre-load thread has produced its picture (or its failure).
bool prefetchFinished();
// Ends the pre-load and either gives its picture to its media item (adopt) or
// discards it; clears the pre-load state in both cases. Waits for the decode,
// never for the preparation step (see above).
void finishImagePrefetch(bool adopt);
// At shut-down: ends the pre-load and waits for a thread that was let go,
// cancelling the super-resolution model's download for it.
void stopImagePrefetch();
