// The GPU drivers held loaded ahead of the device: the device made while they
// are held keeps working once they are let go, and a start-up that never gets
// to the device lets them go at shut-down.
#include "render/gpu_driver_preload.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// Uploads four pixels into a texture and reads them back through the device.
bool roundTripsPixels(SDL_GPUDevice* device)
{
    const std::array<Uint8, 16> pixels = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
    info.width = info.height = 2;
    info.layer_count_or_depth = info.num_levels = 1;
    SDL_GPUTexture* texture = SDL_CreateGPUTexture(device, &info);
    SDL_GPUTransferBufferCreateInfo up{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, sizeof pixels, 0};
    SDL_GPUTransferBufferCreateInfo down{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, sizeof pixels, 0};
    SDL_GPUTransferBuffer* upload = SDL_CreateGPUTransferBuffer(device, &up);
    SDL_GPUTransferBuffer* download = SDL_CreateGPUTransferBuffer(device, &down);
    bool same = false;
    if (texture && upload && download) {
        std::memcpy(SDL_MapGPUTransferBuffer(device, upload, false), pixels.data(), sizeof pixels);
        SDL_UnmapGPUTransferBuffer(device, upload);
        SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
        SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
        SDL_GPUTextureTransferInfo source{upload, 0, 0, 0};
        SDL_GPUTextureRegion region{};
        region.texture = texture;
        region.w = region.h = 2;
        region.d = 1;
        SDL_UploadToGPUTexture(copy, &source, &region, false);
        SDL_GPUTextureTransferInfo target{download, 0, 0, 0};
        SDL_DownloadFromGPUTexture(copy, &region, &target);
        SDL_EndGPUCopyPass(copy);
        SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
        if (fence && SDL_WaitForGPUFences(device, true, &fence, 1)) {
            const void* read = SDL_MapGPUTransferBuffer(device, download, false);
            same = read && std::memcmp(read, pixels.data(), sizeof pixels) == 0;
            SDL_UnmapGPUTransferBuffer(device, download);
        }
        if (fence) SDL_ReleaseGPUFence(device, fence);
    }
    if (upload) SDL_ReleaseGPUTransferBuffer(device, upload);
    if (download) SDL_ReleaseGPUTransferBuffer(device, download);
    if (texture) SDL_ReleaseGPUTexture(device, texture);
    return same;
}

}  // namespace

TEST(GpuDriverPreload, TheDeviceMadeWhileTheDriversAreHeldWorksAfterTheyAreLetGo)
{
    releaseGpuDriverPreload();  // nothing held yet: nothing happens
    startGpuDriverPreload();
    startGpuDriverPreload();  // once only
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    finishGpuDriverPreload();
    SDL_GPUDevice* device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
    ASSERT_NE(device, nullptr) << SDL_GetError();
    releaseGpuDriverPreload();
    releaseGpuDriverPreload();
    EXPECT_TRUE(roundTripsPixels(device));
    // A second device, made with nothing held, works as well.
    SDL_GPUDevice* second = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
    ASSERT_NE(second, nullptr) << SDL_GetError();
    EXPECT_TRUE(roundTripsPixels(second));
    SDL_DestroyGPUDevice(second);
    SDL_DestroyGPUDevice(device);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
