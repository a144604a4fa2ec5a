/*
 * Renders a line of text with SDL_ttf and hands it to the texture upload, and measures text for
 * shortening titles. renderTextTexture first records the requested text in the globals, then cuts
 * it to the window, renders it in white, converts it to ABGR8888 and replaces the texture in the
 * slot. measureTextWidth serves both that cut and the measuring callback formatMediaTitle passes
 * on.
 */
#include "render/text_texture.h"

#include "common/media_item.h"
#include "render/renderer.h"
#include "render/texture_upload.h"
#include "render/title_line.h"

#include <SDL3/SDL_log.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <cmath>
#include <functional>

std::string lastRenderedText;
std::string lastHelpText;
std::string lastInfoText;

float measureTextWidth(TTF_Font* font, const std::string& text)
{
    int w = 0, h = 0;
    // A missing font or failed measurement counts as width 0, so renderTextTexture does not cut
    // the text then.
    if (!font || !TTF_GetStringSize(font, text.c_str(), text.size(), &w, &h)) return 0.0f;
    return static_cast<float>(w);
}

void renderTextTexture(Renderer& r, const std::string& text, TTF_Font* font, SDL_GPUTexture** slot, float* size,
                       const char* name)
{
    lastRenderedText = text;
    // The slot's address tells which message this is. The text is noted before rendering, so it is
    // remembered even if a later step fails.
    if (slot == &helpTexture) lastHelpText = text;
    if (slot == &infoTexture) lastInfoText = text;
    std::string shown = text.empty() ? std::string("   ") : text;
    const float limit = std::max(512.0f, r.windowPixelSize.x);
    if (static_cast<int>(measureTextWidth(font, shown)) > static_cast<int>(limit)) {
        // Cut to a byte budget, never inside a UTF-8 character.
        const size_t budget = static_cast<size_t>(std::floor(limit / 17.77f));
        shown.resize(utf8PrefixBytes(shown, budget));
    }
    const SDL_Color white{255, 255, 255, 255};
    SDL_Surface* rendered = font ? TTF_RenderText_Blended(font, shown.c_str(), shown.size(), white) : nullptr;
    if (!rendered) {
        // The slot and size are still untouched here, so the earlier texture stays.
        SDL_Log("Could Not Render Font: %s", name);
        return;
    }
    size[0] = static_cast<float>(rendered->w);
    size[1] = static_cast<float>(rendered->h);
    SDL_Surface* converted = SDL_ConvertSurface(rendered, SDL_PIXELFORMAT_ABGR8888);
    if (!converted) {
        SDL_Log("Could Not Create Texture Surface: %s", name);
        SDL_DestroySurface(rendered);
        return;
    }
    if (uploadTextureWithMipmaps(r, converted, slot, name) != 0) {
        SDL_Log("Could Not Upload Text Texture: %s", name);
    }
    SDL_DestroySurface(converted);
    SDL_DestroySurface(rendered);
}

std::string formatMediaTitle(const MediaItem& item, TTF_Font* font, float width, float height, float maxWidth)
{
    if (!font) {
        // Without a font there is nothing to measure with, and the null callback says so.
        return formatMediaTitle(item.fileName, item.sizeText, width, height, maxWidth, nullptr);
    }
    const std::function<float(std::string_view)> measure = [font](std::string_view s) {
        return measureTextWidth(font, std::string(s));
    };
    return formatMediaTitle(item.fileName, item.sizeText, width, height, maxWidth, &measure);
}
