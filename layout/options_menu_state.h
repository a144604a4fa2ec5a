#pragma once
// The options menu's layout state and its text atlas's packing, as the
// drawing of the menu reads them. ui/options_menu.cpp defines them and is the
// only one that writes them. Main thread only.

#include "layout/menu_atlas_packing.h"

// Layout state: the free band above the first entry (min(window height / 2,
// 128)), the applied scroll (added to every entry's y when drawn and hit),
// the scroll asked for with scrollMenu, and the largest scroll the layout
// allows.
extern float menuTopMargin;
extern float menuScroll;
extern float menuScrollRequest;
extern float menuMaxScroll;

// The atlas: where each text lies, the packing cursor and the atlas size.
const MenuAtlasPacking& menuAtlasPacking();
