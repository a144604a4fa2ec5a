/*
 * Finds a chapter by scanning the starts from the last one back, and derives both chapter steps
 * from that index.
 */
#include "player/chapter_rules.h"

int chapterAtTime(const std::vector<double>& starts, double t, double tolerance)
{
    for (int i = static_cast<int>(starts.size()) - 1; i >= 0; --i) {
        if (starts[i] - tolerance <= t) return i;
    }
    return 0;
}

std::optional<int> nextChapterIndex(const std::vector<double>& starts, double position, double tolerance)
{
    const int next = chapterAtTime(starts, position, tolerance) + 1;
    // An empty list ends here as well, since next is then 1.
    if (next >= static_cast<int>(starts.size())) return std::nullopt;
    return next;
}

std::optional<int> previousChapterIndex(const std::vector<double>& starts, double position, double tolerance)
{
    if (starts.empty()) return std::nullopt;
    const int current = chapterAtTime(starts, position, tolerance);
    // With starts 0, 100 and 200, position 102 gives chapter 0 and 104 gives chapter 1.
    if (current == 0 || position > starts[current] + chapterRestartSeconds) return current;
    return current - 1;
}
