#pragma once
// The pieces of a disc title's byte stream whose timestamps run on clocks of
// their own: a DVD title's cells (dvdauthor keeps each VOB's timestamps, so
// they restart at every VOB) and a Blu-ray title's play items (each clip
// counts from where its own stream begins). A packet's byte position tells
// which piece it came from, and so how its time maps onto the title's one
// continuous clock.

#include <cstdint>
#include <vector>

struct DiscClockSpan {
    int64_t byteStart = 0;   // title stream bytes [byteStart, byteEnd)
    int64_t byteEnd = 0;
    double titleStart = 0;   // title seconds at the piece's first byte
    int64_t tickOffset = 0;  // 90 kHz ticks added to the piece's timestamps (Blu-ray)
};

// The row whose bytes hold `bytePosition`; -1 when none does.
int discClockSpanAt(const std::vector<DiscClockSpan>& spans, int64_t bytePosition);

// One play item of a Blu-ray title as libbluray describes its clip (all
// times 90 kHz).
struct BlurayClipClock {
    uint64_t packetCount = 0;  // 192-byte source packets the title plays of the clip
    uint64_t titleStart = 0;   // the title time the play item starts at
    uint64_t inTime = 0;       // the clip time the play item starts at
};

// The spans of a title's play items, end to end in the title stream. A
// clip's timestamps move by its title start plus the first item's in time
// minus its own in time: every item lands on the first item's clock, which
// is the clock the title's stream starts on.
std::vector<DiscClockSpan> blurayClockSpans(const std::vector<BlurayClipClock>& clips);
