#pragma once
// The real program playing one file or disc in a window of its own with its
// playback records (STELVANO_PLAYBACK_RECORDS=1), for the benchmarks that
// read their figures from those records: the first frame, and the
// "seek_shown" record written once a seek's first frame is drawn (the
// program's own latency from the key to that frame).

#include "e2e/program_runner.h"
#include "e2e/session_records.h"
#include "e2e/x_input.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace e2e {

class RecordedPlayback {
public:
    RecordedPlayback(const fs::path& media, const fs::path& home)
        : media_(media),
          run_(fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano", home, {media.string()},
               {"STELVANO_PLAYBACK_RECORDS=1"}),
          input_(x_.handle())
    {
    }

    // The program started and the display takes synthetic keys.
    bool ready(std::string& error) const
    {
        if (run_.started() && x_.ok() && input_.available()) return true;
        error = "the program did not start, or there is no X display with XTEST";
        return false;
    }

    // Finds the window, titled after the media's file name, and focuses it.
    bool findWindow(std::chrono::seconds timeout, std::string& error)
    {
        window_ = x_.findWindow(media_.filename().string(), timeout);
        if (!window_) {
            error = "no window titled " + media_.filename().string() + "\n" + run_.output() + run_.log();
            return false;
        }
        input_.focus(window_);
        return true;
    }

    // Taps the key and waits up to 20 s for a new "seek_shown" record.
    std::optional<SessionRecord> seek(KeySym key)
    {
        using namespace std::chrono_literals;
        const int before = countRecords(run_.log(), "seek_shown");
        input_.tapKey(key);
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            const std::string log = run_.log();
            if (countRecords(log, "seek_shown") > before) return lastRecord(log, "seek_shown");
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

    // Taps the key on the focused window.
    void tapKey(KeySym key) { input_.tapKey(key); }

    // Closes the window; false when the program has not ended within 60 s.
    bool close()
    {
        x_.requestClose(window_);
        return run_.waitForExit(std::chrono::seconds(60)).has_value();
    }

    // The window's size in pixels (0 x 0 before findWindow).
    std::pair<int, int> windowSize() { return window_ ? x_.size(window_) : std::pair<int, int>{0, 0}; }

    ProgramRun& run() { return run_; }
    const ProgramRun& run() const { return run_; }
    XDisplay& display() { return x_; }
    Window window() const { return window_; }
    const fs::path& media() const { return media_; }

private:
    fs::path media_;
    ProgramRun run_;
    XDisplay x_;
    XInput input_;
    Window window_ = 0;
};

}  // namespace e2e
