#pragma once
// The main thread's video depth state: the maps taken from the video depth
// processor and not yet used, the map shown with the video, and the live
// source's colour delay that lets the picture wait for its depth.
// startVideoDepth and pollVideoDepth (declared in depth/depth_services.h)
// work on it; stopVideoDepth and resetVideoDepthQueues clear it.

#include "depth/video_depth_buffer.h"

#include <cstdint>

extern VideoDepthBuffer videoDepthBuffer;
extern VideoDepthHistory videoDepthHistory;
// The generation of the map in videoDepthBuffer.current; 0 when none.
extern uint64_t videoDepthToken;
extern LiveDepthDelay liveDepthDelay;
// The "Depth Conversion" quality the running processor was started with; -1 when none.
extern int videoDepthQuality;

// Empties the history and the buffer (its maps, size, times and fade).
void clearVideoDepthMaps();
