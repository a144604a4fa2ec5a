#pragma once
// Single-line text textures (help and status messages, the info line).

#include <SDL3/SDL_gpu.h>

#include <string>

struct Renderer;
struct MediaItem;
typedef struct TTF_Font TTF_Font;

// The text last passed to renderTextTexture (before the empty-text replacement).
extern std::string lastRenderedText;
// The text last rendered into helpTexture (the help and status messages),
// kept apart from the info line and other texts so that a relayout can render
// the message on screen again.
extern std::string lastHelpText;
// The text last rendered into infoTexture (the info line).
extern std::string lastInfoText;

void renderTextTexture(Renderer& renderer, const std::string& text, TTF_Font* font, SDL_GPUTexture** slot,
                       float* size, const char* name);
float measureTextWidth(TTF_Font* font, const std::string& text);
// The title line of an item: "name [WxH] size", shortened to maxWidth with a font.
std::string formatMediaTitle(const MediaItem& item, TTF_Font* font, float width, float height, float maxWidth);
