// Renderer::init and Renderer::shutdown: the main window, the GPU device and
// every GPU object the renderer keeps for the whole run.
#include "common/media_item.h"
#include "common/session_log.h"
#include "common/thread_name.h"
#include "layout/guide_state.h"
#include "layout/theme.h"
#include "render/background_cache.h"
#include "render/background.h"
#include "render/background_fade.h"
#include "render/background_grid_draw.h"
#include "render/content_layout.h"
#include "render/gpu_driver_preload.h"
#include "render/gpu_helpers.h"
#include "render/gpu_pipelines.h"
#include "render/guide_draw.h"
#include "render/icon_ring.h"
#include "render/image_header.h"
#include "render/image_loader.h"
#include "render/install_paths.h"
#include "render/jpeg_scaled_decode.h"
#include "render/planes_builds.h"
#include "render/stereo_format.h"
#include "render/interface_hooks.h"
#include "render/native_display.h"
#include "render/quad_draw.h"
#include "render/renderer.h"
#include "render/text_texture.h"
#include "render/texture_upload.h"
#include "render/view_cache.h"
#include "render/ui_fonts.h"
#include "render/video_upload.h"

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_log.h>
#include <SDL3_image/SDL_image.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern int forcedStereoFormat;

namespace {

bool windowClaimed = false;

// The start picture's decode on its own thread. Whoever owns it joins the
// thread, on every path out of it. When the picture is upright and converts
// pixel by pixel, the thread waits for the offer of the upload made ready for
// it (offerTarget) and writes the decoded rows straight into it as ABGR8888,
// with the smaller levels of its mip chain behind them, instead of into a
// converted copy: one pass over the picture less, no second full-size copy in
// memory, and a chain ready without work on the main thread.
//
// A large JPEG is first decoded at a fraction of its size (a preview) that
// still covers the window, which takes a fraction of the time: start-up shows
// that, and the whole picture follows it as soon as it is decoded.
class StartPictureDecode {
public:
    ~StartPictureDecode()
    {
        finish();
        if (preview_) SDL_DestroySurface(preview_);
        if (picture_) SDL_DestroySurface(picture_);
    }

    // previewDenominator above 1 asks for the preview first (a JPEG only).
    void start(const std::string& path, int previewDenominator)
    {
        started_ = true;
        previewWanted_ = previewDenominator > 1;
        try {
            thread_ = std::thread([this, path, previewDenominator] {
                nameThisThread("StartPicture");
                run(path, previewDenominator);
            });
        } catch (const std::system_error&) {
            previewWanted_ = false;  // no thread to be had: decode the whole here, as loadImage does
            offerTarget({});
            run(path, 1);
        }
    }

    // Where the upload wants the pixels; an empty target when it will not
    // take them. Only the first offer counts.
    void offerTarget(const PictureUploadTarget& target)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (offered_) return;
            offered_ = true;
            target_ = target;
        }
        changed_.notify_all();
    }

    // Waits for the preview and hands it over (upright, ABGR8888); null when
    // none was asked for or it could not be made (the whole picture is then
    // all there is).
    SDL_Surface* takePreview()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return previewDone_ || !previewWanted_; });
        SDL_Surface* p = preview_;
        preview_ = nullptr;
        return p;
    }

    void finish()
    {
        offerTarget({});
        if (thread_.joinable()) thread_.join();
    }

    // The whole picture is decoded (finish then does not wait).
    bool decoded() const { return done_.load(); }
    bool finished() const { return started_ && !thread_.joinable(); }

    // After finish: the picture (null when it could not be decoded), and
    // whether its pixels are in the offered target already.
    SDL_Surface* picture() const { return picture_; }
    bool wroteTarget() const { return wroteTarget_; }

    SDL_Surface* take()
    {
        SDL_Surface* p = picture_;
        picture_ = nullptr;
        return p;
    }

private:
    void run(const std::string& path, int previewDenominator)
    {
        if (previewDenominator > 1) {
            std::string error;
            SDL_Surface* preview = decodeJpegScaled(path, previewDenominator, error);
            if (!preview) SDL_Log("No preview of the start picture: %s", error.c_str());
            preview = applySurfaceOrientation(preview, path);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                preview_ = preview;
                previewDone_ = true;
            }
            changed_.notify_all();
        }
        decodeWhole(path);
        done_ = true;
    }

    void decodeWhole(const std::string& path)
    {
        SDL_Surface* decoded = decodeImage(path);
        if (decoded && decodedImageConvertsDirectly(decoded, path)) {
            PictureUploadTarget target;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return offered_; });
                target = target_;
            }
            if (writePictureWithMipChain(target, decoded)) {
                SessionLog::write("INFO", "image_decode_end", "result=ready");
                picture_ = decoded;
                wroteTarget_ = true;
                return;
            }
        }
        picture_ = finishDecodedImage(decoded, path);
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool offered_ = false;
    PictureUploadTarget target_;
    bool previewWanted_ = false;
    bool previewDone_ = false;
    SDL_Surface* preview_ = nullptr;
    std::atomic<bool> done_{false};
    bool started_ = false;
    SDL_Surface* picture_ = nullptr;
    bool wroteTarget_ = false;
};

// The whole start picture while its preview is on screen, and the texture it
// replaces; nothing when start-up showed the whole picture at once.
struct PendingStartPicture {
    std::unique_ptr<StartPictureDecode> decode;
    SDL_GPUTexture* previewTexture = nullptr;
    std::string itemPath;  // the item on screen while it is
    Uint32 width = 0, height = 0;
    bool offered = false;  // its upload is ready and offered to the decode
};
PendingStartPicture pendingStart;

