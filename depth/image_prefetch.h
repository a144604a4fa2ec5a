#pragma once
// The neighbour pre-load: the picture the user will most likely see next is
// decoded on the "LoadImageThread" thread while the current one is shown.

#include "render/image_loader.h"

extern ImageLoadJob prefetchJob;
// Starts the thread on prefetchJob (already filled); false when it could not
// be created.
bool startPrefetchThread();
// True when the pre-load thread has produced its picture (or its failure).
bool prefetchFinished();
// Waits for the pre-load thread and either gives its picture to its media
// item (adopt) or discards it; clears the pre-load state in both cases.
void finishImagePrefetch(bool adopt);
