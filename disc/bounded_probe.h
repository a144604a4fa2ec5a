#pragma once
// Running a probe of a drive or an image on a thread of its own, so that a
// drive that does not answer never holds its caller (the main thread) for
// longer than it chooses to wait.

#include "disc/disc_detect.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// The answer of one probe thread, shared by every caller that asked for the
// same key while it ran.
struct ProbeAnswer;
using ProbeHandle = std::shared_ptr<ProbeAnswer>;

// Starts `probe` on a thread of its own and returns at once. A probe of the
// same `key` (the device or image probed) still running is joined instead of
// starting another, so a drive that never answers costs one thread, not one
// per call. Null when no thread can be started. A probe that throws answers
// None.
ProbeHandle startProbe(const std::string& key, std::function<DiscKind()> probe);

// Without waiting: true with the probe's answer in `kind` once it has one.
bool probeFinished(const ProbeHandle& handle, DiscKind& kind);

// startProbe, then waits at most `deadline` for the answer; None when it has
// not answered by then (the probe goes on alone until it returns) or when no
// thread can be started.
DiscKind probeWithin(const std::string& key, std::chrono::milliseconds deadline, std::function<DiscKind()> probe);
