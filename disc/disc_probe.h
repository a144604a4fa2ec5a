#pragma once
// Telling which kind of disc a path holds without waiting for a drive: the
// frame loop starts a detection, looks at it once per frame and finishes
// loading the item when the answer is in.

#include "disc/bounded_probe.h"
#include "disc/disc_detect.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class DiscProbe {
public:
    using Clock = std::chrono::steady_clock;

    // Starts detecting `path`, dropping the detection before. Folders and
    // plain names are answered at once, on the calling thread; a drive or
    // an image is asked on a worker, which has `deadline` from `now` to
    // answer.
    void start(const std::filesystem::path& path, std::chrono::milliseconds deadline = kDiscProbeDeadline,
               Clock::time_point now = Clock::now());
    // The same with a probe of the caller's, run on a worker under `key`
    // (the device or image it asks).
    void startWith(const std::filesystem::path& path, const std::string& key, std::function<DiscKind()> probe,
                   std::chrono::milliseconds deadline, Clock::time_point now = Clock::now());

    // Without waiting: the answer once there is one (the worker's; None when
    // `now` has reached the deadline first or no worker could start), else
    // empty. Empty too when nothing is being detected.
    std::optional<DiscKind> poll(Clock::time_point now = Clock::now());

    // Forgets the detection: a worker still running goes on alone and its
    // answer is not taken.
    void drop();

    // A detection was started and not dropped (answered or not).
    bool active() const { return active_; }
    // Started and not answered yet, as of the last poll.
    bool pending() const { return active_ && !answer_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    ProbeHandle handle_;
    std::optional<DiscKind> answer_;
    Clock::time_point deadline_{};
    bool active_ = false;
};
