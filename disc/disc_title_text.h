#pragma once
// The texts of the title browser: a title's line and summary, the hovered
// title's description, the status line, and the cut of a line that is too
// wide for its place.

#include "disc/disc_title_rows.h"

#include <functional>
#include <string>

// "1:05 / 3 Chapters", or with hours "2:00:00 / 1 Chapter".
std::string discTitleSummary(const DiscTitleInfo& row);

// The cell's title line: the disc's own name for the title with its number,
// else the row's name; " / Blu-ray 3D" for a 3D title.
std::string discTitleLine(const DiscTitleInfo& row);

// The summary with the audio tracks, their languages, a commentary and a
// name of the title's own (not one the scan made up).
std::string discTitleDescription(const DiscTitleInfo& row);

// "9 titles   /   Page 1 of 2", or the line shown once a title is chosen.
std::string discPageStatus(int rowCount, int page, int pageCount, bool chosen);

// The text as it fits in `limit` pixels as `measure` measures it: the whole
// text when it fits, else the longest prefix ending on a whole UTF-8
// character that fits with "..." after it ("..." alone when none does). The
// text is first capped to what `limit` pixels can hold (a character is at
// least a pixel wide and at most four bytes long),
// and the cut is found by bisection, so a long name costs a few
// measurements. A name of stray continuation bytes is cut only at its start.
std::string fitDiscPageText(const std::string& text, int limit, const std::function<int(const std::string&)>& measure);
