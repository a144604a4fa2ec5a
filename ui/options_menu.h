#pragma once
// The options menu's text atlas ("Menu Texture"), its layout in window
// pixels, the hover of its items and its scrolling. Main thread only.

#include "layout/menu_atlas_packing.h"
#include "layout/options_menu_state.h"

#include <functional>
#include <string>
#include <vector>

struct Renderer;
struct OptionEntry;
struct SDL_Surface;
typedef struct TTF_Font TTF_Font;

// The layout state (menuTopMargin, menuScroll, menuScrollRequest,
// menuMaxScroll) and menuAtlasPacking() are declared with the menu's layout
// records (layout/options_menu_state.h); this unit defines and keeps them.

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
// Asks for the atlas of the program's menu texts in menuFont's file and
// size. A rebuild for the same font size and texts takes the atlas kept from
// the last build (and uploads it) at once; any other is filled on a worker
// thread with a font of its own, and pollMenuAtlasBuild takes it when done.
// Until then the menu keeps the atlas it has, rectangles and the pixels its
// texture holds together (none at start-up: nothing of the menu is drawn);
// without a menu font it keeps it for good. A new atlas is taken only with
// its pixels uploaded.
void renderMenuTextures(Renderer& renderer);
// Once per frame, never waiting for a worker: when the newest build asked for
// is done, makes a new "Menu Texture" of its size and an upload buffer and
// has its pixels and their mip chain written into the buffer on another
// thread; a later frame, once they are written, records the upload (not
// waited for), makes it the menu's atlas and lays the menu out again. A build
// overtaken by a newer request meanwhile is dropped. True when an atlas
// landed.
bool pollMenuAtlasBuild(Renderer& renderer);
// True while a build asked for has not landed.
bool menuAtlasBuildPending();
// What the last build that landed cost: the worker's fill, and the main
// thread's time in the frame that took it (take, new texture and buffer) and
// in the frame it landed (upload recorded and submitted: the CPU time of the
// calls, the GPU's copy runs later; the layout), all in seconds; and what the
// request itself took on the main thread.
struct MenuAtlasBuildTiming {
    double fillSeconds = 0;
    double takeSeconds = 0;
    double uploadSeconds = 0;
    double layoutSeconds = 0;
    double landedSeconds = 0;  // the whole main-thread time of the poll it landed in
    double requestSeconds = 0;  // the last renderMenuTextures call
    unsigned builds = 0;        // builds landed so far
};
MenuAtlasBuildTiming lastMenuAtlasBuildTiming();
// Runs `gate` on the worker before every fill (null: none), so that a build
// can be held at a known point.
void setMenuAtlasFillGate(std::function<void()> gate);
// Forgets the build kept for a relayout with the same texts, so that the
// next renderMenuTextures fills the atlas from cold (a benchmark's start).
void forgetKeptMenuAtlas();
// Stops the worker (a build in progress runs to its end and is dropped) and
// closes its font; a later request starts a new one. Before TTF_Quit.
void finishMenuAtlasBuilds();
// Lays out every options entry for the window size, the UI scale and the
// output mode, and clamps the scroll to the new range.
void layoutOptionsMenu(Renderer& renderer);
// Scrolls the menu by delta pixels within 0 .. menuMaxScroll.
void scrollMenu(float delta);
// Recomputes which item of each entry the pointer is over (optionHover)
// while the options menu is open; called by refreshControls.
void updateMenuHover();
