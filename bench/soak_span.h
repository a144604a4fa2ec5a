#pragma once
// One measured span of a running program, seen from outside: its resident
// memory (VmRSS) at the start and the end of the span and the highest read
// between, and the CPU its whole process used (utime + stime of every
// thread) over the span's wall time, in cores. What keeps the program in
// its state (pointer moves, wheel notches) is done between the reads.

#include "outside_view.h"

#include "e2e/process_memory.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace soak {

using Clock = std::chrono::steady_clock;

struct SpanFigures {
    bool measured = false;
    double rssStartMb = -1, rssEndMb = -1, rssPeakMb = -1;
    double seconds = 0;  // the span's wall time
    double cores = -1;
    bool stoppedAtCap = false;  // the memory reached the cap before the span's end
    bool programEnded = false;  // the program was gone before the span's end

    double growthMbPerMinute() const
    {
        return measured && seconds > 0 ? (rssEndMb - rssStartMb) * 60 / seconds : -1;
    }
};

// What keeps the program in its state: called with a running step count,
// every `period`; none when `act` is empty.
struct Activity {
    std::function<void(int step)> act;
    std::chrono::milliseconds period{50};
};

// Measures `span` of the process. The memory is read every quarter of a
// second; the span ends early once it reaches `capMb`, so that a program
// that leaks fast never takes the machine's memory.
inline SpanFigures measureSpan(pid_t pid, std::chrono::milliseconds span, double capMb, const Activity& activity)
{
    using namespace std::chrono_literals;
    SpanFigures f;
    const Clock::time_point start = Clock::now();
    const double cpuStart = outside::cpuSeconds(pid);
    f.rssStartMb = f.rssPeakMb = e2e::residentMb(pid);
    if (cpuStart < 0 || f.rssStartMb < 0) {
        f.programEnded = true;
        return f;
    }
    const Clock::time_point end = start + span;
    Clock::time_point nextRead = start + 250ms, nextAct = start;
    int step = 0;
    double rss = f.rssStartMb;
    while (Clock::now() < end) {
        if (activity.act && Clock::now() >= nextAct) {
            activity.act(step++);
            nextAct += activity.period;
        }
        if (Clock::now() >= nextRead) {
            rss = e2e::residentMb(pid);
            if (rss < 0) {
                f.programEnded = true;
                return f;
            }
            f.rssPeakMb = std::max(f.rssPeakMb, rss);
            if (rss >= capMb) {
                f.stoppedAtCap = true;
                break;
            }
            nextRead += 250ms;
        }
        const Clock::time_point wake = activity.act ? std::min(nextRead, nextAct) : nextRead;
        std::this_thread::sleep_until(std::min(wake, end));
    }
    const double cpuEnd = outside::cpuSeconds(pid);
    const double rssEnd = e2e::residentMb(pid);
    const Clock::time_point stop = Clock::now();
    if (cpuEnd < 0 || rssEnd < 0) {
        f.programEnded = true;
        return f;
    }
    f.rssEndMb = rssEnd;
    f.rssPeakMb = std::max(f.rssPeakMb, rssEnd);
    f.seconds = std::chrono::duration<double>(stop - start).count();
    f.cores = f.seconds > 0 ? (cpuEnd - cpuStart) / f.seconds : -1;
    f.measured = true;
    return f;
}

}  // namespace soak