// The scaling at which a start picture is first decoded as a preview: a flat
// JPEG larger than twice the window it opens in, at the largest of libjpeg's
// scalings that still covers that window's pixels. 1: no preview.
int startPreviewDenominator(const MediaItem& item, uint64_t width, uint64_t height, Vec2f display, float density)
{
    if (decodeFormatLabel(item.loadPath) != "jpeg") return 1;
    const int format = stereoFormatFromPath(item.loadPath);
    const bool flat =
        format == StereoFormat::Plain2D || (format == StereoFormat::Unspecified && forcedStereoFormat == 0);
    if (!flat) return 1;
    const Vec2f picture{static_cast<float>(width), static_cast<float>(height)};
    const Vec2f window = fitImageSize(picture, display, contentFitFraction);
    return jpegScaleDenominator(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                static_cast<uint32_t>(std::ceil(window.x * density)),
                                static_cast<uint32_t>(std::ceil(window.y * density)));
}

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_DestroySurface(surface); }
};
using SurfacePointer = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// One of the installed icon sheets, decoded (with the generated ring drawn
// into it when asked); null when it cannot be decoded.
SurfacePointer decodeSheet(const char* file, bool drawRing)
{
    const std::string path = assetPath(file).string();
    SurfacePointer sheet(IMG_Load(path.c_str()));
    if (sheet && drawRing && sheet->format == SDL_PIXELFORMAT_ABGR8888 && SDL_LockSurface(sheet.get())) {
        drawIconRing(static_cast<uint8_t*>(sheet->pixels), sheet->w, sheet->h, static_cast<size_t>(sheet->pitch), 44);
        SDL_UnlockSurface(sheet.get());
    }
    return sheet;
}

// Uploads a decoded icon sheet; -1 when there is none.
int uploadSheet(Renderer& r, SDL_Surface* sheet, SDL_GPUTexture** slot, const char* name)
{
    if (!sheet) return -1;
    // Not waited for: the GPU finishes it before the first frame reads it.
    return uploadSurfaceTexture(&r, sheet, slot, name, false, false, true);
}

void setStartUniforms(const Renderer& r)
{
    imageVertexUniforms = VertexUniforms{};
    imageVertexUniforms.model = identityMatrix();
    imageVertexUniforms.cell[0] = imageVertexUniforms.cell[1] = imageVertexUniforms.cell[2] = 1.0f;
    setCellFlag(imageVertexUniforms, 0);
    iconVertexUniforms = VertexUniforms{};
    iconVertexUniforms.model = identityMatrix();
    iconVertexUniforms.projection = identityMatrix();
    for (float& c : iconVertexUniforms.cell) c = 8.0f;
    imageFragmentUniforms = ImageFragmentUniforms{};
    imageFragmentUniforms.opacity = r.contentOpacity;
    imageFragmentUniforms.drawMode = r.outputMode;
    imageFragmentUniforms.sourceFormat = r.stereoFormat;
    imageFragmentUniforms.strength = 1.0f;
    imageFragmentUniforms.depthRange = 1.0f;
    imageFragmentUniforms.parallaxOffset = 0.005f;
    imageFragmentUniforms.transitionProgress = 1.0f;
    iconFragmentUniforms = IconFragmentUniforms{};
    iconFragmentUniforms.colour[0] = iconFragmentUniforms.colour[1] = iconFragmentUniforms.colour[2] =
        iconFragmentUniforms.colour[3] = 1.0f;
    iconFragmentUniforms.opacity = 1.0f;
    spriteFragmentUniforms = SpriteFragmentUniforms{};
}

void createQuadObjects(Renderer& r)
{
    SDL_GPUDevice* device = r.device;
    SDL_GPUSamplerCreateInfo sampler{};
    sampler.min_filter = SDL_GPU_FILTER_LINEAR;
    sampler.mag_filter = SDL_GPU_FILTER_LINEAR;
    sampler.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_LINEAR;
    sampler.address_mode_u = sampler.address_mode_v = sampler.address_mode_w =
        SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    sampler.mip_lod_bias = -0.5f;
    sampler.enable_anisotropy = true;
    sampler.max_anisotropy = 4.0f;
    sampler.min_lod = -128.0f;
    sampler.max_lod = 128.0f;
    quadSampler = SDL_CreateGPUSampler(device, &sampler);
    // Video planes are read by gathers of their level 0, which an
    // anisotropic sampler does not give right on every driver.
    sampler.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    sampler.mip_lod_bias = 0.0f;
    sampler.enable_anisotropy = false;
    sampler.max_anisotropy = 1.0f;
    planeSampler = SDL_CreateGPUSampler(device, &sampler);

    SDL_GPUBufferCreateInfo vertexInfo{SDL_GPU_BUFFERUSAGE_VERTEX, sizeof quadVertices, 0};
    sharedVertexBuffer = SDL_CreateGPUBuffer(device, &vertexInfo);
    SDL_SetGPUBufferName(device, sharedVertexBuffer, "Shared Vertex Buffer");
    SDL_GPUBufferCreateInfo indexInfo{SDL_GPU_BUFFERUSAGE_INDEX, sizeof quadIndices, 0};
    sharedIndexBuffer = SDL_CreateGPUBuffer(device, &indexInfo);

    SDL_GPUTransferBufferCreateInfo transferInfo{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD,
                                                 sizeof quadVertices + sizeof quadIndices, 0};
    SDL_GPUTransferBuffer* transfer = SDL_CreateGPUTransferBuffer(device, &transferInfo);
    if (!transfer) return;
    if (auto* mapped = static_cast<Uint8*>(SDL_MapGPUTransferBuffer(device, transfer, false))) {
        std::memcpy(mapped, quadVertices, sizeof quadVertices);
        std::memcpy(mapped + sizeof quadVertices, quadIndices, sizeof quadIndices);
        SDL_UnmapGPUTransferBuffer(device, transfer);
    }
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (cmd) {
        SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
        SDL_GPUTransferBufferLocation vertexSource{transfer, 0};
        SDL_GPUBufferRegion vertexRegion{sharedVertexBuffer, 0, sizeof quadVertices};
        SDL_UploadToGPUBuffer(copy, &vertexSource, &vertexRegion, false);
        SDL_GPUTransferBufferLocation indexSource{transfer, sizeof quadVertices};
        SDL_GPUBufferRegion indexRegion{sharedIndexBuffer, 0, sizeof quadIndices};
        SDL_UploadToGPUBuffer(copy, &indexSource, &indexRegion, false);
        SDL_EndGPUCopyPass(copy);
        // Not waited for: the GPU runs submissions in order, so the buffers
        // are filled before the first draw that reads them.
        SDL_SubmitGPUCommandBuffer(cmd);
    }
    SDL_ReleaseGPUTransferBuffer(device, transfer);
}

