#include "render/gpu_upscale.h"

#include "common/unfilled_surface.h"

#include "render/gpu_helpers.h"
#include "render/gpu_pipelines.h"
#include "render/guide_average.h"
#include "render/image_header.h"
#include "render/quad_draw.h"
#include "render/renderer.h"
#include "render/texture_upload.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <thread>

namespace {

// The two refine parameters of the Depth Refine shaders: the spatial sigma in
// depth texels and the colour sigma (the same values the video depth uses).
constexpr float refineSpatialSigma = 1.35f;
constexpr float refineColourSigma = 0.12f;

bool isAbgrPicture(const SDL_Surface* s)
{
    return s && s->format == SDL_PIXELFORMAT_ABGR8888 && s->w > 0 && s->h > 0 && s->pitch >= 4 * s->w;
}

// A target the renderer may make and whose bytes fit one transfer buffer.
bool isTargetSizeUsable(int width, int height)
{
    if (width < 1 || height < 1) return false;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    return isImageSizeSafe(static_cast<uint64_t>(width), static_cast<uint64_t>(height)) &&
           bytes <= std::numeric_limits<Uint32>::max();
}

// Gives access to a surface's pixels for the duration of a scope.
class SurfacePixels {
public:
    explicit SurfacePixels(SDL_Surface* s) : surface_(s), locked_(SDL_MUSTLOCK(s) ? SDL_LockSurface(s) : true) {}
    ~SurfacePixels()
    {
        if (locked_ && SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    }
    SurfacePixels(const SurfacePixels&) = delete;
    SurfacePixels& operator=(const SurfacePixels&) = delete;
    const Uint8* get() const { return locked_ ? static_cast<const Uint8*>(surface_->pixels) : nullptr; }

private:
    SDL_Surface* surface_;
    bool locked_;
};

// The GPU objects of one pass, all released when the pass ends however it ends.
struct PassObjects {
    SDL_GPUDevice* device;
    SDL_GPUTexture* input = nullptr;
    SDL_GPUTexture* guide = nullptr;
    SDL_GPUTexture* output = nullptr;
    SDL_GPUTransferBuffer* upload = nullptr;
    SDL_GPUTransferBuffer* download = nullptr;

