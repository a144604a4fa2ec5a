#include "render/subtitle_texture.h"

#include "render/renderer.h"
#include "render/subtitle_layout.h"
#include "render/texture_upload.h"

#include <SDL3/SDL_log.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <cstdint>
#include <cstring>

void clearSubtitle(Renderer& r)
{
    releaseTexture(r.device, subtitleTexture);
    releaseTexture(r.device, subtitleShadowTexture);
    subtitleSize[0] = subtitleSize[1] = 0;
    subtitleIsBitmap = false;
    subtitleStereoPair = false;
    subtitlePosition[0] = subtitlePosition[1] = 0;
    subtitleCanvasSize[0] = subtitleCanvasSize[1] = 0;
}

namespace {

// The surface without `margin` columns on each side (ABGR8888, as made
// here); null when that fails.
SDL_Surface* withoutSideColumns(SDL_Surface* surface, int margin)
{
    const int width = surface->w - 2 * margin;
    SDL_Surface* narrow = SDL_CreateSurface(width, surface->h, SDL_PIXELFORMAT_ABGR8888);
    if (!narrow) return nullptr;
    for (int row = 0; row < surface->h; ++row) {
        std::memcpy(static_cast<uint8_t*>(narrow->pixels) + static_cast<size_t>(row) * narrow->pitch,
                    static_cast<const uint8_t*>(surface->pixels) + static_cast<size_t>(row) * surface->pitch +
                        4 * static_cast<size_t>(margin),
                    4 * static_cast<size_t>(width));
    }
    return narrow;
}

// Trims the clear columns of both sides of the text and its shadow alike,
// so that the texture is as wide as the text's widest line and the lines
// stay centred.
void trimSides(SDL_Surface*& main, SDL_Surface*& shadow)
{
    const int margin =
        clearSideColumns(static_cast<const uint8_t*>(main->pixels), main->w, main->h, main->pitch);
    if (margin <= 0 || 2 * margin >= main->w) return;
    SDL_Surface* narrowMain = withoutSideColumns(main, margin);
    SDL_Surface* narrowShadow = withoutSideColumns(shadow, margin);
    if (!narrowMain || !narrowShadow) {
        SDL_DestroySurface(narrowMain);
        SDL_DestroySurface(narrowShadow);
        return;
    }
    SDL_DestroySurface(main);
    SDL_DestroySurface(shadow);
    main = narrowMain;
    shadow = narrowShadow;
}

void setTextSubtitle(Renderer& r, const std::string& text)
{
    clearSubtitle(r);
    if (!subtitleFont) return;
    const int wrap = subtitleWrapWidth(r.windowPixelSize.x);
    TTF_SetFontOutline(subtitleFont, 0);
    // Left-aligned, the lines of a cue that wraps start at the left of a
    // surface as wide as the wrap width, and centring the surface leaves
    // them at the window's left. Each line is centred in it instead (the
    // clear sides are trimmed afterwards).
    TTF_SetFontWrapAlignment(subtitleFont, TTF_HORIZONTAL_ALIGN_CENTER);
    const SDL_Color white{255, 255, 255, 255};
    SDL_Surface* first = TTF_RenderText_Blended_Wrapped(subtitleFont, text.c_str(), text.size(), white, wrap);
    SDL_Surface* second = TTF_RenderText_Blended_Wrapped(subtitleFont, text.c_str(), text.size(), white, wrap);
    if (!first || !second) {
        SDL_Log("Could Not Render Subtitle Font.");
        SDL_DestroySurface(first);
        SDL_DestroySurface(second);
        return;
    }
    // The shadow is the text once; the text itself is blended over itself,
    // which makes its anti-aliased edges denser than the shadow's.
    SDL_Surface* main = SDL_CreateSurface(first->w, first->h, SDL_PIXELFORMAT_ABGR8888);
    SDL_Surface* shadow = nullptr;
    if (main && SDL_BlitSurface(first, nullptr, main, nullptr)) {
        shadow = SDL_DuplicateSurface(main);
        if (shadow && !SDL_BlitSurface(second, nullptr, main, nullptr)) {
            SDL_DestroySurface(shadow);
            shadow = nullptr;
        }
    }
    SDL_DestroySurface(first);
    SDL_DestroySurface(second);
    if (main && shadow) trimSides(main, shadow);
    if (main && shadow &&
        uploadSurfaceTexture(&r, shadow, &subtitleShadowTexture, "Subtitle Shadow Texture", false, true, true) == 0 &&
        uploadSurfaceTexture(&r, main, &subtitleTexture, "Subtitle Texture", false, true, true) == 0) {
        subtitleSize[0] = static_cast<float>(main->w);
        subtitleSize[1] = static_cast<float>(main->h);
    } else {
        clearSubtitle(r);
    }
    SDL_DestroySurface(shadow);
    SDL_DestroySurface(main);
}

bool bitmapUsable(const VideoSubtitle& s)
{
    if (s.width <= 0 || s.height <= 0 || s.canvasWidth <= 0 || s.canvasHeight <= 0) return false;
    return s.pixels.size() / 4 / static_cast<size_t>(s.width) >= static_cast<size_t>(s.height);
}

void setBitmapSubtitle(Renderer& r, const VideoSubtitle& s)
{
    clearSubtitle(r);
    if (!bitmapUsable(s)) return;
    // Only read: the upload copies the pixels before it returns.
    SDL_Surface* surface = SDL_CreateSurfaceFrom(s.width, s.height, SDL_PIXELFORMAT_ABGR8888,
                                                 const_cast<uint8_t*>(s.pixels.data()), 4 * s.width);
    if (!surface) return;
    const int uploaded = uploadSurfaceTexture(&r, surface, &subtitleTexture, "PGS Subtitle Texture", false, false, false);
    SDL_DestroySurface(surface);
    if (uploaded != 0) return;
    subtitleIsBitmap = true;
    subtitleStereoPair =
        isStereoPairSubtitle(s.pixels.data(), s.width, s.height, s.x, s.y, s.canvasWidth, s.canvasHeight, r.stereoFormat);
    subtitleSize[0] = static_cast<float>(s.width);
    subtitleSize[1] = static_cast<float>(s.height);
    subtitlePosition[0] = s.x;
    subtitlePosition[1] = s.y;
    subtitleCanvasSize[0] = s.canvasWidth;
    subtitleCanvasSize[1] = s.canvasHeight;
}

}  // namespace

void setSubtitle(Renderer* r, std::shared_ptr<VideoSubtitle> subtitle)
{
    if (!r) return;
    if (!subtitle) {
        clearSubtitle(*r);
    } else if (subtitle->kind == 1) {
        setBitmapSubtitle(*r, *subtitle);
    } else if (subtitle->text.empty()) {
        clearSubtitle(*r);
    } else {
        setTextSubtitle(*r, subtitle->text);
    }
}
