/*
 * Draws the title page and a matching depth map with SDL surfaces, from a layout and a view
 * prepared by the caller. drawDiscTitlePage takes its colours from discPageColors, fills each cell
 * from the back to the front and sends its text through drawDiscPageText, which works on a private
 * copy of the menu font. The depth map repeats the heading, the status line and the cells in
 * greys, so the positions in both surfaces have to stay equal. The fallback font is opened once by
 * the caller and shared by all texts.
 */
#include "disc/disc_title_page_draw.h"

#include "disc/disc_title_text.h"
#include "layout/theme.h"
#include "render/ui_fonts.h"

#include <SDL3_ttf/SDL_ttf.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Clamps first, since converting a float outside the range of Uint8 is undefined. The fraction is
// cut off, so 0.5 becomes 127, and the colour's own alpha is replaced by 255.
SDL_Color toRgba8(const UiColor& c)
{
    auto channel = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return SDL_Color{channel(c.r), channel(c.g), channel(c.b), 255};
}

SDL_Color grey(Uint8 v)
{
    return SDL_Color{v, v, v, 255};
}

// Overwrites the pixels, alpha included, without blending; parts outside the surface are clipped.
void fill(SDL_Surface* s, int x, int y, int w, int h, SDL_Color c)
{
    const SDL_Rect rect{x, y, w, h};
    SDL_FillSurfaceRect(s, &rect, SDL_MapSurfaceRGBA(s, c.r, c.g, c.b, c.a));
}

void drawPreview(SDL_Surface* page, SDL_Surface* picture, const DiscPageRect& cell, int previewHeight)
{
    if (!picture || picture->w <= 0 || picture->h <= 0) return;
    // The smaller factor keeps the whole picture visible and its shape unchanged: 1600x800 in an
    // area 400 wide and 240 high gives 0.25, so 400x200 with 20 pixels free above and below.
    const double scale = std::min(static_cast<double>(previewHeight) / picture->h,
                                  static_cast<double>(cell.width) / picture->w);
    const int w = static_cast<int>(picture->w * scale);
    const int h = static_cast<int>(picture->h * scale);
    // A very narrow or flat picture can round down to nothing.
    if (w <= 0 || h <= 0) return;
    SDL_Rect target{cell.x + (cell.width - w) / 2, cell.y + (previewHeight - h) / 2, w, h};
    SDL_BlitSurfaceScaled(picture, nullptr, page, &target, SDL_SCALEMODE_LINEAR);
}

}  // namespace

DiscPageColors discPageColors(int backgroundStyle)
{
    const SDL_Color white = toRgba8(UiTheme::color(White, Opaque));
    const SDL_Color lightGrey = toRgba8(UiTheme::color(Grey, Opaque));
    const SDL_Color accent = toRgba8(UiTheme::color(Accent, Opaque));
    DiscPageColors c;
    c.accent = accent;
    c.hoveredText = white;
    if (backgroundStyle == kDiscLightBackgroundStyle) {
        // Dark text is the inverse of the theme's light grey: a channel of 200 becomes 55.
        const SDL_Color dark{static_cast<Uint8>(255 - lightGrey.r), static_cast<Uint8>(255 - lightGrey.g),
                             static_cast<Uint8>(255 - lightGrey.b), 255};
        c.cellBackground = white;
        c.primaryText = dark;
        c.secondaryText = dark;
        c.plainBorder = lightGrey;
        c.previewArea = white;
    } else {
        c.cellBackground = grey(28);
        c.primaryText = white;
        c.secondaryText = lightGrey;
        c.plainBorder = grey(72);
        c.previewArea = grey(20);
    }
    return c;
}

// Draws one line, shortened to fit widthLimit. With a backing, the limit includes the padding on
// both sides, and the letters start one pad to the right of x. Missing fonts, empty text and
// failed rendering draw nothing.
void drawDiscPageText(const DiscPageFonts& fonts, SDL_Surface* target, const std::string& text, int x, int y,
                      float size, SDL_Color colour, int widthLimit, const SDL_Color* backing)
{
    const int pad = backing ? kDiscTextBackingPad : 0;
    widthLimit -= 2 * pad;
    if (!fonts.menu || !target || text.empty()) return;
    TTF_Font* font = nullptr;
    {
        // The lock guards the copying against the menu font being closed meanwhile. Size and
        // fallback are then set on the copy, so other users of the menu font are not affected.
        std::lock_guard<std::mutex> lock(uiFontLifetimeMutex());
        font = TTF_CopyFont(fonts.menu);
    }
    if (!font) return;
    TTF_SetFontSize(font, size);
    if (fonts.fallback) {
        // The fallback does not take over the size of the font it is added to, so it is set for
        // each text.
        TTF_SetFontSize(fonts.fallback, size);
        TTF_AddFallbackFont(font, fonts.fallback);
    }
    // Measured with the copy at its final size and with its fallback, so the width matches what is
    // rendered below. A failed measurement counts as 0 and thus as fitting.
    const std::string shown = fitDiscPageText(text, widthLimit, [font](const std::string& s) {
        int w = 0, h = 0;
        return TTF_GetStringSize(font, s.c_str(), s.size(), &w, &h) ? w : 0;
    });
    SDL_Surface* rendered = TTF_RenderText_Blended(font, shown.c_str(), shown.size(), colour);
    closeFontLocked(font);
    if (!rendered) return;
    // Cuts off what is still too wide; a limit made negative by the padding becomes 0.
    SDL_Rect part{0, 0, std::max(0, std::min(rendered->w, widthLimit)), rendered->h};
    // Drawn before the letters, which blend onto it. With a pad of 8 the band is 16 wider and 8
    // taller than the text and starts 4 above it.
    if (backing) fill(target, x, y - pad / 2, part.w + 2 * pad, part.h + pad, *backing);
    SDL_Rect at{x + pad, y, part.w, part.h};
    SDL_SetSurfaceBlendMode(rendered, SDL_BLENDMODE_BLEND);
    SDL_BlitSurface(rendered, &part, target, &at);
    SDL_DestroySurface(rendered);
}

