#pragma once
// Counting the frames the real program draws, through its "frame_drawn"
// records (STELVANO_FRAME_RECORDS=1), for the tests that a screen where
// nothing changes draws nothing.

#include "colour_checks.h"
#include "program_runner.h"
#include "session_records.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

inline const std::vector<std::string> frameRecords = {"STELVANO_FRAME_RECORDS=1", "STELVANO_PLAYBACK_RECORDS=1"};

inline int framesDrawn(const ProgramRun& run)
{
    return countRecords(run.log(), "frame_drawn");
}

// The frames drawn for no input or window event (the display's own events,
// such as a focus change, are not the test's to rule out).
inline int framesDrawnUnasked(const ProgramRun& run)
{
    return countRecords(run.log(), "frame_drawn events=0");
}

// The frame records after the first `from`, one a line, for a failure's message.
inline std::string frameRecordsFrom(const ProgramRun& run, int from)
{
    std::string text;
    int seen = 0;
    for (const SessionRecord& r : sessionRecords(run.log())) {
        if (r.event() != "frame_drawn" || seen++ < from) continue;
        text += fmt::format("{}ms {}\n", r.ms, r.text);
        if (seen - from > 20) return text + "...\n";
    }
    return text;
}

// Frames drawn while the program is left alone for `span`.
inline int framesDrawnOver(const ProgramRun& run, std::chrono::milliseconds span)
{
    const int before = framesDrawn(run);
    std::this_thread::sleep_for(span);
    return framesDrawn(run) - before;
}

inline int framesDrawnUnaskedOver(const ProgramRun& run, std::chrono::milliseconds span)
{
    const int before = framesDrawnUnasked(run);
    std::this_thread::sleep_for(span);
    return framesDrawnUnasked(run) - before;
}

// Once what the last input started (the controls hiding 3 s after it, a
// fade, the meter falling) is over, the program draws nothing more: it
// first waits, within a bounded time, for a stretch without frames, then
// counts the frames of a further stretch, which must be none.
inline ::testing::AssertionResult drawsNothingOnceSettled(const ProgramRun& run)
{
    const int start = framesDrawn(run);
    std::this_thread::sleep_for(3500ms);
    const bool quiet = waitUntil([&] { return framesDrawnUnaskedOver(run, 1500ms) == 0; }, 20s, 0ms);
    if (!quiet) {
        return ::testing::AssertionFailure() << "the program kept drawing frames:\n" << frameRecordsFrom(run, start);
    }
    const int before = framesDrawn(run);
    const int drawn = framesDrawnUnaskedOver(run, 3000ms);
    if (drawn != 0) {
        return ::testing::AssertionFailure() << drawn << " frames drawn while nothing changed:\n"
                                             << frameRecordsFrom(run, before);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace e2e
