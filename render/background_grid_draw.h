#pragma once
// Draws the blurred background's grid (render/background_grid.h) in bands
// of the target: around an opaque picture, or a whole content cell.

#include "render/background_bands.h"
#include "render/background_grid.h"

#include <SDL3/SDL_gpu.h>

// Whether the grid may be used at all; tests switch it off to compare the
// bands with the background drawn per pixel.
extern bool backgroundGridEnabled;

// Draws the background of `bands` of a W x H target from the current and the
// next blur texture, cross-faded by `fade`, under the pass's viewport over the
// whole target. Leaves the grid's pipeline bound.
void drawBackgroundGrid(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const BlurGrid& grid, const Bands& bands,
                        float width, float height, float fade, SDL_GPUTexture* current, SDL_GPUTexture* next);
