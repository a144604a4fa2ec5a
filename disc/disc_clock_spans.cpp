/*
 * Lays clips end to end as byte ranges, then finds the range holding a position by linear scan.
 */
#include "disc/disc_clock_spans.h"

#include <cstddef>

int discClockSpanAt(const std::vector<DiscClockSpan>& spans, int64_t bytePosition)
{
    if (bytePosition < 0) return -1;
    // A clip of zero packets leaves an empty range, which no position matches.
    for (std::size_t i = 0; i < spans.size(); ++i)
        if (bytePosition >= spans[i].byteStart && bytePosition < spans[i].byteEnd) return static_cast<int>(i);
    return -1;
}

std::vector<DiscClockSpan> blurayClockSpans(const std::vector<BlurayClipClock>& clips)
{
    std::vector<DiscClockSpan> spans;
    if (clips.empty()) return spans;
    const auto firstIn = static_cast<int64_t>(clips.front().inTime);
    int64_t at = 0;
    for (const BlurayClipClock& clip : clips) {
        DiscClockSpan span;
        span.byteStart = at;
        span.byteEnd = at + static_cast<int64_t>(clip.packetCount) * 192;
        span.titleStart = static_cast<double>(clip.titleStart) / 90000.0;
        // Signed because it can be negative: first in time 900, this clip's title start 100 and in
        // time 2000 give -1000.
        span.tickOffset = static_cast<int64_t>(clip.titleStart) + firstIn - static_cast<int64_t>(clip.inTime);
        at = span.byteEnd;
        spans.push_back(span);
    }
    return spans;
}