    explicit PassObjects(SDL_GPUDevice* d) : device(d) {}
    PassObjects(const PassObjects&) = delete;
    PassObjects& operator=(const PassObjects&) = delete;
    ~PassObjects()
    {
        for (SDL_GPUTexture* texture : {input, guide, output}) {
            if (texture) SDL_ReleaseGPUTexture(device, texture);
        }
        for (SDL_GPUTransferBuffer* buffer : {upload, download}) {
            if (buffer) SDL_ReleaseGPUTransferBuffer(device, buffer);
        }
    }
};

SDL_GPUTransferBuffer* createTransferBuffer(SDL_GPUDevice* device, SDL_GPUTransferBufferUsage usage, int width,
                                            int height)
{
    SDL_GPUTransferBufferCreateInfo info{};
    info.usage = usage;
    info.size = static_cast<Uint32>(width) * static_cast<Uint32>(height) * 4;
    return SDL_CreateGPUTransferBuffer(device, &info);
}

SDL_GPUTexture* createOutputTexture(SDL_GPUDevice* device, int width, int height, const char* name)
{
    return createGpuTexture(device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                            SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET,
                            static_cast<Uint32>(width), static_cast<Uint32>(height), 1, name);
}

// Copies the surface's rows, packed to 4 x width bytes, into the upload buffer
// (a large picture in bands on several threads).
bool fillUploadBuffer(SDL_GPUDevice* device, SDL_GPUTransferBuffer* buffer, SDL_Surface* surface)
{
    SurfacePixels pixels(surface);
    if (!pixels.get()) return false;
    auto* mapped = static_cast<Uint8*>(SDL_MapGPUTransferBuffer(device, buffer, false));
    if (!mapped) return false;
    const bool written = writePicturePixels(mapped, surface);
    SDL_UnmapGPUTransferBuffer(device, buffer);
    return written;
}

SDL_GPUTextureRegion wholeTexture(SDL_GPUTexture* texture, int width, int height)
{
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.w = static_cast<Uint32>(width);
    region.h = static_cast<Uint32>(height);
    region.d = 1;
    return region;
}

// One draw of the unit quad over the whole width x height target.
void drawWholeTarget(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, SDL_GPUGraphicsPipeline* pipeline,
                     SDL_GPUTexture* const* textures, int textureCount, const ResampleUniforms& block, int width,
                     int height)
{
    bindQuadPipeline(pass, pipeline);
    bindQuadTextures(pass, textures, textureCount);
    const SDL_GPUViewport viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
    SDL_SetGPUViewport(pass, &viewport);
    const VertexUniforms vertex = fullTargetBlock(1.0f, 1.0f, 0, 2.0f);
    drawQuadWith(cmd, pass, vertex, &block, sizeof block);
}

// Records the download of `output` into `buffer`, submits, waits, and copies
// the rows into a new ABGR8888 surface. Consumes the command buffer.
SDL_Surface* finishWithReadBack(SDL_GPUDevice* device, SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* output,
                                SDL_GPUTransferBuffer* buffer, int width, int height)
{
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    if (!copy) {
        SDL_CancelGPUCommandBuffer(cmd);
        return nullptr;
    }
    const SDL_GPUTextureRegion region = wholeTexture(output, width, height);
    SDL_GPUTextureTransferInfo destination{};
    destination.transfer_buffer = buffer;
    SDL_DownloadFromGPUTexture(copy, &region, &destination);
    SDL_EndGPUCopyPass(copy);
    if (!submitAndWait(device, cmd)) return nullptr;

    auto* mapped = static_cast<Uint8*>(SDL_MapGPUTransferBuffer(device, buffer, false));
    if (!mapped) return nullptr;
    // Every row is copied over below, in bands: no clear on one thread first.
    SDL_Surface* result = createUnfilledSurface(width, height, SDL_PIXELFORMAT_ABGR8888);
    // The buffer's packed rows seen as a surface, so that a large read-back
    // is copied in bands on several threads, as uploads are.
    SDL_Surface* downloaded =
        result ? SDL_CreateSurfaceFrom(width, height, SDL_PIXELFORMAT_ABGR8888, mapped, width * 4) : nullptr;
    const bool copied = downloaded && result->pitch == width * 4 &&
                        writePicturePixels(static_cast<Uint8*>(result->pixels), downloaded);
    SDL_DestroySurface(downloaded);
    SDL_UnmapGPUTransferBuffer(device, buffer);
    if (!copied) {
        SDL_DestroySurface(result);
        return nullptr;
    }
    return result;
}

// The depth map's grid as one RGBA8 picture: per texel the guide's average
// colour over it in red, green and blue, the depth level in alpha. Null when
// a surface's pixels cannot be had.
SDL_Surface* makeGuideAndDepthPicture(SDL_Surface* guide, SDL_Surface* depth)
{
    SurfacePixels guidePixels(guide);
    SurfacePixels depthPixels(depth);
    if (!guidePixels.get() || !depthPixels.get()) return nullptr;
    SDL_Surface* packed = SDL_CreateSurface(depth->w, depth->h, SDL_PIXELFORMAT_ABGR8888);
    if (!packed) return nullptr;
    if (packed->pitch != packed->w * 4) {  // the averaging writes packed rows
        SDL_DestroySurface(packed);
        return nullptr;
    }
    // On the main thread, inside a GPU job: spread over a few threads.
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    packGuideWithDepth({guidePixels.get(), guide->w, guide->h, static_cast<size_t>(guide->pitch)},
                       {depthPixels.get(), depth->w, depth->h, static_cast<size_t>(depth->pitch)},
                       static_cast<uint8_t*>(packed->pixels), threads);
    return packed;
}

}  // namespace

SDL_Surface* upscaleColorOnGpu(Renderer* renderer, SDL_Surface* source, int width, int height)
{
    // The Lanczos pipeline is one of those created after the first frame's;
    // when it failed it is null and the blit below stands in.
    finishRendererPipelines();
    if (!renderer || !renderer->device || !isAbgrPicture(source) || !isTargetSizeUsable(width, height) ||
        !isTargetSizeUsable(source->w, source->h)) {
        return nullptr;
    }
    SDL_GPUDevice* device = renderer->device;
    PassObjects gpu(device);
    gpu.input = createGpuTexture(device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER,
                                 static_cast<Uint32>(source->w), static_cast<Uint32>(source->h), 1,
                                 "Upscale Input Texture");
    gpu.output = createOutputTexture(device, width, height, "Upscale Output Texture");
    gpu.upload = createTransferBuffer(device, SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, source->w, source->h);
    gpu.download = createTransferBuffer(device, SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, width, height);
    if (!gpu.input || !gpu.output || !gpu.upload || !gpu.download) return nullptr;
    if (!fillUploadBuffer(device, gpu.upload, source)) return nullptr;

    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (!cmd) return nullptr;
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    if (!copy) {
        SDL_CancelGPUCommandBuffer(cmd);
        return nullptr;
    }
    SDL_GPUTextureTransferInfo upload{};
    upload.transfer_buffer = gpu.upload;
    const SDL_GPUTextureRegion inputRegion = wholeTexture(gpu.input, source->w, source->h);
    SDL_UploadToGPUTexture(copy, &upload, &inputRegion, false);
    SDL_EndGPUCopyPass(copy);

    if (lanczosPipeline && sharedVertexBuffer && sharedIndexBuffer) {
        SDL_GPURenderPass* pass = beginOverwritePass(cmd, gpu.output, false);
        if (!pass) {
            SDL_CancelGPUCommandBuffer(cmd);
            return nullptr;
        }
        const ResampleUniforms block{{static_cast<float>(source->w), static_cast<float>(source->h),
                                      static_cast<float>(width), static_cast<float>(height)}};
        drawWholeTarget(cmd, pass, lanczosPipeline, &gpu.input, 1, block, width, height);
        SDL_EndGPURenderPass(pass);
    } else {
        SDL_GPUBlitInfo blit{};
        blit.source.texture = gpu.input;
        blit.source.w = static_cast<Uint32>(source->w);
        blit.source.h = static_cast<Uint32>(source->h);
        blit.destination.texture = gpu.output;
        blit.destination.w = static_cast<Uint32>(width);
        blit.destination.h = static_cast<Uint32>(height);
        blit.load_op = SDL_GPU_LOADOP_DONT_CARE;
        blit.filter = SDL_GPU_FILTER_LINEAR;
        SDL_BlitGPUTexture(cmd, &blit);
    }
    return finishWithReadBack(device, cmd, gpu.output, gpu.download, width, height);
}

SDL_Surface* upscaleDepthOnGpu(Renderer* renderer, SDL_Surface* guide, SDL_Surface* depth, int width, int height)
{
    finishRendererPipelines();  // the depth refinement pipeline is created after the first frame's
    if (!renderer || !renderer->device || !depthRefinePipeline || !isAbgrPicture(guide) || !isAbgrPicture(depth) ||
        !isTargetSizeUsable(width, height)) {
        return nullptr;
    }
    SDL_GPUDevice* device = renderer->device;
    PassObjects gpu(device);
    // The refinement reads the guide at full size only for each output
    // pixel's own colour; the colours it compares that with, one per depth
    // texel, are the guide's averages over each texel, which travel with
    // the depth in one small texture.
    SDL_Surface* packed = makeGuideAndDepthPicture(guide, depth);
    const bool uploaded =
        packed && uploadSurfaceTexture(renderer, guide, &gpu.guide, "Depth Guide Texture", false, true, false) == 0 &&
        uploadSurfaceTexture(renderer, packed, &gpu.input, "Depth Input Texture", false, true, false) == 0;
    SDL_DestroySurface(packed);
    if (!uploaded) return nullptr;
    gpu.output = createOutputTexture(device, width, height, "Depth Upscale Texture");
    gpu.download = createTransferBuffer(device, SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, width, height);
    if (!gpu.output || !gpu.download) return nullptr;

    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (!cmd) return nullptr;
    SDL_GPURenderPass* pass = beginOverwritePass(cmd, gpu.output, false);
    if (!pass) {
        SDL_CancelGPUCommandBuffer(cmd);
        return nullptr;
    }
    SDL_GPUTexture* textures[2] = {gpu.guide, gpu.input};
    const ResampleUniforms block{
        {static_cast<float>(depth->w), static_cast<float>(depth->h), refineSpatialSigma, refineColourSigma}};
    drawWholeTarget(cmd, pass, depthRefinePipeline, textures, 2, block, width, height);
    SDL_EndGPURenderPass(pass);
    return finishWithReadBack(device, cmd, gpu.output, gpu.download, width, height);
}
