/*
 * Packs texts into an atlas in two steps: planning only reads the packing, and committing writes
 * the plan back. A plan must be committed before the next text is planned, or both get the same
 * place.
 */
#include "layout/menu_atlas_packing.h"

namespace {

float doubledUntil(float size, float wanted)
{
    // A zero size (never the case after a reset) would never grow.
    if (size < 1) size = 1;
    while (size < wanted) size *= 2;
    return size;
}

}  // namespace

MenuAtlasPlace planMenuAtlasText(const MenuAtlasPacking& packing, float w, float h)
{
    MenuAtlasPlace place;
    place.width = doubledUntil(packing.width, w + 4);
    place.x = packing.cursorX;
    place.y = packing.cursorY;
    // The width has already grown for the text alone, so with width 1024 and the cursor at 900 a
    // 200-wide text wraps to x = 2.
    if (place.x + w > place.width) {
        place.x = 2;
        place.y = packing.cursorY + packing.rowHeight + 2;
        place.newRow = true;
    }
    place.height = doubledUntil(packing.height, place.y + h + 2);
    return place;
}

void commitMenuAtlasText(MenuAtlasPacking& packing, const std::string& text, const MenuAtlasPlace& place, float w,
                         float h)
{
    packing.width = place.width;
    packing.height = place.height;
    // Cleared before the height test below, or the new row would inherit the old row's height.
    if (place.newRow) packing.rowHeight = 0;
    packing.cursorX = place.x;
    packing.cursorY = place.y;
    if (h > packing.rowHeight) packing.rowHeight = h;
    packing.rects[text] = {place.x, place.y, w, h};
    packing.cursorX = place.x + w + 2;
}

void resetMenuAtlasPacking(MenuAtlasPacking& packing)
{
    packing = MenuAtlasPacking{};
}
