#pragma once
// The options menu's text atlas ("Menu Texture"), its layout in window
// pixels, the hover of its items and its scrolling. Main thread only.

#include "ui/menu_atlas_packing.h"

#include <string>
#include <vector>

struct Renderer;
struct OptionEntry;
struct SDL_Surface;
typedef struct TTF_Font TTF_Font;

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
// The atlas image (ABGR8888), null when it could not be made.
SDL_Surface* menuAtlasSurface();
// The rectangle of a text in the atlas (x, y, width, height); a text not in
// it gets a zero rectangle, inserted and returned.
MenuAtlasRect& menuAtlasRect(const std::string& text);
// Empties the atlas: no texts, 1024 x 1024 transparent pixels, cursor (2, 2).
void resetMenuTextAtlas();
// Renders one text (three blanks for an empty one) in white with `font` and
// packs it; failures are logged and leave the text without a rectangle.
void addMenuAtlasText(TTF_Font* font, const std::string& text);
// Packs every text of the entries (menuAtlasTexts), the bold ones in the
// font's style plus bold. No GPU work: this is the part of the atlas build
// that takes time on the CPU, callable on its own to be timed.
void fillMenuTextAtlas(TTF_Font* font, const std::vector<OptionEntry>& entries);
// Fills the atlas with the program's menu texts in menuFont and uploads it
// as "Menu Texture". A rebuild for the same font size and texts takes the
// atlas kept from the last build instead of rendering it again.
void renderMenuTextures(Renderer& renderer);
// Lays out every options entry for the window size, the UI scale and the
// output mode, and clamps the scroll to the new range.
void layoutOptionsMenu(Renderer& renderer);
// Scrolls the menu by delta pixels within 0 .. menuMaxScroll.
void scrollMenu(float delta);
// Recomputes which item of each entry the pointer is over (optionHover)
// while the options menu is open; called by refreshControls.
void updateMenuHover();
