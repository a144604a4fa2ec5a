#pragma once
// Where each text of the options menu goes in its text atlas: rows from the
// top-left corner with a 2-pixel border and 2-pixel gaps, the atlas growing
// by doubling its width or height when a text does not fit. Pure: the
// pixels are the caller's (ui/options_menu.cpp).

#include <array>
#include <string>
#include <unordered_map>

// x, y of a text's top-left corner in the atlas and its width, height.
using MenuAtlasRect = std::array<float, 4>;

inline constexpr float menuAtlasStartSize = 1024;

struct MenuAtlasPacking {
    float width = menuAtlasStartSize;
    float height = menuAtlasStartSize;
    float cursorX = 2;
    float cursorY = 2;
    float rowHeight = 0;  // the tallest text of the current row
    std::unordered_map<std::string, MenuAtlasRect> rects;
};

// Where a text of w x h goes next and how large the atlas must be for it.
struct MenuAtlasPlace {
    float x = 0, y = 0;
    float width = 0, height = 0;  // the atlas size with the text in it
    bool newRow = false;          // the text starts a new row
};

// The place of the next text. The width grows first (doubling until it holds
// the text and a 2-pixel border each side), then a text that does not fit in
// the rest of the row starts the next one, then the height grows (doubling
// until the text and a 2-pixel border below it fit).
MenuAtlasPlace planMenuAtlasText(const MenuAtlasPacking& packing, float w, float h);
// Takes a planned place: the atlas size, the row and the cursor move on, and
// the text's rectangle replaces any earlier one of the same text.
void commitMenuAtlasText(MenuAtlasPacking& packing, const std::string& text, const MenuAtlasPlace& place, float w,
                         float h);
// Back to an empty 1024 x 1024 atlas with the cursor at (2, 2).
void resetMenuAtlasPacking(MenuAtlasPacking& packing);
