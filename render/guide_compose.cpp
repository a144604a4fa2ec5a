// Composition of the guide overlay picture and its stereo variants.
#include "render/guide_compose.h"

#include "layout/guide_layout.h"
#include "layout/guide_pages.h"
#include "render/ui_fonts.h"

#include <SDL3/SDL_error.h>
#include <SDL3_ttf/SDL_ttf.h>

namespace {

// Lets a unique_ptr return the font through closeFontLocked on every exit path, including the
// early failures.
struct FontCloser {
    void operator()(TTF_Font* font) const { closeFontLocked(font); }
};

Uint32 mapped(SDL_Surface* surface, const GuideRgba& c)
{
    return SDL_MapSurfaceRGBA(surface, c.r, c.g, c.b, c.a);
}

void fill(SDL_Surface* surface, const GuideRect& r, const GuideRgba& c)
{
    const SDL_Rect rect{r.x, r.y, r.w, r.h};
    SDL_FillSurfaceRect(surface, &rect, mapped(surface, c));
}

GuideSurface newPicture(int width, int height)
{
    GuideSurface surface(SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888));
    // Copies, never blends: the pictures are opaque and go to the GPU as they are.
    if (surface) SDL_SetSurfaceBlendMode(surface.get(), SDL_BLENDMODE_NONE);
    return surface;
}

// A null surface counts as a mismatch, so callers create one in the same branch that handles a
// changed size.
bool sameSize(const GuideSurface& surface, int width, int height)
{
    return surface && surface->w == width && surface->h == height;
}

// The content the overlay holds is that of this size, scale, scheme and page.
bool contentCurrent(const GuideOverlayState& o, int overlayWidth, int height, bool light, float s)
{
    // The exact float comparison works because buildScale is a stored copy of an earlier
    // guideLayoutScale result: equal inputs give the same value, and any difference means a
    // rebuild.
    return sameSize(o.overlaySurface, overlayWidth, height) && o.contentSurface && s == o.buildScale &&
           light == o.lightScheme && o.page == o.builtPage;
}

void takeScheme(GuideOverlayState& o, bool light)
{
    // lightScheme is part of what contentCurrent compares, so this must run together with
    // replacing the content, not on its own.
    const GuideScheme& scheme = guideScheme(light);
    o.lightScheme = light;
    o.backgroundColor = scheme.background;
    o.textColor = scheme.text;
    o.secondaryColor = scheme.secondary;
}

// One pass (colours or depth) of the overlay onto `target` from `content`.
bool composePass(GuideOverlayState& o, SDL_Surface* target, SDL_Surface* content, const GuideScheme& scheme,
                 const std::filesystem::path& assets, float s)
{
    const std::string fontPath = (assets / "Lato.ttf").string();
    std::unique_ptr<TTF_Font, FontCloser> font(openFontLocked(fontPath, 17 * s));
    if (!font) return false;
    const bool gettingStarted = o.page == GuidePage::GettingStarted;
    const SDL_Color white{255, 255, 255, 255};
    const SDL_Color text{scheme.text.r, scheme.text.g, scheme.text.b, scheme.text.a};
    // Labels are rendered before the layout because the footer is placed from their pixel sizes.
    // The box label exists on the Getting Started page alone and stays null elsewhere.
    GuideSurface buttonLabel(TTF_RenderText_Blended(font.get(), guideButtonLabel(o.page), 0, white));
    GuideSurface boxLabel(gettingStarted ? TTF_RenderText_Blended(font.get(), guideCheckBoxLabel, 0, text) : nullptr);
    if (!buttonLabel || (gettingStarted && !boxLabel)) return false;

    GuideFooterInput in;
    in.overlayWidth = target->w;
    in.overlayHeight = target->h;
    in.s = s;
    in.contentHeight = content->h;
    in.scroll = o.scroll;
    in.page = o.page;
    in.focus = o.focus;
    in.hover = o.hover;
    in.checked = GuideOverlay::hideChosen();
    in.buttonLabelWidth = buttonLabel->w;
    in.buttonLabelHeight = buttonLabel->h;
    if (boxLabel) {
        in.labelWidth = boxLabel->w;
        in.labelHeight = boxLabel->h;
    }
    const GuideFooterLayout f = layoutGuideFooter(in);
    // The layout's scroll replaces the requested one in the shared state, so the depth pass that
    // follows starts from the value the colour pass settled on.
    o.maxScroll = f.maxScroll;
    o.scroll = f.scroll;
    o.buttonRect = f.buttonRect;
    o.checkBoxRect = f.checkBoxRect;

    // The target is reused between compositions, so it is cleared whole first; otherwise the old
    // thumb, check mark or scroll position would show through.
    SDL_FillSurfaceRect(target, nullptr, mapped(target, scheme.background));
    // Content pixels are copied as they are instead of being blended with the background.
    SDL_SetSurfaceBlendMode(content, SDL_BLENDMODE_NONE);
    // Cuts the visible slice out of the taller content: with a scroll of 120 and a visible height
    // of 600, content rows 120 to 719 land at contentY.
    SDL_Rect source{0, f.scroll, target->w, f.visibleHeight};
    SDL_Rect place{0, f.contentY, target->w, f.visibleHeight};
    SDL_BlitSurface(content, &source, target, &place);
    if (f.scrollBar) fill(target, f.thumb, scheme.secondary);
    fill(target, f.separator, scheme.separator);
    if (gettingStarted) {
        // Painted from the outside in: the inner square covers the middle of the border square and
        // leaves a frame, then the check mark squares go on top.
        fill(target, f.boxBorder, f.boxActive ? scheme.accent : scheme.secondary);
        fill(target, f.boxInner, scheme.background);
        for (const GuideRect& square : f.checkMark) fill(target, square, scheme.accent);
        SDL_Rect at{f.labelX, f.labelY, boxLabel->w, boxLabel->h};
        SDL_BlitSurface(boxLabel.get(), nullptr, target, &at);
    }
    // The button's fill comes before its label, which is blended over it.
    fill(target, f.buttonRect, scheme.accent);
    SDL_Rect at{f.buttonLabelX, f.buttonLabelY, buttonLabel->w, buttonLabel->h};
    SDL_BlitSurface(buttonLabel.get(), nullptr, target, &at);
    return true;
}

