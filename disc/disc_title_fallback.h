#pragma once
// The order in which a disc reader tries its titles when it opens the disc:
// the title it takes for the main one first, then the others longest first,
// so that one title that cannot be read (a missing or empty clip or VOB)
// leaves the disc playable with its next best title.

#include <vector>

// Rows of a title table in the order to try them: `preferred` first (when it
// is a row), then every other row by `durations` (seconds) longest first,
// rows of the same length in table order.
std::vector<int> discTitleTryOrder(int preferred, const std::vector<double>& durations);
