#pragma once
// The open options menu drawn by the interface pass: backdrop, header icon
// and entries from the menu's text atlas.

#include "render/interface_view.h"

struct Renderer;
struct SDL_GPUCommandBuffer;
struct SDL_GPURenderPass;

void drawOptionsMenu(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float W, float H,
                     const InterfaceView& view);
