// The options menu's text atlas, layout, hover and scrolling on the
// program's state; the geometry itself is in ui/options_menu_layout.cpp.
#include "ui/options_menu.h"

#include "app/app_state.h"
#include "render/renderer.h"
#include "render/texture_upload.h"
#include "ui/options_menu_layout.h"
#include "ui/theme.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_surface.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <utility>

float menuTopMargin = 128;
float menuScroll = 0;
float menuScrollRequest = 0;
float menuMaxScroll = 0;

namespace {

struct MenuTextAtlas {
    MenuAtlasPacking packing;
    SDL_Surface* surface = nullptr;
    unsigned build = 0;  // which build of the texts these are
};

MenuTextAtlas atlas;

// What the last build rendered: its font size, its texts and a copy of the
// atlas it gave. A relayout that changes neither (a resize within one size
// class) takes this copy back instead of rendering every text again.
struct AtlasBuildCache {
    float pointSize = 0;
    std::vector<MenuAtlasText> texts;
    MenuTextAtlas atlas;
};
AtlasBuildCache lastBuild;
unsigned buildCount = 0;

// What "Menu Texture" holds: the texture, its size and the build uploaded
// into it.
struct UploadedAtlas {
    SDL_GPUTexture* texture = nullptr;
    int width = 0, height = 0;
    unsigned build = 0;
};
UploadedAtlas uploaded;

SDL_Surface* newAtlasSurface(int width, int height)
{
    SDL_Surface* surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888);
    if (surface) SDL_FillSurfaceRect(surface, nullptr, 0);
    return surface;
}

// Makes the atlas surface width x height, keeping its pixels in the top-left
// corner. False (logged) when the new surface cannot be made.
bool growAtlasSurface(float width, float height)
{
    if (atlas.surface && atlas.surface->w == static_cast<int>(width) && atlas.surface->h == static_cast<int>(height)) {
        return true;
    }
    SDL_Surface* grown = newAtlasSurface(static_cast<int>(width), static_cast<int>(height));
    if (!grown) {
        SDL_Log("Could Not Grow Menu Texture Surface: %s", SDL_GetError());
        return false;
    }
    if (atlas.surface) {
        SDL_SetSurfaceBlendMode(atlas.surface, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(atlas.surface, nullptr, grown, nullptr);
        SDL_DestroySurface(atlas.surface);
    }
    atlas.surface = grown;
    return true;
}

SDL_Surface* copyOf(SDL_Surface* surface)
{
    return surface ? SDL_DuplicateSurface(surface) : nullptr;
}

void keepBuild(float pointSize, std::vector<MenuAtlasText> texts)
{
    if (lastBuild.atlas.surface) SDL_DestroySurface(lastBuild.atlas.surface);
    lastBuild.pointSize = pointSize;
    lastBuild.texts = std::move(texts);
    lastBuild.atlas.packing = atlas.packing;
    lastBuild.atlas.surface = copyOf(atlas.surface);
    lastBuild.atlas.build = atlas.build;
}

bool sameTexts(const std::vector<MenuAtlasText>& a, const std::vector<MenuAtlasText>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].text != b[i].text || a[i].bold != b[i].bold) return false;
    }
    return true;
}

// SBS Full in fullscreen draws the interface at twice its width.
float menuStretch(const Renderer& r)
{
    return r.outputMode == OutputSbsFull && r.fullscreen ? 2.0f : 1.0f;
}

float uiScaleOf(const Renderer& r)
{
    return r.displayScale > 0 ? r.displayScale : 1.0f;
}

}  // namespace

const MenuAtlasPacking& menuAtlasPacking()
{
    return atlas.packing;
}

SDL_Surface* menuAtlasSurface()
{
    return atlas.surface;
}

MenuAtlasRect& menuAtlasRect(const std::string& text)
{
    return atlas.packing.rects.try_emplace(text, MenuAtlasRect{0, 0, 0, 0}).first->second;
}

void resetMenuTextAtlas()
{
    resetMenuAtlasPacking(atlas.packing);
    atlas.build = ++buildCount;
    if (atlas.surface) SDL_DestroySurface(atlas.surface);
    atlas.surface = newAtlasSurface(static_cast<int>(menuAtlasStartSize), static_cast<int>(menuAtlasStartSize));
}

