#pragma once
// The background behind the content: a solid colour that fades between
// pictures, or a blurred copy of the content that cross-fades. The fades'
// state and steps are render/background_fade.h, which the uploads of
// pictures and video frames use; this unit uses them and the uploads.

#include "render/background_fade.h"

#include <SDL3/SDL_surface.h>

struct Renderer;

// The clear colour of a draw by the background mode: Solid the background
// colour, Light and Dark their greys; Blur keeps the colour last chosen (the
// blurred picture is drawn over it). Stored in baseBackgroundColor.
void chooseBaseBackgroundColour(const Renderer& renderer);
// Mean colour of a 4 x 4 sample grid, darkened into 0.01..0.91.
Colour4 averageSurfaceColor(SDL_Surface* picture, int width, int height);
void setDiscPreviewBackground(Renderer& renderer, SDL_Surface* cover);
void releaseMediaTextures(Renderer& renderer);
void releaseVideoDepthTexture(Renderer& renderer);