// The uniform block a warm-up draw gives each kind of pipeline.
struct WarmUpDraw {
    SDL_GPUGraphicsPipeline* pipeline;
    int textures;
    const void* block;
    Uint32 size;
};

WarmUpDraw warmUpDrawFor(SDL_GPUGraphicsPipeline* pipeline)
{
    static const ImageFragmentUniforms image{};
    static const IconFragmentUniforms icon{};
    static const SpriteFragmentUniforms sprite{};
    if (pipeline == iconPipeline) return {pipeline, 1, &icon, sizeof icon};
    if (pipeline == spritePipeline || pipeline == spriteSolidPipeline || pipeline == spriteStretchedPipeline) {
        return {pipeline, 1, &sprite, sizeof sprite};
    }
    return {pipeline, 4, &image, sizeof image};
}

// Draws one tiny quad with each of `pipelines` into a throw-away target, so
// that drivers which compile shaders at their first draw (software Vulkan
// does) do that work ahead of the frames that need it. Such a driver may
// compile a program per kind of texture bound, so the textures are of the
// kinds the frames bind: a picture whose sides are no powers of two, with a
// mip chain, and blur textures of the blur textures' size. Nothing waits for
// it.
void warmUpPipelines(SDL_GPUDevice* device, SDL_GPUTextureFormat swapchainFormat,
                     std::initializer_list<SDL_GPUGraphicsPipeline*> pipelines)
{
    SDL_GPUTexture* target = createGpuTexture(device, swapchainFormat, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, 4, 4, 1,
                                              "Warm-up Target");
    constexpr Uint32 pictureSide = 6;
    SDL_GPUTexture* picture = createGpuTexture(device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                               SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET,
                                               pictureSide, pictureSide, mipLevelCount(pictureSide, pictureSide),
                                               "Warm-up Picture");
    SDL_GPUTexture* blur = createGpuTexture(device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                            SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, 32, 32,
                                            6, "Warm-up Blur");
    SDL_GPUCommandBuffer* cmd = (target && picture && blur) ? SDL_AcquireGPUCommandBuffer(device) : nullptr;
    if (cmd) {
        SDL_GPURenderPass* pass = beginOverwritePass(cmd, target, false);
        if (pass) {
            SDL_GPUTexture* textures[4] = {picture, blur, blur, picture};
            const VertexUniforms vertex = fullTargetBlock(1, 1, 0);
            for (SDL_GPUGraphicsPipeline* pipeline : pipelines) {
                if (!pipeline) continue;
                if (pipeline == backgroundGridPipeline) {
                    // The grid reads the blur texture in its vertex stage, one instance a cell.
                    BlurGrid grid;
                    blurGridFor({4, 4, 1, 1, 32}, grid);
                    Bands bands;
                    bands.rects[0] = {0, 0, 4, 4};
                    bands.count = 1;
                    drawBackgroundGrid(cmd, pass, grid, bands, 4, 4, 0, blur, blur);
                    continue;
                }
                const WarmUpDraw d = warmUpDrawFor(pipeline);
                bindQuadPipeline(pass, d.pipeline);
                bindQuadTextures(pass, textures, d.textures);
                drawQuadWith(cmd, pass, vertex, d.block, d.size);
            }
            SDL_EndGPURenderPass(pass);
        }
        SDL_SubmitGPUCommandBuffer(cmd);
    }
    releaseTexture(device, target);
    releaseTexture(device, picture);
    releaseTexture(device, blur);
}

// What a video warm-up draws: everything, or only what a flat video's frames
// draw with when nothing fades (three planes converted, and drawn from as
// they are, unblended): the other pipelines may still be being made then.
enum class VideoWarmUp { All, FirstFrames };

// A conversion of the planes into `target` with `pipeline`, if there is one.
void warmUpConversion(SDL_GPUCommandBuffer* cmd, SDL_GPUGraphicsPipeline* pipeline, SDL_GPUTexture* target,
                      SDL_GPUTexture* (&planes)[3], const int32_t* block)
{
    SDL_GPURenderPass* pass = pipeline ? beginOverwritePass(cmd, target, false) : nullptr;
    if (!pass) return;
    bindQuadPipeline(pass, pipeline);
    bindPlaneTextures(pass, planes, 3);
    pushDrawValues(cmd, block, 16);
    SDL_DrawGPUIndexedPrimitives(pass, 6, 1, 0, 0, 0);
    SDL_EndGPURenderPass(pass);
}

