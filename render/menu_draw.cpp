#include "render/menu_draw.h"

#include "render/renderer.h"

void drawOptionsMenu(Renderer&, SDL_GPUCommandBuffer*, SDL_GPURenderPass*, float, float, const InterfaceView&) {}
