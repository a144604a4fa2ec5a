#pragma once
// Small GPU steps shared by the uploads and the off-screen passes.

#include <SDL3/SDL_gpu.h>

SDL_GPUTexture* createGpuTexture(SDL_GPUDevice* device, SDL_GPUTextureFormat format, SDL_GPUTextureUsageFlags usage,
                                 Uint32 width, Uint32 height, Uint32 levels, const char* name);
// Submits the command buffer and waits until the GPU has finished it.
bool submitAndWait(SDL_GPUDevice* device, SDL_GPUCommandBuffer* cmd);
// A render pass into `target` whose old contents are not needed.
SDL_GPURenderPass* beginOverwritePass(SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* target, bool cycle);
// A render pass into `target` cleared to `rgba` first.
SDL_GPURenderPass* beginClearedPass(SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* target, const float rgba[4]);