// Draws with the video pipelines the way a video's frames do, ahead of the
// first video: the conversion of the planes into an RGBA target and the
// draw straight from the planes into a swapchain-format target, for both
// plane layouts (three single-channel planes, and NV12's two-channel UV
// plane), so the first frame of a video does not wait for the driver to
// compile them. Nothing waits for it.
void warmUpVideoDraws(SDL_GPUDevice* device, SDL_GPUTextureFormat swapchainFormat, VideoWarmUp kind)
{
    const bool all = kind == VideoWarmUp::All;
    if (!videoYuvPipeline && !videoPlanesPipeline) return;
    SDL_GPUTexture* screen = createGpuTexture(device, swapchainFormat, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, 4, 4, 1,
                                              "Warm-up Target");
    SDL_GPUTexture* converted = createGpuTexture(device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                                 SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, 4,
                                                 4, 1, "Warm-up Video Texture");
    SDL_GPUTexture* single = createGpuTexture(device, SDL_GPU_TEXTUREFORMAT_R8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER,
                                              4, 4, 1, "Warm-up Plane");
    SDL_GPUTexture* pair = createGpuTexture(device, SDL_GPU_TEXTUREFORMAT_R8G8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER,
                                            2, 2, 1, "Warm-up UV Plane");
    // A stereo frame's eyes packed: two-channel luma, four-channel chroma.
    SDL_GPUTexture* quad = all ? createGpuTexture(device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                                  SDL_GPU_TEXTUREUSAGE_SAMPLER, 2, 2, 1, "Warm-up Eyes UV Plane")
                               : nullptr;
    SDL_GPUCommandBuffer* cmd =
        (screen && converted && single && pair) ? SDL_AcquireGPUCommandBuffer(device) : nullptr;
    if (cmd) {
        for (const bool nv12 : {false, true}) {
            if (nv12 && !all) continue;
            SDL_GPUTexture* planes[3] = {single, nv12 ? pair : single, single};
            const int32_t block[8] = {nv12 ? 1 : 2, 0, 0, 0, 0, 0, 0, 0};  // the layout, then the opacity 0
            warmUpConversion(cmd, videoYuvPipeline, converted, planes, block);
            if (SDL_GPURenderPass* pass = videoPlanesPipeline ? beginOverwritePass(cmd, screen, false) : nullptr) {
                for (SDL_GPUGraphicsPipeline* pipeline :
                     {videoPlanesPipeline, videoPlanesOpaquePipeline, videoPlanesPairPipeline,
                      videoPlanesPairOpaquePipeline, videoPlanesAnaglyphPipeline, videoPlanesAnaglyphOpaquePipeline}) {
                    if (!pipeline || (!all && pipeline != videoPlanesOpaquePipeline)) continue;
                    bindQuadPipeline(pass, pipeline);
                    bindPlaneTextures(pass, planes, 3);
                    drawQuadWith(cmd, pass, fullTargetBlock(1, 1, 0), block, sizeof block);
                }
                SDL_EndGPURenderPass(pass);
            }
        }
        if (quad) {
            SDL_GPUTexture* planes[3] = {pair, quad, pair};
            const int32_t block[12] = {1, 0, 0, 1, 0, 0, 0, 0, OutputNaturalColor, SideBySide, 0, 0};
            warmUpConversion(cmd, videoYuvPackedPipeline, converted, planes, block);
            if (SDL_GPURenderPass* pass = beginOverwritePass(cmd, screen, false)) {
                for (SDL_GPUGraphicsPipeline* pipeline :
                     {videoPlanesPackedAnaglyphPipeline, videoPlanesPackedAnaglyphOpaquePipeline}) {
                    if (!pipeline) continue;
                    bindQuadPipeline(pass, pipeline);
                    bindPlaneTextures(pass, planes, 3);
                    drawQuadWith(cmd, pass, fullTargetBlock(1, 1, 0), block, sizeof block);
                }
                SDL_EndGPURenderPass(pass);
            }
        }
        // The picture converted from the planes (one level), drawn as it is,
        // as a stereo pair's views and as views synthesised from its depth,
        // opaque or not.
        if (SDL_GPURenderPass* pass = all ? beginOverwritePass(cmd, screen, false) : nullptr) {
            static const ImageFragmentUniforms image{};
            SDL_GPUTexture* textures[4] = {converted, converted, converted, converted};
            for (SDL_GPUGraphicsPipeline* pipeline :
                 {imagePlainOpaquePipeline, imagePairPipeline, imagePairOpaquePipeline, imageSynthesisedPipeline,
                  imageSynthesisedOpaquePipeline}) {
                if (!pipeline) continue;
                bindQuadPipeline(pass, pipeline);
                bindQuadTextures(pass, textures, 4);
                drawQuadWith(cmd, pass, fullTargetBlock(1, 1, 0), &image, sizeof image);
            }
            SDL_EndGPURenderPass(pass);
        }
        SDL_SubmitGPUCommandBuffer(cmd);
    }
    releaseTexture(device, screen);
    releaseTexture(device, converted);
    releaseTexture(device, single);
    releaseTexture(device, pair);
    releaseTexture(device, quad);
}

void warmUpVideoPipelines(Renderer& r)
{
    warmUpVideoDraws(r.device, SDL_GetGPUSwapchainTextureFormat(r.device, r.window), VideoWarmUp::All);
}

// Draws with both variants of each of `builds` (render/planes_builds.h),
// unblended first, from planes of the formats they read (single-channel
// planes; packed eyes' two-channel luma and four-channel chroma) into a
// swapchain-format target.
void warmUpPlanesBuilds(SDL_GPUDevice* device, SDL_GPUTextureFormat swapchainFormat,
                        const std::vector<PlanesBuild>& builds)
{
    if (builds.empty()) return;
    SDL_GPUTexture* screen = createGpuTexture(device, swapchainFormat, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, 4, 4, 1,
                                              "Warm-up Target");
    SDL_GPUTexture* single = createGpuTexture(device, SDL_GPU_TEXTUREFORMAT_R8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER,
                                              6, 6, 1, "Warm-up Plane");
    SDL_GPUTexture* eyesLuma = createGpuTexture(device, SDL_GPU_TEXTUREFORMAT_R8G8_UNORM,
                                                SDL_GPU_TEXTUREUSAGE_SAMPLER, 6, 6, 1, "Warm-up Eyes Y Plane");
    SDL_GPUTexture* eyesChroma = createGpuTexture(device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                                  SDL_GPU_TEXTUREUSAGE_SAMPLER, 3, 3, 1, "Warm-up Eyes UV Plane");
    SDL_GPUCommandBuffer* cmd =
        (screen && single && eyesLuma && eyesChroma) ? SDL_AcquireGPUCommandBuffer(device) : nullptr;
    if (SDL_GPURenderPass* pass = cmd ? beginOverwritePass(cmd, screen, false) : nullptr) {
        const int32_t block[12] = {2, 0, 0, 1, 0, 0, 0, 0, DrawLeftView, SideBySide, 0, 0};
        for (const PlanesBuild build : builds) {
            const PlanesPipelines pipelines = planesPipelines(build);
            const bool packed = build == PlanesBuild::PackedAnaglyph;
            SDL_GPUTexture* planes[3] = {packed ? eyesLuma : single, packed ? eyesChroma : single,
                                         packed ? eyesLuma : single};
            for (SDL_GPUGraphicsPipeline* pipeline : {pipelines.opaque, pipelines.blended}) {
                if (!pipeline) continue;
                bindQuadPipeline(pass, pipeline);
                bindPlaneTextures(pass, planes, 3);
                drawQuadWith(cmd, pass, fullTargetBlock(1, 1, 0), block, sizeof block);
            }
        }
        SDL_EndGPURenderPass(pass);
    }
    if (cmd) SDL_SubmitGPUCommandBuffer(cmd);
    releaseTexture(device, screen);
    releaseTexture(device, single);
    releaseTexture(device, eyesLuma);
    releaseTexture(device, eyesChroma);
}

