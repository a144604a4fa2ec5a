// The guide page body: SDL_ttf texts and icon sheet cells placed by the
// page layout (layout/guide_layout.h).
#include "render/guide_content.h"

#include "layout/guide_layout.h"
#include "render/ui_fonts.h"

#include <SDL3/SDL_error.h>
#include <SDL3_image/SDL_image.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <fmt/format.h>

#include <map>
#include <tuple>

namespace {

struct FontCloser {
    void operator()(TTF_Font* font) const { closeFontLocked(font); }
};
using Font = std::unique_ptr<TTF_Font, FontCloser>;

// The three faces of one build, and every text it rendered: each text is
// rendered once, in white, when the layout measures it, and drawn from that
// picture tinted with its colour.
class TtfMeasure : public GuideTextMeasure {
public:
    // Must be opened and given their styles before the first text is measured: the cache key holds
    // no style, so a later change would leave old pictures in use.
    Font body, heading, title;

    // The size comes from the picture that is later drawn, so measured and drawn extents cannot
    // differ.
    bool textSize(GuideFace face, const std::string& text, int wrapWidth, int& w, int& h) override
    {
        SDL_Surface* picture = rendered(face, text, wrapWidth);
        if (!picture) return false;
        w = picture->w;
        h = picture->h;
        return true;
    }
    int fontHeight(GuideFace face) override { return TTF_GetFontHeight(font(face)); }

    SDL_Surface* rendered(GuideFace face, const std::string& text, int wrapWidth)
    {
        // The wrap width is part of the key because the same text breaks into different lines at
        // another width.
        const auto key = std::make_tuple(face, wrapWidth, text);
        auto found = pictures_.find(key);
        if (found != pictures_.end()) return found->second.get();
        const SDL_Color white{255, 255, 255, 255};
        // A wrap width of 0 or less renders a single line.
        SDL_Surface* picture =
            wrapWidth > 0 ? TTF_RenderText_Blended_Wrapped(font(face), text.c_str(), 0, white, wrapWidth)
                          : TTF_RenderText_Blended(font(face), text.c_str(), 0, white);
        if (!picture) return nullptr;
        // The map owns the picture; the returned pointer stays valid as long as this object, even
        // as more texts are added. Failed renders are not stored, so they are tried again.
        pictures_[key].reset(picture);
        return picture;
    }

private:
    TTF_Font* font(GuideFace face) const
    {
        switch (face) {
        case GuideFace::Heading: return heading.get();
        case GuideFace::Title: return title.get();
        default: return body.get();
        }
    }
    std::map<std::tuple<GuideFace, int, std::string>, GuideSurface> pictures_;
};

// Returns false so that a caller can report and leave in one statement, with no partial surface or
// link rectangles left in the result.
bool fail(GuidePageResult& result, const std::string& what)
{
    result.error = fmt::format("{}: {}", what, SDL_GetError());
    result.surface.reset();
    result.linkRects.clear();
    return false;
}

Uint32 mapped(SDL_Surface* surface, const GuideRgba& c)
{
    return SDL_MapSurfaceRGBA(surface, c.r, c.g, c.b, c.a);
}

// The sheet cell n, whole (the logo) or inset by a twelfth of a cell on each side.
SDL_Rect sheetCell(const SDL_Surface* sheet, int n, bool inset)
{
    // Cells are numbered row by row from the top left: the remainder gives the column, the
    // quotient the row.
    const int cw = sheet->w / guideIconGrid, ch = sheet->h / guideIconGrid;
    SDL_Rect r{(n % guideIconGrid) * cw, (n / guideIconGrid) * ch, cw, ch};
    if (inset) {
        r.x += sheet->w / 96;
        r.y += sheet->h / 96;
        // Twice the offset comes off the size, which keeps the inset centred: a sheet 960 wide
        // moves the left edge by 10 and narrows the cell by 20.
        r.w -= sheet->w / 48;
        r.h -= sheet->h / 48;
    }
    return r;
}

bool drawItems(const GuidePageLayout& layout, TtfMeasure& measure, SDL_Surface* sheet, SDL_Surface* target,
               const GuidePageRequest& request)
{
    const GuideRgba link = request.depthPass ? guideWhite : guideAccent;
    // Items are painted in layout order, so a later one covers an earlier one where they overlap.
    for (const GuideDrawItem& item : layout.items) {
        const GuideRgba ink =
            item.ink == GuideInk::Link ? link : item.ink == GuideInk::Text ? request.text : request.secondary;
        SDL_Rect dst{item.rect.x, item.rect.y, item.rect.w, item.rect.h};
        switch (item.kind) {
        case GuideDrawItem::Text: {
            SDL_Surface* picture = measure.rendered(item.face, item.text, item.wrapWidth);
            // White multiplied by the ink gives the ink itself. The tint stays on the cached
            // picture, so it is set before every blit: the same text may appear again in another
            // ink.
            if (!picture || !SDL_SetSurfaceColorMod(picture, ink.r, ink.g, ink.b) ||
                !SDL_BlitSurface(picture, nullptr, target, &dst)) {
                return false;
            }
            break;
        }
        case GuideDrawItem::Icon:
        case GuideDrawItem::Logo: {
            const SDL_Rect src = sheetCell(sheet, item.icon, item.kind == GuideDrawItem::Icon);
            // The tint and blend mode were set once on the sheet by buildGuidePage and hold for
            // all icons.
            if (!SDL_BlitSurfaceScaled(sheet, &src, target, &dst, SDL_SCALEMODE_LINEAR)) return false;
            break;
        }
        case GuideDrawItem::Fill:
            if (!SDL_FillSurfaceRect(target, &dst, mapped(target, ink))) return false;
            break;
        }
    }
    return true;
}

}  // namespace

