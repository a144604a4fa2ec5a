#pragma once
// The arithmetic of disc timestamp rebasing. After a seek a DVD cell or a
// Blu-ray clip may restart its timestamps near 0: the first timed packet of
// the main stream is compared with the title time the seek landed on, and a
// difference of more than 5 s becomes an adjustment added to every later
// packet.

#include <cstdint>

constexpr double discRebaseThreshold = 5.0;

struct DiscRebase {
    double seekTime = 0;   // title time the last seek landed on
    bool pending = false;  // the first timed main-stream packet is still to come
    double adjust = 0;     // seconds added to packet times
};

struct RebaseStep {
    bool keep = true;          // false: drop the packet unrouted
    bool adjustSet = false;    // this packet set a new adjustment
};

// One packet: `primary` when it belongs to the main stream, `timed` when it
// has a pts or dts, `t` its time in seconds (pts else dts, minus the stream
// start). With `dropOthersWhilePending` (DVD) the packets of other streams
// are dropped until the rebase is done.
RebaseStep rebaseDiscPacket(DiscRebase& state, bool primary, bool timed, double t, bool dropOthersWhilePending);

// The adjustment in ticks of a time base of tbNum/tbDen seconds.
int64_t adjustTicks(double adjustSeconds, int tbNum, int tbDen);