// Ahead of the first frame of the video the program starts with, while it
// opens, what a flat video's frames draw with when nothing fades: the
// conversion of three planes and the unblended draw from them, the
// unblended build that draws the converted picture, and the background
// builds and grid under it (the blurred background itself is made on the
// CPU: uploadVideoFrame). For a stereo video (`stereoBuilds`), both variants of
// the planes builds its frames draw with in its output modes: a software
// driver compiles a build's blended variant when it is first drawn, for
// longer than two frames of a video take, and a message shown over a
// playing video (going fullscreen) fades the picture. Runs on the video
// pipelines' thread; nothing waits for it. What else a video may draw with
// is compiled when first drawn: warmed up behind the first frames, it would
// hold back the frames of the video playing.
void warmUpVideoStart(SDL_GPUDevice* device, SDL_GPUTextureFormat swapchainFormat,
                      const std::vector<PlanesBuild>& stereoBuilds)
{
    warmUpVideoDraws(device, swapchainFormat, VideoWarmUp::FirstFrames);
    warmUpPlanesBuilds(device, swapchainFormat, stereoBuilds);
    warmUpPipelines(device, swapchainFormat,
                    {imagePlainOpaquePipeline, imageBackgroundPipeline, imageBackgroundKeptPipeline,
                     backgroundGridPipeline});
}

// The builds of the planes program that the stereo video given at start-up
// draws with in its output modes, windowed and fullscreen.
std::vector<PlanesBuild> startVideoPlanesBuilds(const Renderer& r)
{
    std::vector<PlanesBuild> builds;
    if (!r.startsWithVideo || r.startVideoFormat == 0) return builds;
    for (const bool fullscreen : {false, true}) {
        for (const PlanesBuild build : videoPlanesBuilds(r.startVideoOutputs[fullscreen ? 1 : 0],
                                                         r.startVideoFormat, fullscreen)) {
            if (std::find(builds.begin(), builds.end(), build) == builds.end()) builds.push_back(build);
        }
    }
    return builds;
}

// The GPU device, created on a thread of its own from the start of
// Renderer::init: the driver's set-up is the longest step of start-up, and
// the window, the icon sheets' decoding and the fonts need no device. Joined
// on every path out of start-up; a device nobody took is destroyed.
class DeviceCreation {
public:
    ~DeviceCreation()
    {
        if (SDL_GPUDevice* device = take()) SDL_DestroyGPUDevice(device);
    }

    void start()
    {
        try {
            thread_ = std::thread([this] {
                // The threads the driver makes with the device bear this
                // name too (a thread is named after its maker until it
                // names itself): the live benchmark counts them as the GPU's.
                nameThisThread("GpuDevice");
                device_ = createDevice();
            });
        } catch (const std::system_error&) {
            device_ = createDevice();
        }
    }

    // Waits for the device; null when it could not be created.
    SDL_GPUDevice* take()
    {
        if (thread_.joinable()) thread_.join();
        SDL_GPUDevice* device = device_;
        device_ = nullptr;
        return device;
    }

private:
    static SDL_GPUDevice* createDevice()
    {
        // With the drivers held loaded, SDL's set-up does not load them again.
        finishGpuDriverPreload();
        SDL_GPUDevice* device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
        releaseGpuDriverPreload();
        return device;
    }

    std::thread thread_;
    SDL_GPUDevice* device_ = nullptr;
};

// The creation of the pipelines a first frame draws with, on a thread of its
// own while start-up loads the interface; joined on every path out of
// start-up. The others are created after the first frame (gpu_pipelines.h).
// Once the first frame's pipelines exist, the same thread draws with them
// once (warmUpPipelines), so that the driver compiles them while start-up
// goes on.
class PipelineCreation {
public:
    ~PipelineCreation() { finish(); }

    void start(SDL_GPUDevice* device, SDL_GPUTextureFormat swapchainFormat, SDL_GPUTextureFormat interlacerFormat,
               bool withPicture, bool withVideo, std::vector<PlanesBuild> stereoBuilds)
    {
        auto run = [this, device, swapchainFormat, interlacerFormat, withPicture, withVideo,
                    stereoBuilds = std::move(stereoBuilds)] {
            nameThisThread("FirstPipelines");
            result_ = startRendererPipelines(device, swapchainFormat, interlacerFormat);
            if (result_ != 0) return;
            if (withVideo) {
                startVideoRendererPipelines([device, swapchainFormat, stereoBuilds] {
                    warmUpVideoStart(device, swapchainFormat, stereoBuilds);
                });
            }
            // Beside the video part, the rest of the pipelines need not wait
            // for the first frame (gpu_pipelines.cpp).
            if (withVideo) startLaterRendererPipelines();
            if (withPicture) {
                warmUpPipelines(device, swapchainFormat, {imageBackgroundPipeline, imagePlainPipeline});
            } else {
                warmUpPipelines(device, swapchainFormat,
                                {iconPipeline, spritePipeline, spriteSolidPipeline, spriteStretchedPipeline});
            }
        };
        try {
            thread_ = std::thread(run);
        } catch (const std::system_error&) {
            run();
        }
    }

