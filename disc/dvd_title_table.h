#pragma once
// The pure rules of a DVD's title table and time positioning, over the IFO
// structures libdvdread fills: one title's row, the default title, and the
// block a seek by time lands on.

#include "disc/disc_clock_spans.h"
#include "disc/dvd_reader.h"

#include <cstdint>
#include <vector>

// The row of title search pointer entry `entry` (1-based `titleNumber`)
// from its title set's IFO with the part-of-title and programme chain tables
// read. A title whose first part's programme chain cannot be found keeps
// duration 0 and no chapter rows. A title may play several chains (one per
// chapter, say): it lasts as long as all the chains its parts name, each
// once, and each chapter comes from its own part's chain.
DvdTitle dvdTitleRow(const title_info_t& entry, int titleNumber, const ifo_handle_t& vts);

// The longest title; one within a second of the longest so far wins with
// more chapters. 0 for an empty table.
int dvdDefaultTitle(const std::vector<DvdTitle>& titles);

// The blocks of the title set's VOBs that the title's programme chains
// cover, from their lowest cell start to just past their highest cell end
// (a title set holds its titles one after the other). False when the first
// part's chain is missing or a chain has no cells.
bool dvdTitleBlocks(const ifo_handle_t& vts, int vtsTitle, uint32_t& first, uint32_t& end);

// The title's cells in playing order (chain by chain) as spans of its byte
// stream (which starts at block `firstBlock` of the title set's VOBs), each
// starting at the summed playback time of the cells before it. The cells of an angle
// block after its first angle take the time of the block's first cell and
// add none. Empty when the chain is missing or a cell lies before
// `firstBlock`.
std::vector<DiscClockSpan> dvdCellSpans(const ifo_handle_t& vts, int vtsTitle, uint32_t firstBlock);

struct DvdTimeLanding {
    uint32_t sector = 0;  // block in the title set's VOBs
    double reached = 0;   // title time of that block, seconds
};

// Where a seek to `seconds` lands in title `vtsTitle` of the title set: in
// the chain that plays then, the time map entry (of that chain's own map) at
// or before it, or without a usable map the start of the cell that holds
// it. False when the title's chain is missing, `duration` is not above 0 or
// `seconds` is not finite.
bool dvdLandingForTime(const ifo_handle_t& vts, int vtsTitle, double duration, double seconds,
                       DvdTimeLanding& landing);
