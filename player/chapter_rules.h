#pragma once
// The chapter under a time and the chapter steps, on a list of chapter starts
// in seconds (in rising order).

#include <optional>
#include <vector>

// A time this far before a chapter's start already counts as that chapter;
// an audio CD's tracks start to the sample.
constexpr double chapterTolerance = 0.5;
constexpr double audioCdChapterTolerance = 1.0 / 44100.0;
// The previous-chapter step first goes back to the start of the chapter
// under the clock when the clock is this far past it.
constexpr double chapterRestartSeconds = 3.0;

// The last chapter whose start minus the tolerance is at or before t; 0 when
// none is (or there are no chapters).
int chapterAtTime(const std::vector<double>& starts, double t, double tolerance);
// The chapter after the one at `position`; none at the last one.
std::optional<int> nextChapterIndex(const std::vector<double>& starts, double position, double tolerance);
// The start of the chapter at `position` when it is more than 3 s behind (or
// it is the first chapter), else the chapter before; none without chapters.
std::optional<int> previousChapterIndex(const std::vector<double>& starts, double position, double tolerance);