    // 0 once the first frame's pipelines exist, -1 when one failed.
    int finish()
    {
        if (thread_.joinable()) thread_.join();
        return result_;
    }

private:
    std::thread thread_;
    int result_ = -1;
};

// Set by Renderer::init while the pipelines its first frame does not draw
// with are still to be waited for (Renderer::finishStartup), and then while
// they are to be warmed up (Renderer::finishFirstFrames).
bool startupUnfinished = false;
bool warmUpPending = false;
bool startedWithPicture = false;
// The start picture's texture while it is fading in.
SDL_GPUTexture* fadingStartTexture = nullptr;

}  // namespace

int Renderer::init(Renderer& r, MediaItem& startItem)
{
    DeviceCreation deviceCreation;
    deviceCreation.start();
    r.nativeWindow = nullptr;
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetPrimaryDisplay());
    const float w = mode ? static_cast<float>(mode->w) : 1920.0f;
    const float h = mode ? static_cast<float>(mode->h) : 1080.0f;
    const float density = mode && mode->pixel_density > 0 ? mode->pixel_density : 1.0f;
    r.displayPixelSize = {w * density, h * density};
    const float side = std::min(w, h);
    Vec2f content = fitImageSize(Vec2f{side, side}, Vec2f{w, h}, contentFitFraction);

    // The start picture decodes on a thread while the window and the GPU come
    // up; its header already gives the size the window takes. A picture that
    // cannot be decoded does not stop start-up: showImage below reports it on
    // screen like any other load failure.
    auto decodeOwner = std::make_unique<StartPictureDecode>();
    StartPictureDecode& decode = *decodeOwner;
    uint64_t headerWidth = 0, headerHeight = 0;
    bool previewed = false;
    if (!startItem.loadPath.empty()) {
        SessionLog::write("INFO", "startup_image_open", "format=" + imageFormatLabel(startItem.loadPath));
        // A picture the loader will refuse gives the window no shape.
        const bool sized = readImageSize(startItem.loadPath, headerWidth, headerHeight) &&
                           isImageSizeSafe(headerWidth, headerHeight);
        if (!sized) headerWidth = headerHeight = 0;
        if (startItem.stereoFormat == 8) r.quilt = quiltLayoutFromName(startItem.title);
        const int denominator =
            sized ? startPreviewDenominator(startItem, headerWidth, headerHeight, Vec2f{w, h}, density) : 1;
        previewed = denominator > 1;
        decode.start(startItem.loadPath, denominator);
        if (!sized) decode.finish();  // the window needs the decoded size
        if (decode.finished() && decode.picture()) {
            headerWidth = static_cast<uint64_t>(decode.picture()->w);
            headerHeight = static_cast<uint64_t>(decode.picture()->h);
        }
        if (headerWidth > 0 && headerHeight > 0) {
            content = viewSizeForFormat(static_cast<float>(headerWidth), static_cast<float>(headerHeight),
                                        startItem.stereoFormat, r.quilt);
        }
    }
    r.displaySize = {w, h};
    r.contentSize = content;
    updateContentLayout(r);
    r.zoom = 1.0;

    const char* title = startItem.fileName.empty() ? "Stelvano" : startItem.fileName.c_str();
    const Vec2f windowSize = fitImageSize(r.contentSize, r.displaySize, contentFitFraction);
    SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    if (borderlessWindow) flags |= SDL_WINDOW_BORDERLESS;
    r.window = SDL_CreateWindow(title, static_cast<int>(windowSize.x), static_cast<int>(windowSize.y), flags);
    if (!r.window) {
        SDL_Log("Window Creation Failed.");
        r.device = deviceCreation.take();  // released by Renderer::shutdown
        return -1;
    }
    SDL_SetWindowPosition(r.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    r.displayScale = SDL_GetWindowDisplayScale(r.window);
    r.pixelDensity = SDL_GetWindowPixelDensity(r.window);
    // The interface's size class follows the window, as every later relayout
    // has it: a window smaller than its display takes the smaller class.
    const float scale = r.displayScale > 0 ? r.displayScale : 1.0f;
    int windowWidth = 0, windowHeight = 0;
    if (!SDL_GetWindowSizeInPixels(r.window, &windowWidth, &windowHeight) || windowWidth <= 0 || windowHeight <= 0) {
        const float density = r.pixelDensity > 0 ? r.pixelDensity : 1.0f;
        windowWidth = static_cast<int>(windowSize.x * density);
        windowHeight = static_cast<int>(windowSize.y * density);
    }
    setUiSizeClass(static_cast<float>(windowWidth) / scale, static_cast<float>(windowHeight) / scale);
    SDL_SetWindowMinimumSize(r.window, 512, 768);
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_SCALE_TO_DISPLAY, "0");
    SDL_SetWindowFullscreenMode(r.window, nullptr);

    auto failStart = [&](const char* message) {
        SDL_Log("%s", message);
        return -1;
    };
    // While the device is created: the icon sheets are decoded and the fonts
    // opened (the window gave them their scale). Their failures are reported
    // in their turn, after the device's.
    const SurfacePointer iconSheet = decodeSheet("AppIcons.png", true);
    const SurfacePointer sliderSheet = decodeSheet("CircleIcon.png", false);
    const bool ttfReady = TTF_Init();
    if (ttfReady) loadUiFonts(r);

    r.device = deviceCreation.take();
    if (!r.device) return failStart("GPU Create Device Failed");
    SDL_SetGPUAllowedFramesInFlight(r.device, 3);
    const SDL_GPUShaderFormat formats = SDL_GetGPUShaderFormats(r.device);
    if (formats & SDL_GPU_SHADERFORMAT_DXIL) shaderFormat = SDL_GPU_SHADERFORMAT_DXIL;
    else if (formats & SDL_GPU_SHADERFORMAT_MSL) shaderFormat = SDL_GPU_SHADERFORMAT_MSL;
    else if (formats & SDL_GPU_SHADERFORMAT_SPIRV) shaderFormat = SDL_GPU_SHADERFORMAT_SPIRV;
    else return failStart("Invalid GPU Shader Format.");

    // The pipelines need the swapchain's format, so the window is claimed
    // first; they are then created while the interface loads, and the start
    // picture's texture is made ready while the picture decodes. The quad
    // buffers come first: the pipelines' warm-up draws with them.
    if (!SDL_ClaimWindowForGPUDevice(r.device, r.window)) return failStart("GPU Cannot Claim Window");
    windowClaimed = true;
    const SDL_GPUTextureFormat swapchainFormat = SDL_GetGPUSwapchainTextureFormat(r.device, r.window);
    const SDL_GPUTextureFormat interlacerFormat =
        r.nativeWindow ? SDL_GetGPUSwapchainTextureFormat(r.device, r.nativeWindow) : swapchainFormat;
    createQuadObjects(r);
    startedWithPicture = !startItem.loadPath.empty();
    PipelineCreation pipelines;
    pipelines.start(r.device, swapchainFormat, interlacerFormat, startedWithPicture, r.startsWithVideo,
                    startVideoPlanesBuilds(r));
    if (headerWidth > 0 && headerHeight > 0 && !previewed) {
        preparePictureUpload(r, static_cast<Uint32>(headerWidth), static_cast<Uint32>(headerHeight));
    }
    // With a preview, the whole picture's upload is readied after the first
    // frame (Renderer::prepareStartPicture): the preview's own upload would
    // discard one made now, and the first frame need not wait for it.
    if (!previewed) decode.offerTarget(preparedPictureTarget());

    if (uploadSheet(r, iconSheet.get(), &iconTexture, "Icon Texture") != 0) {
        return failStart("Could Not Load Icon Image.");
    }
    if (uploadSheet(r, sliderSheet.get(), &sliderTexture, "Slider Texture") != 0) {
        return failStart("Could Not Load Slider Image.");
    }
    if (!ttfReady) return failStart("Could Not Load TTF Font System.");
    r.infoLine.clear();
    if (startOptionsMenuHook) startOptionsMenuHook(r);
    setStartUniforms(r);

    // The first frame shows the start picture (the first step of its fade-in
    // over its blurred background), or the idle screen.
    if (pipelines.finish() != 0) return -1;
    startupUnfinished = true;

    SDL_Surface* startPicture = nullptr;
    if (previewed) {
        // The preview is shown with the whole picture's size; the picture
        // itself replaces it once decoded (Renderer::finishStartPicture).
        if (SDL_Surface* preview = decode.takePreview()) {
            SessionLog::write("INFO", "startup_image_decoded",
                              fmt::format("width={} height={}", headerWidth, headerHeight));
            const Vec2f wholeSize{static_cast<float>(headerWidth), static_cast<float>(headerHeight)};
            if (Renderer::showImagePreview(r, startItem, preview, wholeSize) == 0) {
                pendingStart.decode = std::move(decodeOwner);
                pendingStart.previewTexture = imageTexture;
                pendingStart.itemPath = r.itemPath;
                pendingStart.width = static_cast<Uint32>(headerWidth);
                pendingStart.height = static_cast<Uint32>(headerHeight);
                pendingStart.offered = false;
            } else {
                previewed = false;
            }
        } else {
            previewed = false;
        }
    }
    if (!previewed && !startItem.loadPath.empty()) {
        decode.offerTarget(preparedPictureTarget());
        decode.finish();
        if (decode.wroteTarget()) markPreparedPictureWritten(decode.picture());
        startPicture = decode.take();
        if (!startPicture) {
            discardPreparedPictureUpload();
            SessionLog::write("ERROR", "startup_image_decode", "result=failed");
        } else {
            SessionLog::write("INFO", "startup_image_decoded",
                              fmt::format("width={} height={}", startPicture->w, startPicture->h));
        }
    }

    if (previewed) {
        // shown above
    } else if (!startItem.loadPath.empty() && !startPicture) {
        // Let showImage report the failure on screen (it tries the file once more).
        Renderer::showImage(r, startItem, nullptr, 11);
    } else if (Renderer::showImage(r, startItem, startPicture, 11) != 0 && startPicture) {
        SDL_DestroySurface(startPicture);
    }
    fadingStartTexture = startedWithPicture ? imageTexture : nullptr;
    if (layoutOptionsMenuHook) layoutOptionsMenuHook(r);
    if (!startItem.loadPath.empty()) {
        renderTextTexture(r, "Stelvano 2D-to-3D Conversion", infoFont, &infoTexture, infoTextSize, "Info Texture");
        return 0;
    }
    SDL_SetWindowTitle(r.window, r.windowTitle);
    renderTextTexture(r, "Drag & Drop, Open File, or Open Disc Folder", helpFont, &helpTexture, helpTextSize,
                      "Help Texture");
    helpMessageShown = true;
    return 1;
}