void addMenuAtlasText(TTF_Font* font, const std::string& text)
{
    const std::string shown = text.empty() ? std::string("   ") : text;
    const SDL_Color white{255, 255, 255, 255};
    SDL_Surface* rendered = font ? TTF_RenderText_Blended(font, shown.c_str(), shown.size(), white) : nullptr;
    if (!rendered) {
        SDL_Log("Could Not Render Menu Font.");
        return;
    }
    const float w = static_cast<float>(rendered->w), h = static_cast<float>(rendered->h);
    MenuAtlasPlace place = planMenuAtlasText(atlas.packing, w, h);
    // The width grows before the row break is decided, the height after it.
    if (!growAtlasSurface(place.width, atlas.packing.height) || !growAtlasSurface(place.width, place.height)) {
        SDL_DestroySurface(rendered);
        return;
    }
    SDL_Surface* converted = SDL_ConvertSurface(rendered, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(rendered);
    if (!converted) {
        SDL_Log("Could Not Create Menu Texture Surface.");
        return;
    }
    SDL_SetSurfaceBlendMode(converted, SDL_BLENDMODE_NONE);
    SDL_Rect target{static_cast<int>(place.x), static_cast<int>(place.y), converted->w, converted->h};
    SDL_BlitSurface(converted, nullptr, atlas.surface, &target);
    SDL_DestroySurface(converted);
    commitMenuAtlasText(atlas.packing, text, place, w, h);
    atlas.build = ++buildCount;
}

void fillMenuTextAtlas(TTF_Font* font, const std::vector<OptionEntry>& entries)
{
    const int style = font ? TTF_GetFontStyle(font) : TTF_STYLE_NORMAL;
    bool boldNow = false;
    for (const MenuAtlasText& text : menuAtlasTexts(entries)) {
        if (font && text.bold != boldNow) {
            TTF_SetFontStyle(font, text.bold ? style | TTF_STYLE_BOLD : style);
            boldNow = text.bold;
        }
        addMenuAtlasText(font, text.text);
    }
    if (font && boldNow) TTF_SetFontStyle(font, style);
}

void renderMenuTextures(Renderer& r)
{
    std::vector<MenuAtlasText> texts = menuAtlasTexts(optionEntries);
    const float pointSize = menuFont ? TTF_GetFontSize(menuFont) : 0.0f;
    const bool emptyAtlas = atlas.packing.rects.empty();
    if (menuFont && emptyAtlas && lastBuild.atlas.surface && lastBuild.pointSize == pointSize &&
        sameTexts(lastBuild.texts, texts)) {
        if (atlas.surface) SDL_DestroySurface(atlas.surface);
        atlas.packing = lastBuild.atlas.packing;
        atlas.surface = copyOf(lastBuild.atlas.surface);
        atlas.build = lastBuild.atlas.build;
    } else {
        fillMenuTextAtlas(menuFont, optionEntries);
        if (menuFont) keepBuild(pointSize, std::move(texts));
    }
    if (!atlas.surface) return;
    const bool sameTexture = menuTexture && menuTexture == uploaded.texture && uploaded.width == atlas.surface->w &&
                             uploaded.height == atlas.surface->h;
    if (sameTexture && uploaded.build == atlas.build) return;  // it holds these very pixels
    // Into the texture of the same size without waiting, its smaller levels
    // made by the GPU: the frame loop goes on at once. A new size needs a new
    // texture, made with its whole chain and waited for.
    if (uploadSurfaceTexture(&r, atlas.surface, &menuTexture, "Menu Texture", sameTexture, !sameTexture, true) != 0) {
        SDL_Log("Could Not Upload Menu Texture.");
        return;
    }
    uploaded = {menuTexture, atlas.surface->w, atlas.surface->h, atlas.build};
}

void layoutOptionsMenu(Renderer& r)
{
    MenuLayoutInput input;
    input.windowWidth = r.windowPixelSize.x;
    input.windowHeight = r.windowPixelSize.y;
    input.uiScale = uiScaleOf(r);
    input.stretch = menuStretch(r);
    input.sizeClass = uiSizeClass();
    input.scrollRequest = menuScrollRequest;
    const MenuLayoutResult result = layoutMenuEntries(optionEntries, atlas.packing.rects, input);
    menuTopMargin = result.topMargin;
    menuMaxScroll = result.maxScroll;
    menuScrollRequest = menuScroll = result.scroll;
}

void scrollMenu(float delta)
{
    const MenuScrollState state = scrolledMenu({menuScrollRequest, menuScroll, menuMaxScroll}, delta);
    menuScrollRequest = state.request;
    menuScroll = state.scroll;
}

void updateMenuHover()
{
    if (!renderer.optionsOpen) return;
    MenuHoverInput input;
    input.pointerX = renderer.mousePosition.x;
    input.pointerY = renderer.mousePosition.y;
    input.windowHeight = renderer.windowPixelSize.y;
    input.stretch = menuStretch(renderer);
    input.scroll = menuScroll;
    input.controlHovered = controlHovered;
    computeMenuHover(optionEntries, optionHover, input);
}
