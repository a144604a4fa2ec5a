#pragma once
// The CPU cost of recording the interface pass, for tests and benchmarks:
// the pass is recorded `repeats` times into one render pass over an
// off-screen target of the window's pixel size; only the recording is
// timed, the GPU work is submitted and waited for afterwards. Needs the
// renderer brought up.

#include "render/frame_draw.h"
#include "render/quad_draw.h"
#include "render/renderer.h"

#include <SDL3/SDL_gpu.h>

#include <chrono>
#include <functional>

// Mean microseconds of one recording; negative when the GPU refused the
// target or the pass. `around`, when given, runs around the timed loop
// (for example to count allocations) and receives the loop.
inline double interfacePassRecordMicros(Renderer& r, int repeats,
                                        const std::function<void(const std::function<void()>&)>& around = {})
{
    const auto width = static_cast<Uint32>(r.windowPixelSize.x), height = static_cast<Uint32>(r.windowPixelSize.y);
    if (!r.device || width == 0 || height == 0 || repeats < 1) return -1;
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = SDL_GetGPUSwapchainTextureFormat(r.device, r.window);
    info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
    info.width = width;
    info.height = height;
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    SDL_GPUTexture* target = SDL_CreateGPUTexture(r.device, &info);
    SDL_GPUCommandBuffer* cmd = target ? SDL_AcquireGPUCommandBuffer(r.device) : nullptr;
    SDL_GPUColorTargetInfo colour{};
    colour.texture = target;
    colour.load_op = SDL_GPU_LOADOP_CLEAR;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = cmd ? SDL_BeginGPURenderPass(cmd, &colour, 1, nullptr) : nullptr;
    double micros = -1;
    if (pass) {
        iconVertexUniforms.projection = uiProjection(r.windowPixelSize.x, r.windowPixelSize.y);
        spriteVertexUniforms.projection = uiProjection(r.windowPixelSize.x, r.windowPixelSize.y);
        const float W = static_cast<float>(width), H = static_cast<float>(height);
        const auto loop = [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < repeats; ++i) recordInterfacePass(r, cmd, pass, W, H);
            micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                     repeats;
        };
        if (around) {
            around(loop);
        } else {
            loop();
        }
        SDL_EndGPURenderPass(pass);
    }
    if (cmd) {
        SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
        if (fence) {
            SDL_WaitForGPUFences(r.device, true, &fence, 1);
            SDL_ReleaseGPUFence(r.device, fence);
        } else {
            micros = -1;
        }
    }
    if (target) SDL_ReleaseGPUTexture(r.device, target);
    return micros;
}