void Renderer::finishStartPicture(Renderer& r, bool wait)
{
    if (!pendingStart.decode) return;
    StartPictureDecode& decode = *pendingStart.decode;
    // Until the upload is offered the decode waits for it, so there is
    // nothing to take yet.
    if (!wait && (!pendingStart.offered || !decode.decoded())) return;
    Renderer::prepareStartPicture(r);
    decode.finish();
    if (decode.wroteTarget()) markPreparedPictureWritten(decode.picture());
    SDL_Surface* whole = decode.take();
    // A video shown since may have got a texture at the preview's address.
    const bool previewShown =
        imageTexture && imageTexture == pendingStart.previewTexture && r.itemPath == pendingStart.itemPath;
    const bool fits = whole && static_cast<Uint32>(whole->w) == pendingStart.width &&
                      static_cast<Uint32>(whole->h) == pendingStart.height;
    pendingStart = {};
    if (!whole) {
        // The preview stays: it is all of the picture there is.
        discardPreparedPictureUpload();
        SessionLog::write("ERROR", "startup_image_decode", "result=failed");
        return;
    }
    if (previewShown && fits && uploadPictureTexture(r, whole, &imageTexture, "Image Texture") == 0) {
        if (updateBlurTexturesFromPicture(&r, whole) != 0) {
            updateBlurTextures(&r, imageTexture, static_cast<unsigned>(whole->w), whole->h, false, false);
        }
        backgroundColor = averageSurfaceColor(whole, whole->w, whole->h);
    } else {
        discardPreparedPictureUpload();
    }
    destroySurfaceSoon(whole);
}

