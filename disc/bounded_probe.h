#pragma once
// Running a probe of a drive or an image with a deadline, so that a drive
// that does not answer holds its caller (the main thread) for a bounded time.

#include "disc/disc_detect.h"

#include <chrono>
#include <functional>
#include <string>

// Runs `probe` on a thread of its own and waits at most `deadline` for its
// answer; None when it has not answered by then. A probe still running goes
// on alone until it returns, and a call with the same `key` (the device or
// image probed) meanwhile waits for that probe instead of starting another,
// so a drive that never answers costs one thread, not one per call. None
// too when no thread can be started.
DiscKind probeWithin(const std::string& key, std::chrono::milliseconds deadline, std::function<DiscKind()> probe);
