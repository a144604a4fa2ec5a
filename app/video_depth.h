#pragma once
// The main thread's video depth state: the maps taken from the video depth
// processor and not yet used and the map shown with the video. Each live map
// taken raises the delay of the live frames (liveFrameDelay, app_state.h) so
// that the picture waits for its depth.
// startVideoDepth and pollVideoDepth (declared in depth/depth_services.h)
// work on it; stopVideoDepth and resetVideoDepthQueues clear it.

#include "depth/video_depth_buffer.h"

#include <cstdint>

extern VideoDepthBuffer videoDepthBuffer;
extern VideoDepthHistory videoDepthHistory;
// The generation of the map in videoDepthBuffer.current; 0 when none.
extern uint64_t videoDepthToken;
// The quality the running processor was started with is defined here too
// (runningVideoDepthQuality, ui/ui_globals.h).

// Empties the history and the buffer (its maps, size, times and fade).
void clearVideoDepthMaps();

// The developer records of video depth (with STELVANO_PLAYBACK_RECORDS=1):
// "video_depth_map" for each new map uploaded, with its frame time,
// generation, size and lowest, highest and mean level; and, written here
// when the media closes, "video_depth_stats" with the maps taken from the
// processor, the maps shown, the uploads of the buffer (maps, fade steps
// and warps, each refined on the GPU), and the median and worst age of the map shown
// with a frame (the frame's time minus the time of the frame the map was
// made from; a map carried on by the warp keeps its own time).
void writeVideoDepthStats();