void drawDiscTitlePage(const DiscPageLayout& layout, const DiscPageView& view, const DiscPageFonts& fonts,
                       SDL_Surface* page, SDL_Surface* depth)
{
    const DiscPageColors colours = discPageColors(view.backgroundStyle);
    // Fully transparent between the cells, so the picture behind the page shows through.
    SDL_FillSurfaceRect(page, nullptr, SDL_MapSurfaceRGBA(page, 0, 0, 0, 0));
    SDL_FillSurfaceRect(depth, nullptr,
                        SDL_MapSurfaceRGBA(depth, kDiscDepthBackground, kDiscDepthBackground, kDiscDepthBackground, 255));
    const SDL_Color nearest = grey(kDiscDepthNearest);

    const std::string heading = view.discName.empty() ? std::string("Blu-ray / DVD") : view.discName;
    // The heading and the status line lie on the blurred picture behind the
    // page: each on a band of the cells' background, in the cells' colours.
    drawDiscPageText(fonts, page, heading, layout.margin, layout.top, 28, colours.primaryText, layout.contentWidth,
                     &colours.cellBackground);
    // In the depth map only the letters, where the page has them.
    const int textLeft = layout.margin + kDiscTextBackingPad;
    // The depth text has no backing, so the padding is taken off by hand; the same width makes
    // both surfaces shorten the text alike.
    const int textWidth = layout.contentWidth - 2 * kDiscTextBackingPad;
    drawDiscPageText(fonts, depth, heading, textLeft, layout.top, 28, nearest, textWidth);

    const int n = static_cast<int>(view.rows.size());
    for (int i = 0; i < static_cast<int>(layout.cells.size()); ++i) {
        // From the cell to the row: cell 1 of page 2 with six cells per page is row 13. The last
        // page may run out of rows before cells.
        const int t = layout.page * layout.perPage + i;
        if (t >= n) break;
        const DiscTitleInfo& row = view.rows[t];
        const DiscPageRect& cell = layout.cells[i];
        const bool hovered = i == view.hovered;
        // One cell is highlighted at a time: the hovered one, or the selected one while the
        // pointer is over none.
        const bool highlighted = hovered || (view.hovered < 0 && t == view.selected);

        // The border is a rectangle two pixels larger on each side, and the cell's fill then
        // covers its middle, so this order matters.
        fill(page, cell.x - 2, cell.y - 2, cell.width + 4, cell.height + 4,
             highlighted ? colours.accent : colours.plainBorder);
        fill(depth, cell.x - 2, cell.y - 2, cell.width + 4, cell.height + 4,
             grey(highlighted ? kDiscDepthNearest : kDiscDepthCell));
        fill(page, cell.x, cell.y, cell.width, cell.height, hovered ? colours.accent : colours.cellBackground);
        fill(page, cell.x, cell.y, cell.width, layout.previewHeight, colours.previewArea);
        if (row.preview) {
            drawPreview(page, row.preview.get(), cell, layout.previewHeight);
        } else {
            // Without a picture, previewDone tells a probe that ended empty from one still to
            // come.
            drawDiscPageText(fonts, page, row.previewDone ? "Preview unavailable" : "Loading preview...", cell.x + 18,
                             cell.y + layout.previewHeight / 2 - 10, 16, colours.secondaryText, cell.width - 36);
        }
        drawDiscPageText(fonts, page, discTitleLine(row), cell.x + 16, cell.y + layout.previewHeight + 9, 20,
                         hovered ? colours.hoveredText : colours.primaryText, cell.width - 32);
        drawDiscPageText(fonts, page, discTitleSummary(row), cell.x + 16, cell.y + layout.previewHeight + 36, 15,
                         hovered ? colours.hoveredText : colours.secondaryText, cell.width - 32);
    }

    const std::string status = discPageStatus(n, layout.page, layout.pageCount, view.chosen);
    drawDiscPageText(fonts, page, status, layout.margin, layout.top + 36, 16, colours.secondaryText,
                     layout.contentWidth, &colours.cellBackground);
    drawDiscPageText(fonts, depth, status, textLeft, layout.top + 36, 16, nearest, textWidth);
}

const std::vector<std::string>& discFallbackFontFiles()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const std::vector<std::string> files = {
        "/usr/share/fonts/google-droid-sans-fonts/DroidSansFallbackFull.ttf",
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/google-noto-sans-cjk-vf-fonts/NotoSansCJK-VF.ttc",
        "/System/Library/Fonts/ヒラギノ角ゴシック W3.ttc",
    };
    return files;
}

TTF_Font* openDiscFallbackFont(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        // With an error code the check does not throw; a path that cannot be examined is passed
        // over like a missing one.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) continue;
        // The size is a starting value, as drawDiscPageText sets its own before each text.
        return openFontLocked(file, 20);
    }
    return nullptr;
}
