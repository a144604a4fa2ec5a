#pragma once
// The entries of the options menu: titles, choices and start selections.
// Their titles are also the keys of the settings file.

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

struct OptionEntry {
    std::string title;
    std::vector<std::string> items;
    std::string alternateTitle;  // shown instead of the title while restartRequired is set
    float titlePosition[3] = {0, 0, 0};
    float titleSize[3] = {0, 0, 0};
    std::vector<std::array<float, 6>> itemRects;  // x, y, z, width, height, depth per item
    bool laidOut = false;
    bool lineStyle = false;  // drawn as one text line after the choice entries
    bool readOnly = false;   // shows the chosen item's label and takes no clicks
    bool bold = false;
    bool unavailable = false;
    bool restartRequired = false;
};

inline constexpr const char* versionLineTitle = "Stelvano 3.0.6";
inline constexpr const char* makerLineTitle = "Made by Brevark.";

// The fifteen entries in menu order.
std::vector<OptionEntry> makeOptionEntries();
// The chosen item of each entry before any settings are read.
std::unordered_map<std::string, int> defaultOptionSelection();
// Every title mapped to -1 (no item under the pointer).
std::unordered_map<std::string, int> defaultOptionHover(const std::vector<OptionEntry>& entries);
// The entry with a title, or null.
const OptionEntry* findOptionEntry(const std::vector<OptionEntry>& entries, const std::string& title);
