#pragma once
// The audio level bars as drawn: they rise fast toward their targets and fall slowly.

#include <array>

inline constexpr int levelBarCount = 40;
using LevelBars = std::array<float, levelBarCount>;

extern LevelBars levelValues;   // as drawn
extern LevelBars levelTargets;  // wanted, from the player's meter

// Moves every bar toward its target for a frame of `dt` seconds; all bars
// drop to 0 while the audio screen is not shown.
void advanceLevelBars(LevelBars& values, const LevelBars& targets, double dt, bool shown);
