#pragma once
// The on-screen controls drawn by the interface pass: the slider tracks with
// the seek bar's chapter ticks, every visible control's plate and icon (the
// loading indicator turning), and the drawn pointer.

#include "render/interface_layout.h"
#include "render/interface_view.h"

struct Renderer;
struct SDL_GPUCommandBuffer;
struct SDL_GPURenderPass;

// The scale of one interface copy from the renderer's UI scale.
InterfaceScale interfaceScale(const Renderer& r, const InterfaceView& view);

void drawSliderTracks(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const InterfaceScale& scale,
                      const InterfacePalette& palette, const InterfaceView& view);
void drawControls(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const InterfaceScale& scale,
                  const InterfacePalette& palette, const InterfaceView& view);
void drawPointer(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const InterfaceScale& scale,
                 const InterfacePalette& palette, const InterfaceView& view);