bool buildGuidePage(const GuidePageRequest& request, GuidePageResult& result)
{
    // Clears whatever an earlier build left, so a reused result cannot mix two pages.
    result = {};
    const std::string font = (request.assets / "Lato.ttf").string();
    const std::string sheetPath = (request.assets / "AppIcons.png").string();
    const float s = request.s;
    TtfMeasure measure;
    measure.body.reset(openFontLocked(font, 18 * s));
    measure.heading.reset(openFontLocked(font, 19 * s));
    measure.title.reset(openFontLocked(font, 28 * s));
    if (!measure.body || !measure.heading || !measure.title) return fail(result, "Could not open " + font);
    GuideSurface sheet(IMG_Load(sheetPath.c_str()));
    if (!sheet) return fail(result, "Could not load " + sheetPath);
    // The depth pass writes pixels directly below and relies on four bytes per pixel with alpha
    // last.
    if (sheet->format != SDL_PIXELFORMAT_ABGR8888 || request.depthPass) {
        sheet.reset(SDL_ConvertSurface(sheet.get(), SDL_PIXELFORMAT_ABGR8888));
        if (!sheet) return fail(result, "Could not convert the icon sheet");
    }
    if (request.depthPass) {
        // Every icon a white silhouette of its own alpha.
        for (int y = 0; y < sheet->h; ++y) {
            // Rows are found by the pitch, since they may be padded beyond their pixels. The alpha
            // byte is left alone and keeps the icon's shape.
            auto* row = static_cast<Uint8*>(sheet->pixels) + static_cast<size_t>(y) * sheet->pitch;
            for (int x = 0; x < sheet->w; ++x) row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 255;
        }
    }
    // Multiplies the icon colours by the text colour, so white icons take on the colour of the
    // text.
    SDL_SetSurfaceColorMod(sheet.get(), request.text.r, request.text.g, request.text.b);
    SDL_SetSurfaceBlendMode(sheet.get(), SDL_BLENDMODE_BLEND);
    // Set before the layout, which measures by rendering and so fixes how each text looks.
    TTF_SetFontStyle(measure.heading.get(), TTF_STYLE_BOLD);
    TTF_SetFontStyle(measure.title.get(), TTF_STYLE_BOLD);

    GuidePageLayout layout;
    // The layout fills the text cache as it measures, and gives the page height needed to create
    // the surface.
    if (!layoutGuidePage(request.page, request.width, s, measure, layout) || layout.height <= 0) {
        return fail(result, "Could not lay out the guide page");
    }
    result.surface.reset(SDL_CreateSurface(request.width, layout.height, SDL_PIXELFORMAT_ABGR8888));
    if (!result.surface) return fail(result, "Could not create the guide page");
    // Painted first because texts and icons are blended over it.
    SDL_FillSurfaceRect(result.surface.get(), nullptr, mapped(result.surface.get(), request.background));
    if (!drawItems(layout, measure, sheet.get(), result.surface.get(), request)) {
        return fail(result, "Could not draw the guide page");
    }
    // Handed over after drawing has succeeded; the depth pass leaves the list empty.
    if (!request.depthPass) result.linkRects = std::move(layout.linkRects);
    return true;
}

namespace GuideOverlay {

bool buildPageContent(int width, const std::filesystem::path& assets, GuideSurface& target, GuideRgba background,
                      GuideRgba text, GuideRgba secondary, float s, bool depthPass)
{
    GuideOverlayState& overlay = state();
    // The page comes from the shared overlay state, everything else from the caller, so unlike
    // buildGuidePage this depends on what that state holds at the time.
    GuidePageRequest request{overlay.page, width, s, assets, background, text, secondary, depthPass};
    GuidePageResult result;
    // Emptied before the build, so a failure leaves no picture or links of an earlier page. The
    // depth pass keeps the link rectangles, which belong to the colour pass.
    target.reset();
    if (!depthPass) overlay.linkRects.clear();
    if (!buildGuidePage(request, result)) {
        // Passed as an argument, not as the format, because the message can contain a path with a
        // percent sign.
        SDL_SetError("%s", result.error.c_str());
        return false;
    }
    target = std::move(result.surface);
    if (!depthPass) overlay.linkRects = std::move(result.linkRects);
    return true;
}

}  // namespace GuideOverlay
