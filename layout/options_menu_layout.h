#pragma once
// The options menu's geometry as pure functions over the texts' measured
// sizes: which texts the atlas holds, where every entry's title and items
// go, how far the menu scrolls, which item the pointer is over and which
// index a click on it chooses. Positions are window pixels with y up from
// the bottom edge; ui/options_menu.cpp applies them to the program's menu.

#include "layout/menu_atlas_packing.h"
#include "layout/option_entries.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// One text of the atlas and whether it is drawn in the bold style.
struct MenuAtlasText {
    std::string text;
    bool bold = false;
};

// Every text the menu can draw, in atlas order: per entry its title, its
// alternate title, its items; for a line entry with items its labels (title
// and alternate title followed by ":"); for a line entry that shows its
// value every value line ("label item", alone and with " (Unavailable)").
std::vector<MenuAtlasText> menuAtlasTexts(const std::vector<OptionEntry>& entries);

// True when a line entry shows a value on its line (read-only, or at most
// one item) rather than a row of selectable items.
bool showsValueOnLine(const OptionEntry& entry);
// A line entry's label: the alternate title while a restart is required
// (when it has one), else the title; ":" after it when the entry has items.
std::string lineLabel(const OptionEntry& entry);
// The whole text of a line entry: its label, then for an entry that shows its
// value a blank and the item of `chosen` (read-only entries) or item 0 (the
// others) when that index names an item, then " (Unavailable)" when flagged.
std::string lineText(const OptionEntry& entry, int chosen);

struct MenuLayoutInput {
    float windowWidth = 0;
    float windowHeight = 0;
    float uiScale = 1;     // u
    float stretch = 1;     // s: 2 in SBS Full fullscreen, else 1
    int sizeClass = 1;
    float scrollRequest = 0;  // the scroll asked for so far
};

struct MenuLayoutResult {
    float topMargin = 0;
    float maxScroll = 0;
    float scroll = 0;  // the request clamped to 0 .. maxScroll
};

// Places every entry (title position and size, one rectangle per item or one
// for a whole line, the laid-out flag) from the texts' sizes in the atlas;
// a text missing from `rects` counts as 0 x 0.
MenuLayoutResult layoutMenuEntries(std::vector<OptionEntry>& entries,
                                   const std::unordered_map<std::string, MenuAtlasRect>& rects,
                                   const MenuLayoutInput& input);

// The scroll state: what was asked for, what is applied, and the limit.
struct MenuScrollState {
    float request = 0;
    float scroll = 0;
    float maxScroll = 0;
};
// Adds delta to the request, clamped to 0 .. maxScroll, and moves the
// applied scroll by the change actually made.
MenuScrollState scrolledMenu(MenuScrollState state, float delta);

struct MenuHoverInput {
    float pointerX = 0;
    float pointerY = 0;  // from the top edge, as pointer positions are
    float windowHeight = 0;
    float stretch = 1;
    float scroll = 0;
    bool controlHovered = false;
};
// The item under the pointer for every entry (-1 for none): items of
// laid-out, selectable entries count within 12 pixels left and right (times
// the stretch for the item's width) and 6 above and below; the later of two
// matching items wins. Nothing is hovered while a control is, or while the
// pointer is above or below the window.
void computeMenuHover(const std::vector<OptionEntry>& entries, std::unordered_map<std::string, int>& hover,
                      const MenuHoverInput& input);

// The index a click on an entry's hovered item chooses, or none when nothing
// is hovered or the index names neither one of the entry's items nor (for an
// entry without items) its whole line.
std::optional<int> clickedOptionIndex(const OptionEntry& entry, int hovered);
