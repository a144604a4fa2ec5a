#pragma once
// The two kinds of quad the interface pass draws: a sprite from the bound
// texture (solid, tinted alpha as a capsule, or the texture's own colours)
// and an icon of the icon sheet. Both write only the uniform members they
// use; the caller binds the pipeline and texture first.

#include "layout/theme.h"
#include "render/audio_screen_layout.h"
#include "render/uniforms.h"

struct SDL_GPUCommandBuffer;
struct SDL_GPURenderPass;

// The part of the bound texture a sprite shows (offset and extent in uv).
void setSpriteCell(float u, float v, float du, float dv);

// A sprite over `quad`; `stretch` is the capsule's stretch point r (0.5 for
// a texture drawn as it is).
void drawInterfaceSprite(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const InterfaceQuad& quad,
                         const UiColor& colour, float opacity, int shape, float stretch = 0.5f);

struct IconLook {
    UiColor colour{1, 1, 1, 1};
    float opacity = 1;
    float spinPhase = 0;
    bool spinning = false;
    bool silhouette = false;  // a flat white shape (the depth half of Color + Depth)
};
// Icon `icon` of the sheet over `quad`.
void drawInterfaceIcon(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, int icon, const InterfaceQuad& quad,
                       const IconLook& look);
