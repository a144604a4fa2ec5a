#pragma once
// The frame loop's intake of photo conversions. A conversion reports twice:
// its colour-plus-depth picture, which its media item is shown from at once,
// and later the file of that picture, which the item names from then on
// (exports of a batch and later decodes read the file, so the item points at
// it only once it is complete). Main thread only.

#include <cstdint>

struct DepthResult;

// Applies every conversion report that arrived since the last frame.
void servePhotoDepthResults();
// Applies one report, `generation` being the current job generation: a
// picture of that generation becomes its item's (and is shown when the item
// is current); a written file becomes the file of the item that still holds
// its picture, whatever the generation.
void applyPhotoDepthResult(const DepthResult& result, uint64_t generation);
// The conversion of the shown item failed, its error shown already: no step
// waits for the conversion any more, 3D output goes off, and the current
// item is shown as it is under its own name (loaded when the screen still
// shows the item before it). The chosen 3D mode stays for the next time 3D
// is turned on.
void showItemAfterFailedConversion();
