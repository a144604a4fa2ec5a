#pragma once
// The scheduling priority of the video depth worker. Depth for a playing
// video is work in the background of the playback: the decoder, the main
// thread and the GPU driver's threads must get the cores when they need them,
// and the model takes what they leave. The worker lowers its own priority
// before it loads the model, so the model's thread pool, created from it,
// starts at the same priority.

#include <string>

// The niceness the worker runs at (0 is the default, 19 the lowest).
inline constexpr int videoDepthNiceness = 10;

// Lowers the calling thread's priority to `niceness` (Linux keeps one per
// thread; threads it creates afterwards inherit it). Lowering never needs a
// privilege; false with the system's reason when it failed.
bool lowerThreadPriority(int niceness, std::string& error);
