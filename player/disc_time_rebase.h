#pragma once
// The arithmetic of disc timestamp rebasing. After a seek a DVD cell or a
// Blu-ray clip may restart its timestamps near 0: the first timed packet of
// the main stream is compared with the title time the seek landed on, and a
// difference of more than 5 s becomes an adjustment added to every later
// packet. A DVD title also crosses from cell to cell while it plays, and a
// cell of another VOB may restart its timestamps: the first timed packet of
// the new cell, of any stream (a VOB's streams share one clock), is compared
// with the cell's start in the title, and a difference of more than 1 s
// becomes the adjustment of the cell.

#include <cstdint>

constexpr double discRebaseThreshold = 5.0;
// A cell's start in the title is known to a frame, not to a time map entry.
constexpr double discCellRebaseThreshold = 1.0;

struct DiscRebase {
    double seekTime = 0;   // title time the last seek (or the cell entered) landed on
    bool pending = false;  // the first timed main-stream packet is still to come
    double adjust = 0;     // seconds added to packet times
    double threshold = discRebaseThreshold;  // a larger difference is a restarted clock
    bool anyStream = false;  // the first timed packet of any stream decides (a cell start)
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

// A seek landed on title time `reached`: the main stream's next timed packet
// decides the adjustment.
void armDiscSeekRebase(DiscRebase& state, double reached);

// The DVD cells the packets come from. Packets leave the demuxer a little
// out of byte order (sound is interleaved ahead of and behind the pictures),
// so a few packets of the cell before still come after the first of the next.
struct DiscCells {
    int current = -1;           // the cell of the latest packets; -1 after an open or a seek
    int previous = -1;          // the cell before it
    double previousAdjust = 0;  // the adjustment of the cell before, for its late packets
};

enum class CellStep {
    Same,      // the packet belongs with the current cell's adjustment
    Entered,   // the packet is the first of a later cell: its rebase is armed
    Previous,  // a late packet of the cell before: it takes that cell's adjustment
};

// A packet from cell `cell` (-1: outside the title's cells), which starts at
// `cellStart` in the title. A move to a later cell arms that cell's rebase
// (the first timed packet of any stream decides; a seek's own rebase stands
// for the cell it landed in).
CellStep enterDiscCell(DiscRebase& state, DiscCells& cells, int cell, double cellStart);