// The full rebuild: a new overlay picture of this size, the content built
// afresh, the depth pictures dropped.
bool rebuildContent(GuideOverlayState& o, int overlayWidth, int height, const std::filesystem::path& assets,
                    bool light, float s)
{
    takeScheme(o, light);
    o.overlaySurface = newPicture(overlayWidth, height);
    // The depth pictures belong to the old size, scale or page. buildSurface makes them again just
    // when they are null, so leaving them here would show stale depth.
    o.depthContentSurface.reset();
    o.depthOverlaySurface.reset();
    if (!o.overlaySurface || !GuideOverlay::buildPageContent(overlayWidth, assets, o.contentSurface,
                                                             o.backgroundColor, o.textColor, o.secondaryColor, s,
                                                             false)) {
        // With both surfaces gone contentCurrent fails, so the next call tries the full rebuild
        // again.
        o.overlaySurface.reset();
        o.contentSurface.reset();
        return false;
    }
    // Recorded after success only, as contentCurrent takes these values to describe the content
    // held.
    o.builtPage = o.page;
    o.buildScale = s;
    o.dirty = true;
    return true;
}

}  // namespace

GuideContentNeed guideContentNeed(const GuideOverlayState& o, int width, int height,
                                  const std::filesystem::path& assets, bool light, int layout, float displayScale)
{
    // Width and scale are derived exactly as buildSurface derives them. If the two differed,
    // installed content would not count as current and would be rebuilt at once. Nothing in the
    // overlay is changed here.
    GuideContentNeed need;
    if (width < 1 || height < 1) return need;
    need.overlayWidth = guideOverlayWidth(width, layout);
    need.height = height;
    need.s = guideLayoutScale(displayScale, need.overlayWidth);
    need.lightScheme = light;
    need.colour = !contentCurrent(o, need.overlayWidth, height, light, need.s);
    // A colour rebuild drops the depth content too, so the depth content is then needed even if
    // one is held now.
    need.depth = layout == GuideStereoLayout::ColorDepth && (need.colour || !o.depthContentSurface);
    const GuideScheme& scheme = guideScheme(light);
    need.colourRequest = {o.page,           need.overlayWidth, need.s,          assets,
                          scheme.background, scheme.text,      scheme.secondary, false};
    const GuideScheme& depth = guideDepthScheme();
    need.depthRequest = {o.page,          need.overlayWidth, need.s,         assets,
                         depth.background, depth.text,       depth.secondary, true};
    return need;
}

