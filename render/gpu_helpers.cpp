/*
 * Fills in SDL's GPU descriptions for a single-layer 2D texture and for passes with one colour
 * target and no depth target, and submits work with a wait; failures come back as null or false.
 */
#include "render/gpu_helpers.h"

SDL_GPUTexture* createGpuTexture(SDL_GPUDevice* device, SDL_GPUTextureFormat format, SDL_GPUTextureUsageFlags usage,
                                 Uint32 width, Uint32 height, Uint32 levels, const char* name)
{
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = format;
    info.usage = usage;
    info.width = width;
    info.height = height;
    info.layer_count_or_depth = 1;
    info.num_levels = levels;
    SDL_GPUTexture* texture = SDL_CreateGPUTexture(device, &info);
    if (texture && name) SDL_SetGPUTextureName(device, texture, name);
    return texture;
}

bool submitAndWait(SDL_GPUDevice* device, SDL_GPUCommandBuffer* cmd)
{
    // Submitting uses up the command buffer, so the caller must not touch it afterwards, even on
    // failure.
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    if (!fence) return false;
    const bool ok = SDL_WaitForGPUFences(device, true, &fence, 1);
    SDL_ReleaseGPUFence(device, fence);
    return ok;
}

SDL_GPURenderPass* beginClearedPass(SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* target, const float rgba[4])
{
    SDL_GPUColorTargetInfo colour{};
    colour.texture = target;
    colour.clear_color = {rgba[0], rgba[1], rgba[2], rgba[3]};
    colour.load_op = SDL_GPU_LOADOP_CLEAR;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    return SDL_BeginGPURenderPass(cmd, &colour, 1, nullptr);
}

SDL_GPURenderPass* beginOverwritePass(SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* target, bool cycle)
{
    SDL_GPUColorTargetInfo colour{};
    colour.texture = target;
    // Pixels the pass does not draw are undefined, so its draws must cover all that is read later.
    // That also permits cycling, which may swap in fresh storage while the GPU still uses the old.
    colour.load_op = SDL_GPU_LOADOP_DONT_CARE;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    colour.cycle = cycle;
    return SDL_BeginGPURenderPass(cmd, &colour, 1, nullptr);
}
