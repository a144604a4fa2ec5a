#pragma once
// The title browser's page drawn on the CPU: the heading, a cell per title
// with its preview, title and summary lines, and the status line into an
// RGBA surface, and the page's depth map beside it (mid grey behind, the
// cells nearer, the highlighted cell and the texts nearest).

#include "disc/disc_title_page_layout.h"
#include "disc/disc_title_rows.h"

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_surface.h>

#include <string>
#include <vector>

typedef struct TTF_Font TTF_Font;

// Grey levels of the depth map.
constexpr uint8_t kDiscDepthBackground = 128;
constexpr uint8_t kDiscDepthCell = 191;
constexpr uint8_t kDiscDepthNearest = 255;  // the highlighted cell, the heading and the status line

// The renderer's background style on which the page is light.
constexpr int kDiscLightBackgroundStyle = 2;

struct DiscPageColors {
    SDL_Color cellBackground;
    SDL_Color primaryText;
    SDL_Color secondaryText;
    SDL_Color plainBorder;
    SDL_Color previewArea;
    SDL_Color accent;       // the highlight border, the hovered cell, the status line
    SDL_Color hoveredText;  // the texts of the hovered cell
};

// The page's colours on a background style, from the interface theme.
DiscPageColors discPageColors(int backgroundStyle);

struct DiscPageView {
    std::string discName;
    std::vector<DiscTitleInfo> rows;
    int selected = 0;
    int hovered = -1;     // a cell of the page, -1 none
    bool chosen = false;  // a title has been chosen
    int backgroundStyle = 0;
};

struct DiscPageFonts {
    TTF_Font* menu = nullptr;      // copied for each line, never changed
    TTF_Font* fallback = nullptr;  // for the glyphs the menu font lacks; may be null
};

// Draws the page laid out by `layout` into `page` and `depth` (RGBA byte
// order, the layout's page size), which are cleared first: the page to
// transparent, the depth map to its background grey.
void drawDiscTitlePage(const DiscPageLayout& layout, const DiscPageView& view, const DiscPageFonts& fonts,
                       SDL_Surface* page, SDL_Surface* depth);

// One line of text at (x, y) cut with "..." to `widthLimit`. Nothing is drawn
// without a menu font or when the text cannot be rendered. With `backing`
// the line is drawn on a band of that colour as wide as the text and
// kDiscTextBackingPad to each side of it, all within `widthLimit` from x:
// the lines drawn straight on the page's background picture read as well
// as the texts of the cells.
void drawDiscPageText(const DiscPageFonts& fonts, SDL_Surface* target, const std::string& text, int x, int y,
                      float size, SDL_Color colour, int widthLimit, const SDL_Color* backing = nullptr);
constexpr int kDiscTextBackingPad = 10;

// The system's CJK fonts, in the order they are tried.
const std::vector<std::string>& discFallbackFontFiles();
// The first of `files` that is a regular file, opened at size 20; null when
// none is or it cannot be opened.
TTF_Font* openDiscFallbackFont(const std::vector<std::string>& files);