bool installGuideContent(GuideOverlayState& o, const GuideContentNeed& need, GuidePageResult colour,
                         GuidePageResult depth)
{
    if (need.colour) {
        GuideSurface overlay = newPicture(need.overlayWidth, need.height);
        // Both surfaces are checked before the overlay is touched, so a failure leaves the old
        // picture usable.
        if (!overlay || !colour.surface) return false;
        takeScheme(o, need.lightScheme);
        o.overlaySurface = std::move(overlay);
        o.depthContentSurface.reset();
        o.depthOverlaySurface.reset();
        o.contentSurface = std::move(colour.surface);
        o.linkRects = std::move(colour.linkRects);
        o.builtPage = need.colourRequest.page;
        o.buildScale = need.s;
        o.dirty = true;
    }
    // A missing depth surface is no failure here: buildSurface builds the depth content itself
    // when it finds none.
    if (need.depth && depth.surface) {
        o.depthContentSurface = std::move(depth.surface);
        o.dirty = true;
    }
    return true;
}

namespace GuideOverlay {

SDL_Surface* buildSurface(int width, int height, const std::filesystem::path& assets, bool lightScheme, int layout,
                          float displayScale)
{
    GuideOverlayState& o = state();
    if (width < 1 || height < 1) return nullptr;
    // contentCurrent sees the overlay's width but not the window's width or the layout, so a
    // change in either has to force a recomposition here.
    if (layout != o.stereoLayout || width != o.drawnWidth) o.dirty = true;
    o.stereoLayout = layout;
    o.drawnWidth = width;
    const int overlayWidth = guideOverlayWidth(width, layout);
    const float s = guideLayoutScale(displayScale, overlayWidth);
    const bool flat = layout == GuideStereoLayout::Flat;
    if (contentCurrent(o, overlayWidth, height, lightScheme, s)) {
        // dirty is cleared only once a picture is complete, so the surface for this layout exists
        // and matches.
        if (!o.dirty) return flat ? o.overlaySurface.get() : o.stereoSurface.get();
    } else if (!rebuildContent(o, overlayWidth, height, assets, lightScheme, s)) {
        return nullptr;
    }
    // From here on dirty is set. Any failure below returns with it still set, so the next call
    // composes again instead of handing out a half-finished picture.
    if (!composePass(o, o.overlaySurface.get(), o.contentSurface.get(), guideScheme(lightScheme), assets, s)) {
        return nullptr;
    }
    if (layout == GuideStereoLayout::ColorDepth) {
        const GuideScheme& depth = guideDepthScheme();
        if (!o.depthContentSurface &&
            !buildPageContent(overlayWidth, assets, o.depthContentSurface, depth.background, depth.text,
                              depth.secondary, s, true)) {
            return nullptr;
        }
        // Kept between compositions; every content rebuild drops it, so an existing one has the
        // right size.
        if (!o.depthOverlaySurface) o.depthOverlaySurface = newPicture(overlayWidth, height);
        if (!o.depthOverlaySurface ||
            !composePass(o, o.depthOverlaySurface.get(), o.depthContentSurface.get(), depth, assets, s)) {
            return nullptr;
        }
    }
    if (flat) {
        // The new generation tells the drawing code that its texture is out of date.
        ++o.generation;
        o.dirty = false;
        return o.overlaySurface.get();
    }
    // Rebuilding the content does not drop the stereo picture, so its size is checked here.
    if (!sameSize(o.stereoSurface, width, height)) o.stereoSurface = newPicture(width, height);
    if (!o.stereoSurface) return nullptr;
    // An odd width gives the spare column to the right half: 1921 splits into 960 and 961, leaving
    // no column unpainted.
    const int half = width / 2;
    // Color + Depth puts the depth picture on the right; the other side-by-side layouts show the
    // same picture twice.
    SDL_Surface* right = layout == GuideStereoLayout::ColorDepth ? o.depthOverlaySurface.get() : o.overlaySurface.get();
    const SDL_Rect left{0, 0, half, height};
    const SDL_Rect rightHalf{half, 0, width - half, height};
    if (!SDL_BlitSurfaceScaled(o.overlaySurface.get(), nullptr, o.stereoSurface.get(), &left, SDL_SCALEMODE_LINEAR) ||
        !SDL_BlitSurfaceScaled(right, nullptr, o.stereoSurface.get(), &rightHalf, SDL_SCALEMODE_LINEAR)) {
        return nullptr;
    }
    ++o.generation;
    o.dirty = false;
    return o.stereoSurface.get();
}

}  // namespace GuideOverlay