void Renderer::prepareStartPicture(Renderer& r)
{
    if (!pendingStart.decode || pendingStart.offered) return;
    pendingStart.offered = true;
    preparePictureUpload(r, pendingStart.width, pendingStart.height);
    pendingStart.decode->offerTarget(preparedPictureTarget());
}

void Renderer::abandonStartPicture(Renderer&)
{
    if (!pendingStart.decode) return;
    pendingStart.decode.reset();  // joins its thread and frees what it decoded
    pendingStart = {};
    discardPreparedPictureUpload();
}

int Renderer::followStartup(Renderer& r)
{
    if (!startupUnfinished) return 0;
    startLaterRendererPipelines();
    if (!laterRendererPipelinesDone()) return 0;
    return Renderer::finishStartup(r);
}

int Renderer::finishStartup(Renderer&)
{
    if (!startupUnfinished) return 0;
    // A failed pipeline leaves start-up unfinished: every later call fails too.
    if (finishRendererPipelines() != 0) return -1;
    startupUnfinished = false;
    warmUpPending = true;
    return 0;
}

bool Renderer::startupWantsFrames()
{
    return startupUnfinished;
}

void Renderer::finishFirstFrames(Renderer& r)
{
    if (fadingStartTexture && imageTexture == fadingStartTexture && r.contentOpacity < 0.9f) return;
    fadingStartTexture = nullptr;
    // A start with a video warmed up what its frames draw with
    // (warmUpVideoStart); the rest, drawn now, would hold back the video
    // playing: it is compiled when first drawn.
    if (r.startsWithVideo) warmUpPending = false;
    if (warmUpPending) {
        warmUpPending = false;
        const SDL_GPUTextureFormat swapchainFormat = SDL_GetGPUSwapchainTextureFormat(r.device, r.window);
        if (startedWithPicture) {
            warmUpPipelines(r.device, swapchainFormat,
                            {imagePipeline, iconPipeline, spritePipeline, spriteSolidPipeline, spriteStretchedPipeline});
        } else {
            warmUpPipelines(r.device, swapchainFormat,
                            {imageBackgroundPipeline, imagePlainPipeline, imagePipeline, imagePairPipeline,
                             imageSynthesisedPipeline, imageSynthesisedOpaquePipeline});
        }
        warmUpVideoPipelines(r);
    }
    Renderer::prepareStartPicture(r);
}

void Renderer::shutdown(Renderer& r)
{
    SDL_GPUDevice* device = r.device;
    if (device) SDL_WaitForGPUIdle(device);
    releaseTexture(device, gettingStartedTexture);
    discardGuidePageBuilds();
    releaseGuideSurfaces(GuideOverlay::state());
    // The output windows go while the device they are claimed by still exists.
    closeNativeOutput(r, false);
    startupUnfinished = false;
    warmUpPending = false;
    fadingStartTexture = nullptr;
    Renderer::abandonStartPicture(r);
    releaseRendererPipelines(device);
    discardPreparedPictureUpload();
    discardNeighbourTexture();
    releaseViewCache(device);
    forgetStillPicture();
    finishSurfaceDestruction();
    if (device && sharedVertexBuffer) SDL_ReleaseGPUBuffer(device, sharedVertexBuffer);
    if (device && sharedIndexBuffer) SDL_ReleaseGPUBuffer(device, sharedIndexBuffer);
    sharedVertexBuffer = sharedIndexBuffer = nullptr;
    if (videoDepthTexture == videoUploadState.depthSource) videoUploadState.depthSource = nullptr;  // one texture
    SDL_GPUTexture** textures[] = {&imageTexture, &videoYTexture, &videoUVTexture, &videoVTexture,
                                   &videoDepthTexture, &blurTextureCurrent, &blurTextureNext,
                                   &discPreviewTexture, &iconTexture, &helpTexture, &infoTexture,
                                   &subtitleTexture, &subtitleShadowTexture, &menuTexture, &sliderTexture,
                                   &calibrationHelpTexture, &exportTexture, &videoUploadState.depthSource};
    for (SDL_GPUTexture** slot : textures) releaseTexture(device, *slot);
    releasePlaneUpload(device);
    releaseBackgroundFills(device);
    if (device && quadSampler) SDL_ReleaseGPUSampler(device, quadSampler);
    quadSampler = nullptr;
    if (device && planeSampler) SDL_ReleaseGPUSampler(device, planeSampler);
    planeSampler = nullptr;
    if (finishOptionsMenuHook) finishOptionsMenuHook();
    closeUiFonts();
    if (TTF_WasInit()) TTF_Quit();
    if (device && r.window && windowClaimed) SDL_ReleaseWindowFromGPUDevice(device, r.window);
    windowClaimed = false;
    if (r.window) SDL_DestroyWindow(r.window);
    if (device) SDL_DestroyGPUDevice(device);
    r.window = nullptr;
    r.device = nullptr;
    // A start-up that ended before the device was made leaves the drivers held.
    releaseGpuDriverPreload();
}
