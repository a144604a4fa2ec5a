#include "render/texture_upload.h"

#include "render/background.h"
#include "render/gpu_helpers.h"
#include "render/image_header.h"
#include "render/renderer.h"

#include <cstring>

Uint32 mipLevelCount(Uint32 width, Uint32 height)
{
    Uint32 side = width > height ? width : height;
    Uint32 levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

void releaseTexture(SDL_GPUDevice* device, SDL_GPUTexture*& slot)
{
    if (slot && device) {
        SDL_ReleaseGPUTexture(device, slot);
    }
    slot = nullptr;
}

namespace {

SDL_GPUTexture* createRgbaTexture(SDL_GPUDevice* device, Uint32 width, Uint32 height, Uint32 levels,
                                  const char* name)
{
    return createGpuTexture(device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                            SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width, height, levels,
                            name);
}

// Copies the surface rows packed (pitch 4 x width) into a mapped buffer.
void copyRowsPacked(Uint8* dst, const SDL_Surface* surface)
{
    const size_t rowBytes = static_cast<size_t>(surface->w) * 4;
    const auto* src = static_cast<const Uint8*>(surface->pixels);
    for (int y = 0; y < surface->h; ++y) {
        std::memcpy(dst + rowBytes * y, src + static_cast<size_t>(surface->pitch) * y, rowBytes);
    }
}

}  // namespace

int uploadSurfaceTexture(Renderer* r, SDL_Surface* surface, SDL_GPUTexture** slot, const char* name, bool reuse,
                         bool wait, bool mipmaps)
{
    if (!r || !r->device || !surface || !surface->pixels || !slot) return -1;
    if (surface->w <= 0 || surface->h <= 0) return -1;
    if (!isImageSizeSafe(static_cast<uint64_t>(surface->w), static_cast<uint64_t>(surface->h))) return -1;
    if (surface->pitch < 4 * surface->w) return -1;

    SDL_GPUDevice* device = r->device;
    const Uint32 width = static_cast<Uint32>(surface->w);
    const Uint32 height = static_cast<Uint32>(surface->h);
    const Uint32 levels = mipmaps ? mipLevelCount(width, height) : 1;
    const bool reusing = reuse && *slot;

    SDL_GPUTexture* texture = *slot;
    if (reusing) {
        SDL_SetGPUTextureName(device, texture, name);
    } else {
        texture = createRgbaTexture(device, width, height, levels, name);
        if (!texture) return -1;
    }
    auto fail = [&](SDL_GPUTransferBuffer* buffer) {
        if (buffer) SDL_ReleaseGPUTransferBuffer(device, buffer);
        if (!reusing) SDL_ReleaseGPUTexture(device, texture);
        return -1;
    };

    SDL_GPUTransferBufferCreateInfo bufferInfo{};
    bufferInfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    bufferInfo.size = width * height * 4;
    SDL_GPUTransferBuffer* buffer = SDL_CreateGPUTransferBuffer(device, &bufferInfo);
    if (!buffer) return fail(nullptr);

    auto* mapped = static_cast<Uint8*>(SDL_MapGPUTransferBuffer(device, buffer, false));
    if (!mapped) return fail(buffer);
    copyRowsPacked(mapped, surface);
    SDL_UnmapGPUTransferBuffer(device, buffer);

    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (!cmd) return fail(buffer);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    if (!copy) {
        SDL_CancelGPUCommandBuffer(cmd);
        return fail(buffer);
    }
    SDL_GPUTextureTransferInfo source{};
    source.transfer_buffer = buffer;
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.w = width;
    region.h = height;
    region.d = 1;
    SDL_UploadToGPUTexture(copy, &source, &region, reusing);
    SDL_EndGPUCopyPass(copy);
    if (levels > 1) {
        SDL_GenerateMipmapsForGPUTexture(cmd, texture);
    }
    const bool submitted = wait ? submitAndWait(device, cmd) : SDL_SubmitGPUCommandBuffer(cmd);
    if (!submitted) return fail(buffer);

    SDL_ReleaseGPUTransferBuffer(device, buffer);
    if (!reusing) {
        if (*slot) SDL_ReleaseGPUTexture(device, *slot);
        *slot = texture;
    }
    return 0;
}

int uploadTextureWithMipmaps(Renderer& r, SDL_Surface* surface, SDL_GPUTexture** slot, const char* name)
{
    if (!slot) return -1;
    releaseTexture(r.device, *slot);
    // The same checked path as every other upload: a fresh texture with its
    // mip chain. It is not waited for: the GPU runs submissions in order, so
    // the texture is complete before any later draw reads it, and waiting
    // would stall start-up behind every upload still queued.
    return uploadSurfaceTexture(&r, surface, slot, name, false, false, true);
}

void updateBlurTextures(Renderer* r, SDL_GPUTexture* source, unsigned width, int height, bool nextOnly, bool wait)
{
    if (!r || !r->device || !source) return;
    SDL_GPUDevice* device = r->device;
    if (!blurTextureCurrent) blurTextureCurrent = createRgbaTexture(device, 32, 32, 6, "Blur Texture Current");
    if (!blurTextureNext) blurTextureNext = createRgbaTexture(device, 32, 32, 6, "Blur Texture Next");
    if (!blurTextureCurrent || !blurTextureNext) return;

    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (!cmd) return;
    if (r->stereoFormat == 2) {
        width /= 2;  // only the colour half of a colour-plus-depth picture
    }
    auto blitInto = [&](SDL_GPUTexture* target) {
        SDL_GPUBlitInfo blit{};
        blit.source.texture = source;
        blit.source.w = width;
        blit.source.h = static_cast<Uint32>(height);
        blit.destination.texture = target;
        blit.destination.w = 32;
        blit.destination.h = 32;
        blit.load_op = SDL_GPU_LOADOP_DONT_CARE;
        blit.filter = SDL_GPU_FILTER_LINEAR;
        SDL_BlitGPUTexture(cmd, &blit);
        SDL_GenerateMipmapsForGPUTexture(cmd, target);
    };
    if (nextOnly) {
        blitInto(blurTextureNext);
        SDL_SubmitGPUCommandBuffer(cmd);
        return;
    }
    blitInto(blurTextureCurrent);
    blitInto(blurTextureNext);
    if (wait) {
        if (submitAndWait(device, cmd)) {
            endBlurFade();
        }
    } else {
        SDL_SubmitGPUCommandBuffer(cmd);
    }
}
