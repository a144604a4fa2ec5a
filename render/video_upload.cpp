#include "render/video_upload.h"

#include "layout/theme.h"
#include "render/background_fade.h"
#include "render/content_layout.h"
#include "render/gpu_helpers.h"
#include "render/frame_views.h"
#include "render/gpu_pipelines.h"
#include "render/packed_eye_planes.h"
#include "render/quad_draw.h"
#include "render/renderer.h"
#include "render/texture_upload.h"
#include "render/video_convert_size.h"
#include "render/video_edge_colour.h"
#include "render/view_cache.h"

#include <cstring>
#include <limits>

VideoUploadState videoUploadState;

void resetVideoUploadSizes()
{
    VideoUploadState& s = videoUploadState;
    s.planeLayout = -1;
    s.packedSplit = 0;
    s.lumaWidth = s.lumaHeight = s.chromaWidth = s.chromaHeight = 0;
    s.lastOutputWidth = s.lastOutputHeight = 0;
    s.convertedTexture = nullptr;
    s.convertedWidth = s.convertedHeight = 0;
    s.drewFromPlanes = false;
    s.conversionStale = false;
}

namespace {

// Set while an export asks for the frame converted at its whole size.
bool wholeFrameConversion = false;

// The depth refinement (defined with the depth upload below).
bool refineKeptMap(Renderer& r, SDL_GPUCommandBuffer* cmd, VideoConvertSize wanted);
bool depthRefined();
void showMapUnrefined(Renderer& r);

SDL_GPUTexture* createTexture(SDL_GPUDevice* device, SDL_GPUTextureFormat format, SDL_GPUTextureUsageFlags usage,
                              Uint32 width, Uint32 height, const char* name)
{
    return createGpuTexture(device, format, usage, width, height, 1, name);
}

void uploadPlane(SDL_GPUCopyPass* copy, SDL_GPUTransferBuffer* buffer, Uint32 offset, SDL_GPUTexture* texture,
                 int width, int height, bool cycle)
{
    SDL_GPUTextureTransferInfo source{};
    source.transfer_buffer = buffer;
    source.offset = offset;
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.w = static_cast<Uint32>(width);
    region.h = static_cast<Uint32>(height);
    region.d = 1;
    SDL_UploadToGPUTexture(copy, &source, &region, cycle);
}

Vec2f frameContentSize(const Renderer& r, int w, int h)
{
    Vec2f size{static_cast<float>(w), static_cast<float>(h)};
    if (!videoDepthTexture) size = viewSizeForFormat(size.x, size.y, r.stereoFormat, r.quilt);
    return size;
}

// An export and the lenticular outputs read the picture at their own sizes.
bool wholeFrameReaders(const Renderer& r)
{
    return wholeFrameConversion || nativeDisplayFound || (r.outputMode == OutputLightField && r.stereoEnabled);
}

// The size the planes of a frame of output size ow x oh are converted at
// for the window as last drawn (its pixel size before the first frame).
VideoConvertSize wantedConversion(const Renderer& r, int ow, int oh)
{
    const VideoUploadState& s = videoUploadState;
    VideoConvertInput in;
    in.outputWidth = ow;
    in.outputHeight = oh;
    in.contentWidth = r.contentSize.x;
    in.contentHeight = r.contentSize.y;
    const bool drawn = s.targetWidth > 0 && s.targetHeight > 0;
    in.targetWidth = drawn ? s.targetWidth : r.windowPixelSize.x;
    in.targetHeight = drawn ? s.targetHeight : r.windowPixelSize.y;
    in.zoom = r.zoom;
    // A frame given its depth by the video depth path is a flat picture
    // whatever format it is shown in: only its own colour is read from it.
    in.stereoFormat = videoDepthTexture ? 0 : r.stereoFormat;
    in.wholeFrameWanted = wholeFrameReaders(r);
    // The depth refinement is guided by the picture at its own target size.
    if (videoDepthTexture && videoDepthTexture != s.depthSource) {
        in.leastWidth = s.depthWidth;
        in.leastHeight = s.depthHeight;
    }
    return videoConvertSize(in);
}

// The size the depth of the picture is drawn at, as the window was last
// drawn: its largest view over the content cells. {0, 0} before the first
// frame and while a reader takes the picture at a size of its own.
// The content grid of a target of width x height with a depth map given to
// the picture.
FrameViewInput gridWithDepth(const Renderer& r, float width, float height)
{
    FrameViewInput in;
    in.outputMode = r.outputMode;
    in.sourceFormat = r.stereoFormat;
    in.stereoEnabled = r.stereoEnabled;
    in.fullscreen = r.fullscreen;
    in.hasDepthTexture = true;
    in.targetWidth = width;
    in.targetHeight = height;
    return in;
}

VideoConvertSize depthDrawnSize(const Renderer& r)
{
    const VideoUploadState& s = videoUploadState;
    if (wholeFrameReaders(r) || !(s.targetWidth > 0) || !(s.targetHeight > 0)) return {};
    return largestViewDrawn(layoutContentCells(gridWithDepth(r, s.targetWidth, s.targetHeight)), r.contentSize.x,
                            r.contentSize.y, r.zoom);
}

// Whether anything drawn reads the video's depth map: a view synthesised
// from it, the map shown as a picture, an export with its depth, or the
// outputs that read the whole frame.
bool depthMapRead(const Renderer& r)
{
    if (wholeFrameConversion || wholeFrameReaders(r) || imageFragmentUniforms.exportDepthLayout != 0) return true;
    const FrameViewInput grid = gridWithDepth(r, r.windowPixelSize.x, r.windowPixelSize.y);
    return cellsReadDepthMap(layoutContentCells(grid), r.stereoFormat);
}

// Records the conversion of the planes into `target` (w x h).
bool recordConversion(SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* target, int w, int h, bool cycle)
{
    const VideoUploadState& s = videoUploadState;
    SDL_GPURenderPass* pass = beginOverwritePass(cmd, target, cycle);
    if (!pass) return false;
    const bool packed = s.packedSplit != 0;
    bindQuadPipeline(pass, packed ? videoYuvPackedPipeline : videoYuvPipeline);
    const bool nv12 = s.planeLayout == Nv12;
    SDL_GPUTexture* planes[3] = {videoYTexture, videoUVTexture, nv12 || packed ? videoYTexture : videoVTexture};
    bindPlaneTextures(pass, planes, 3);
    pushDrawValues(cmd, s.yuvBlock, sizeof s.yuvBlock);
    const SDL_GPUViewport viewport{0, 0, static_cast<float>(w), static_cast<float>(h), 0, 1};
    SDL_SetGPUViewport(pass, &viewport);
    SDL_DrawGPUIndexedPrimitives(pass, 6, 1, 0, 0, 0);
    SDL_EndGPURenderPass(pass);
    return true;
}

SDL_GPUTexture* createVideoTexture(SDL_GPUDevice* device, VideoConvertSize size)
{
    return createTexture(device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                         SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET,
                         static_cast<Uint32>(size.width), static_cast<Uint32>(size.height), "Video Texture");
}

// How a planar frame's planes are uploaded: its eyes packed (render/
// packed_eye_planes.h) while the window draws nothing of it but its
// anaglyph and nothing reads it as a picture, else as they are stored. The
// conversion reads either, so a frame kept in one way is shown in every mode.
EyeSplit uploadSplit(const Renderer& r, const VideoFrame& f)
{
    if (!videoPlanesPackedAnaglyphPipeline || !videoPlanesPackedAnaglyphOpaquePipeline || !videoYuvPackedPipeline ||
        videoDepthTexture || wholeFrameReaders(r) || imageFragmentUniforms.exportDepthLayout != 0) {
        return EyeSplit::None;
    }
    const EyeSplit split = packableEyeSplit(r.stereoFormat, f.width, f.height);
    if (split == EyeSplit::None) return split;
    const VideoUploadState& s = videoUploadState;
    FrameViewInput in;
    in.outputMode = r.outputMode;
    in.sourceFormat = r.stereoFormat;
    in.stereoEnabled = r.stereoEnabled;
    in.fullscreen = r.fullscreen;
    in.targetWidth = s.targetWidth > 0 ? s.targetWidth : r.windowPixelSize.x;
    in.targetHeight = s.targetHeight > 0 ? s.targetHeight : r.windowPixelSize.y;
    return gridDrawsOnlyAnaglyphs(layoutContentCells(in)) ? split : EyeSplit::None;
}

// Creates the plane textures for frames of f's layout and size held as
// `split` says; false (and no planes) when they cannot be made.
bool createPlaneTextures(SDL_GPUDevice* device, const VideoFrame& f, EyeSplit split)
{
    releaseTexture(device, videoYTexture);
    releaseTexture(device, videoUVTexture);
    releaseTexture(device, videoVTexture);
    const bool nv12 = f.layout == Nv12;
    const auto make = [&](SDL_GPUTextureFormat format, int w, int h, const char* name) {
        return createTexture(device, format, SDL_GPU_TEXTUREUSAGE_SAMPLER, static_cast<Uint32>(w),
                             static_cast<Uint32>(h), name);
    };
    if (split != EyeSplit::None) {
        const PackedEyeSizes eye = packedEyeSizes(split, f.width, f.height);
        videoYTexture = make(SDL_GPU_TEXTUREFORMAT_R8G8_UNORM, eye.lumaWidth, eye.lumaHeight, "Video Eyes Y Plane");
        videoUVTexture =
            make(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, eye.chromaWidth, eye.chromaHeight, "Video Eyes UV Plane");
        return videoYTexture && videoUVTexture;
    }
    const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
    videoYTexture = make(SDL_GPU_TEXTUREFORMAT_R8_UNORM, f.width, f.height, "Video Y Plane");
    videoUVTexture = make(nv12 ? SDL_GPU_TEXTUREFORMAT_R8G8_UNORM : SDL_GPU_TEXTUREFORMAT_R8_UNORM, cw, ch,
                          "Video UV Plane");
    if (!nv12) videoVTexture = make(SDL_GPU_TEXTUREFORMAT_R8_UNORM, cw, ch, "Video V Plane");
    return videoYTexture && videoUVTexture && (nv12 || videoVTexture);
}

// Planar frames: upload the planes and convert them into imageTexture at
// the size the window shows them at.
int uploadPlanarFrame(Renderer& r, const VideoFrame& f, bool sameSize, bool convertNow)
{
    if (finishVideoRendererPipelines() != 0) return -1;  // the conversion pipeline
    SDL_GPUDevice* device = r.device;
    VideoUploadState& s = videoUploadState;
    const bool nv12 = f.layout == Nv12;
    const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
    const EyeSplit split = uploadSplit(r, f);
    const bool packed = split != EyeSplit::None;
    const bool reuse = videoYTexture && videoUVTexture && s.planeLayout == f.layout &&
                       s.packedSplit == static_cast<int>(split) && s.lumaWidth == f.width &&
                       s.lumaHeight == f.height && s.chromaWidth == cw && s.chromaHeight == ch &&
                       (nv12 || packed || videoVTexture);
    if (!reuse) {
        const bool made = createPlaneTextures(device, f, split);
        s.planeLayout = f.layout;
        s.packedSplit = static_cast<int>(split);
        s.lumaWidth = f.width;
        s.lumaHeight = f.height;
        s.chromaWidth = cw;
        s.chromaHeight = ch;
        if (!made) {
            resetVideoUploadSizes();
            return -1;
        }
    }
    const VideoConvertSize wanted = wantedConversion(r, f.outputWidth, f.outputHeight);
    const bool keepTexture = sameSize && imageTexture && imageTexture == s.convertedTexture &&
                             s.convertedWidth == wanted.width && s.convertedHeight == wanted.height;
    if (convertNow && !keepTexture) {
        releaseTexture(device, imageTexture);
        s.convertedTexture = nullptr;
        s.convertedWidth = s.convertedHeight = 0;
        imageTexture = createVideoTexture(device, wanted);
        if (!imageTexture) return -1;
    }
    const uint64_t lumaBytes = static_cast<uint64_t>(f.width) * f.height;
    const uint64_t chromaBytes = static_cast<uint64_t>(cw) * ch * (nv12 ? 2 : 1);
    const uint64_t secondBytes = nv12 ? 0 : static_cast<uint64_t>(cw) * ch;
    const std::span<const uint8_t> planeY = framePlane(f, 0), planeUV = framePlane(f, 1), planeV = framePlane(f, 2);
    if (planeY.size() < lumaBytes || planeUV.size() < chromaBytes || planeV.size() < secondBytes ||
        lumaBytes + chromaBytes + secondBytes > std::numeric_limits<Uint32>::max()) {
        return -1;
    }
    // Packed, the two eyes' planes take the bytes of the frame's: two luma
    // samples and two U, V pairs for each of one eye's.
    const PackedEyeSizes eye = packedEyeSizes(split, f.width, f.height);
    const uint64_t uploadLuma = packed ? eye.lumaBytes() : lumaBytes;
    const uint64_t uploadChroma = packed ? eye.chromaBytes() : chromaBytes;
    const uint64_t uploadSecond = packed ? 0 : secondBytes;
    const Uint32 bytes = static_cast<Uint32>(uploadLuma + uploadChroma + uploadSecond);
    if (!s.planeUpload || s.planeUploadBytes != bytes) {
        releasePlaneUpload(device);
        SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, bytes, 0};
        s.planeUpload = SDL_CreateGPUTransferBuffer(device, &info);
        if (!s.planeUpload) return -1;
        s.planeUploadBytes = bytes;
    }
    SDL_GPUTransferBuffer* buffer = s.planeUpload;
    auto* mapped = static_cast<Uint8*>(SDL_MapGPUTransferBuffer(device, buffer, true));
    if (!mapped) return -1;
    if (packed) {
        // The packing is the copy into the upload buffer.
        if (!packEyePlanes(f, split, mapped, mapped + uploadLuma)) {
            SDL_UnmapGPUTransferBuffer(device, buffer);
            return -1;
        }
    } else {
        std::memcpy(mapped, planeY.data(), lumaBytes);
        std::memcpy(mapped + lumaBytes, planeUV.data(), chromaBytes);
        if (secondBytes) std::memcpy(mapped + lumaBytes + chromaBytes, planeV.data(), secondBytes);
    }
    SDL_UnmapGPUTransferBuffer(device, buffer);
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (!cmd) return -1;
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    if (packed) {
        uploadPlane(copy, buffer, 0, videoYTexture, eye.lumaWidth, eye.lumaHeight, reuse);
        uploadPlane(copy, buffer, static_cast<Uint32>(uploadLuma), videoUVTexture, eye.chromaWidth, eye.chromaHeight,
                    reuse);
    } else {
        uploadPlane(copy, buffer, 0, videoYTexture, f.width, f.height, reuse);
        uploadPlane(copy, buffer, static_cast<Uint32>(lumaBytes), videoUVTexture, cw, ch, reuse);
        if (!nv12) {
            uploadPlane(copy, buffer, static_cast<Uint32>(lumaBytes + chromaBytes), videoVTexture, cw, ch, reuse);
        }
    }
    SDL_EndGPUCopyPass(copy);

    s.yuvBlock[0] = nv12 ? 1 : 2;
    s.yuvBlock[1] = f.colorMatrix;
    s.yuvBlock[2] = f.fullRange ? 1 : 0;
    s.yuvBlock[3] = static_cast<int32_t>(split);
    if (!convertNow) {
        // Drawn from the planes; the picture there is converted again when
        // a reader needs it.
        s.conversionStale = true;
        return SDL_SubmitGPUCommandBuffer(cmd) ? 0 : -1;
    }
    if (!recordConversion(cmd, imageTexture, wanted.width, wanted.height, keepTexture)) {
        SDL_CancelGPUCommandBuffer(cmd);
        return -1;
    }
    s.convertedTexture = imageTexture;
    s.convertedWidth = wanted.width;
    s.convertedHeight = wanted.height;
    s.conversionStale = false;
    return SDL_SubmitGPUCommandBuffer(cmd) ? 0 : -1;
}


// Whether a planar frame must be converted as it is uploaded: when the last
// frame drawn did not draw from the planes, and whenever something reads the
// picture (the depth refinement and its draw, an export, the lenticular
// outputs). The blur refresh does not: its background is made on the CPU
// from the frame (blurFromFrame), and only when that cannot be made from
// the picture converted last.
bool conversionNeeded(const Renderer& r, bool newMedia)
{
    const VideoUploadState& s = videoUploadState;
    return !s.drewFromPlanes || newMedia || !imageTexture || imageTexture != s.convertedTexture ||
           videoDepthTexture || wholeFrameReaders(r);
}

// A video's blurred background made on the CPU from its frame, as a
// picture's is (updateBlurTexturesFromPicture; the next blur texture alone
// with `nextOnly`): a software driver would compile the copy on the GPU at
// its first use while the frames wait. False when it could not be made so.
bool blurFromFrame(Renderer& r, const VideoFrame& f, bool nextOnly)
{
    constexpr int width = 4 * kBlurTextureSide;
    SDL_Surface* wrapped = nullptr;
    SmallPicture small;
    if (f.layout == Rgba) {
        const std::span<const uint8_t> pixels = framePlane(f, 0);
        if (pixels.size() < static_cast<size_t>(f.outputWidth) * f.outputHeight * 4) return false;
        wrapped = SDL_CreateSurfaceFrom(f.outputWidth, f.outputHeight, SDL_PIXELFORMAT_ABGR8888,
                                        const_cast<uint8_t*>(pixels.data()), f.outputWidth * 4);
    } else if (smallPlanarPicture(f, width, small)) {
        wrapped = SDL_CreateSurfaceFrom(small.width, small.height, SDL_PIXELFORMAT_ABGR8888, small.rgba.data(),
                                        small.width * 4);
    }
    if (!wrapped) return false;
    const bool made = updateBlurTexturesFromPicture(&r, wrapped, nextOnly) == 0;
    SDL_DestroySurface(wrapped);
    return made;
}

// The background blur is made from the frame, or from the picture as
// converted when it cannot be.
void refreshVideoBackground(Renderer& r, const VideoFrame& f, bool newMedia, bool updateBackground, bool& done)
{
    done = false;
    const VideoUploadState& s = videoUploadState;
    const bool converted = imageTexture && imageTexture == s.convertedTexture;
    const unsigned width = static_cast<unsigned>(converted ? s.convertedWidth : f.outputWidth);
    const int height = converted ? s.convertedHeight : f.outputHeight;
    if (newMedia) {
        videoColorSeeded = false;
        if (blurFromFrame(r, f, false)) {
            endBlurFade();
        } else {
            updateBlurTextures(&r, imageTexture, width, height, false, true);
        }
        blurFadeActive = true;
    } else if (!updateBackground) {
        done = true;
        return;
    } else if (blurTextureCurrent && blurTextureNext) {
        if (steadyNowNs() - blurFadeStart < 670000000) {
            done = true;
            return;
        }
        std::swap(blurTextureCurrent, blurTextureNext);
        if (!blurFromFrame(r, f, true)) updateBlurTextures(&r, imageTexture, width, height, true, false);
    } else {
        if (blurFromFrame(r, f, false)) {
            endBlurFade();
        } else {
            updateBlurTextures(&r, imageTexture, width, height, false, true);
        }
        blurFadeActive = true;
    }
    blurFadeStart = steadyNowNs();
    imageFragmentUniforms.blurFade = 0;
}

}  // namespace

void releasePlaneUpload(SDL_GPUDevice* device)
{
    VideoUploadState& s = videoUploadState;
    if (device && s.planeUpload) SDL_ReleaseGPUTransferBuffer(device, s.planeUpload);
    s.planeUpload = nullptr;
    s.planeUploadBytes = 0;
}

int uploadVideoFrame(Renderer* r, const VideoFrame& f, bool newMedia, int displayWidth, int displayHeight,
                     bool updateBackground)
{
    if (!r || !r->device) return -1;
    if (f.width <= 0 || f.height <= 0 || f.outputWidth <= 0 || f.outputHeight <= 0) return -1;
    // The picture texture now holds video frames, whose views change with each.
    forgetStillPicture();
    VideoUploadState& s = videoUploadState;
    const bool sameSize = !newMedia && f.outputWidth == s.lastOutputWidth && f.outputHeight == s.lastOutputHeight;

    r->contentSize = frameContentSize(*r, displayWidth >= 1 ? displayWidth : f.width,
                                      displayHeight >= 1 ? displayHeight : f.height);
    recordContentSize(r->contentSize);
    Vec2f fit = r->contentSize;
    if (r->outputMode == OutputSbsFull && r->fullscreen) fit.x *= 2;
    const Vec2f fitted = fitImageSize(fit, r->displayPixelSize, contentFitFraction);
    s.fittedWidth = fitted.x;
    s.fittedHeight = fitted.y;

    if (f.layout == Nv12 || f.layout == I420) {
        if (uploadPlanarFrame(*r, f, sameSize, conversionNeeded(*r, newMedia)) != 0) return -1;
    } else {
        const std::span<const uint8_t> pixels = framePlane(f, 0);
        if (pixels.size() < static_cast<size_t>(f.outputWidth) * f.outputHeight * 4) return -1;
        SDL_Surface* wrapped = SDL_CreateSurfaceFrom(f.outputWidth, f.outputHeight, SDL_PIXELFORMAT_ABGR8888,
                                                     const_cast<uint8_t*>(pixels.data()), f.outputWidth * 4);
        if (!wrapped) return -1;
        const int result = uploadSurfaceTexture(r, wrapped, &imageTexture, "Video Texture", sameSize, !sameSize, false);
        SDL_DestroySurface(wrapped);
        if (result != 0) return -1;
        s.convertedTexture = nullptr;
        s.convertedWidth = s.convertedHeight = 0;
        s.conversionStale = false;
    }
    s.lastOutputWidth = f.outputWidth;
    s.lastOutputHeight = f.outputHeight;

    bool onlyTime = false;
    refreshVideoBackground(*r, f, newMedia, updateBackground, onlyTime);
    if (onlyTime) {
        s.lastFrameTime = f.timestamp;
        return 0;
    }
    std::array<float, 4> colour{};
    if (videoEdgeColour(f, colour)) {
        if (videoColorSeeded) {
            if (colorFadeActive) tickColorFade();
            colorFadeFrom = backgroundColor;
            colorFadeTo = {colour[0], colour[1], colour[2], colour[3]};
            colorFadeStart = steadyNowNs();
            colorFadeActive = true;
        } else {
            backgroundColor = {colour[0], colour[1], colour[2], colour[3]};
            videoColorSeeded = true;
            colorFadeActive = false;
        }
    }
    s.lastFrameTime = f.timestamp;
    return 0;
}

int uploadVideoFrameWhole(Renderer* r, const VideoFrame& f, bool newMedia, int displayWidth, int displayHeight,
                          bool updateBackground)
{
    wholeFrameConversion = true;
    int result = uploadVideoFrame(r, f, newMedia, displayWidth, displayHeight, updateBackground);
    // The export reads the depth map refined at twice its size, as guided by
    // the whole frame; the next frame drawn refines it for the window again.
    if (result == 0 && (depthRefined() || videoUploadState.refineOwed)) {
        SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(r->device);
        const VideoUploadState& s = videoUploadState;
        const VideoConvertSize twice = refinedDepthSize(s.depthSourceWidth, s.depthSourceHeight, {});
        if (!cmd) {
            result = -1;
        } else if (!refineKeptMap(*r, cmd, twice)) {
            SDL_CancelGPUCommandBuffer(cmd);
            showMapUnrefined(*r);
        } else if (!SDL_SubmitGPUCommandBuffer(cmd)) {
            result = -1;
        } else {
            videoUploadState.refineOwed = false;
        }
    }
    wholeFrameConversion = false;
    return result;
}

namespace {

// Converts the kept planes again when the picture converted from them is
// older than they are or of another size than wanted now, in `cmd`.
bool convertKeptPlanes(Renderer& r, SDL_GPUCommandBuffer* cmd)
{
    VideoUploadState& s = videoUploadState;
    if (!imageTexture || imageTexture != s.convertedTexture || !videoYTexture || !videoUVTexture ||
        !(s.packedSplit != 0 ? videoYuvPackedPipeline : videoYuvPipeline) || s.lastOutputWidth <= 0 ||
        s.lastOutputHeight <= 0) {
        return true;
    }
    const VideoConvertSize wanted = wantedConversion(r, s.lastOutputWidth, s.lastOutputHeight);
    const bool sameSize = wanted.width == s.convertedWidth && wanted.height == s.convertedHeight;
    if (sameSize && !s.conversionStale) return true;
    if (sameSize) {
        // Written with cycling: frames in flight keep what they read.
        if (!recordConversion(cmd, imageTexture, wanted.width, wanted.height, true)) return false;
        s.conversionStale = false;
        return true;
    }
    SDL_GPUTexture* texture = createVideoTexture(r.device, wanted);
    if (!texture) return false;
    if (!recordConversion(cmd, texture, wanted.width, wanted.height, false)) {
        SDL_ReleaseGPUTexture(r.device, texture);
        return false;
    }
    releaseTexture(r.device, imageTexture);
    imageTexture = texture;
    s.convertedTexture = texture;
    s.convertedWidth = wanted.width;
    s.convertedHeight = wanted.height;
    s.conversionStale = false;
    return true;
}

}  // namespace

bool fitVideoConversion(Renderer& r, SDL_GPUCommandBuffer* cmd, float targetWidth, float targetHeight,
                        bool fromPlanes)
{
    VideoUploadState& s = videoUploadState;
    s.targetWidth = targetWidth;
    s.targetHeight = targetHeight;
    s.drewFromPlanes = fromPlanes;
    if (fromPlanes) return true;
    const bool converted = convertKeptPlanes(r, cmd);
    // A window, zoom or output mode that draws the depth at another size
    // refines the kept map again for it, guided by the picture just fitted;
    // a map that nothing read when it came is refined once something does.
    // While nothing reads it, it is left as it is.
    if ((depthRefined() || s.refineOwed) && depthMapRead(r)) {
        const VideoConvertSize wanted = refinedDepthSize(s.depthSourceWidth, s.depthSourceHeight, depthDrawnSize(r));
        if (s.refineOwed || wanted.width != s.depthWidth || wanted.height != s.depthHeight) {
            if (refineKeptMap(r, cmd, wanted)) {
                s.refineOwed = false;
            } else {
                showMapUnrefined(r);
            }
        }
    }
    return converted;
}

bool videoDrawnFromPlanes(const Renderer& r, bool cellsFromPlanes, bool onlyAnaglyphs)
{
    const VideoUploadState& s = videoUploadState;
    // Until a video frame has been uploaded as planes, the planes pipelines
    // may still be in the making on another thread: they are not looked at.
    if (!cellsFromPlanes || !imageTexture || imageTexture != s.convertedTexture || !videoYTexture ||
        !videoUVTexture) {
        return false;
    }
    const bool pair = r.stereoFormat != 0;
    const bool pairBuilds = videoPlanesPairPipeline && videoPlanesAnaglyphPipeline;
    const bool planes = s.packedSplit != 0
                            ? onlyAnaglyphs && videoPlanesPackedAnaglyphPipeline &&
                                  packableEyeSplit(r.stereoFormat, s.lumaWidth, s.lumaHeight) ==
                                      static_cast<EyeSplit>(s.packedSplit)
                            : s.planeLayout == Nv12 || (s.planeLayout == I420 && videoVTexture);
    return videoPlanesPipeline && (!pair || pairBuilds) && planes && !videoDepthTexture &&
           imageFragmentUniforms.exportDepthLayout == 0 && !wholeFrameReaders(r);
}

PlanesPipelines planesPipelines(PlanesBuild build)
{
    switch (build) {
    case PlanesBuild::Pair:
        return {videoPlanesPairPipeline, videoPlanesPairOpaquePipeline};
    case PlanesBuild::Anaglyph:
        return {videoPlanesAnaglyphPipeline, videoPlanesAnaglyphOpaquePipeline};
    case PlanesBuild::PackedAnaglyph:
        return {videoPlanesPackedAnaglyphPipeline, videoPlanesPackedAnaglyphOpaquePipeline};
    case PlanesBuild::Plain:
        break;
    }
    return {videoPlanesPipeline, videoPlanesOpaquePipeline};
}

void drawVideoPlanes(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const VertexUniforms& vertex, float opacity,
                     bool opaque, const PlanesView& view)
{
    const VideoUploadState& s = videoUploadState;
    struct {
        int32_t video[4];
        float look[4];
        int32_t pair[4];
    } block{{s.yuvBlock[0], s.yuvBlock[1], s.yuvBlock[2], s.yuvBlock[3]},
            {opacity, 0, 0, 0},
            {view.drawMode, view.sourceFormat, view.swapEyes, 0}};
    static_assert(sizeof block == 48);
    const bool unblended = opaque && opacity >= 1.0f;
    const bool packed = s.packedSplit != 0;
    const PlanesPipelines build = planesPipelines(planesBuildOfCell(view.drawMode, packed));
    SDL_GPUGraphicsPipeline* pipeline = unblended && build.opaque ? build.opaque : build.blended;
    bindQuadPipeline(pass, pipeline);
    SDL_GPUTexture* planes[3] = {videoYTexture, videoUVTexture,
                                 s.planeLayout == Nv12 || packed ? videoYTexture : videoVTexture};
    bindPlaneTextures(pass, planes, 3);
    drawQuadWith(cmd, pass, vertex, &block, sizeof block);
}

namespace {

// Records the joint bilateral refinement of `depth` (width x height texels)
// guided by `guide` into `target` (tw x th). `cycle`: the target's earlier
// contents may still be read by frames in flight, so the pass writes into a
// fresh copy instead of waiting for them.
bool recordDepthRefine(SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* guide, SDL_GPUTexture* depth, int width, int height,
                       SDL_GPUTexture* target, Uint32 tw, Uint32 th, bool cycle)
{
    SDL_GPURenderPass* pass = beginOverwritePass(cmd, target, cycle);
    if (!pass) return false;
    bindQuadPipeline(pass, depthRefineR16Pipeline);
    SDL_GPUTexture* textures[2] = {guide, depth};
    bindQuadTextures(pass, textures, 2);
    const VertexUniforms vertex = fullTargetBlock(1, 1, 0, 2);
    const ResampleUniforms fragment{{static_cast<float>(width), static_cast<float>(height), 1.35f, 0.12f}};
    const SDL_GPUViewport viewport{0, 0, static_cast<float>(tw), static_cast<float>(th), 0, 1};
    SDL_SetGPUViewport(pass, &viewport);
    drawQuadWith(cmd, pass, vertex, &fragment, sizeof fragment);
    SDL_EndGPURenderPass(pass);
    return true;
}

SDL_GPUTexture* createRefineTarget(SDL_GPUDevice* device, Uint32 width, Uint32 height)
{
    return createTexture(device, SDL_GPU_TEXTUREFORMAT_R16_UNORM,
                         SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width, height,
                         "Video Depth Texture");
}

// Records the refinement of the kept map (s.depthSource) into the depth
// texture at `wanted`, keeping the texture while its size stays. False
// (the depth texture as it was) when it cannot.
bool refineKeptMap(Renderer& r, SDL_GPUCommandBuffer* cmd, VideoConvertSize wanted)
{
    VideoUploadState& s = videoUploadState;
    if (!s.depthSource || !imageTexture || wanted.width <= 0 || wanted.height <= 0) return false;
    const Uint32 tw = static_cast<Uint32>(wanted.width), th = static_cast<Uint32>(wanted.height);
    const bool targetKept = videoDepthTexture && videoDepthTexture != s.depthSource && s.depthWidth == wanted.width &&
                            s.depthHeight == wanted.height;
    if (!targetKept) {
        if (videoDepthTexture != s.depthSource) releaseTexture(r.device, videoDepthTexture);
        videoDepthTexture = nullptr;
        s.depthWidth = s.depthHeight = 0;
        videoDepthTexture = createRefineTarget(r.device, tw, th);
    }
    if (!videoDepthTexture || !recordDepthRefine(cmd, imageTexture, s.depthSource, s.depthSourceWidth,
                                                 s.depthSourceHeight, videoDepthTexture, tw, th, targetKept)) {
        return false;
    }
    s.depthWidth = wanted.width;
    s.depthHeight = wanted.height;
    return true;
}

// Whether the depth texture is the kept map refined (not the map itself).
bool depthRefined()
{
    const VideoUploadState& s = videoUploadState;
    return videoDepthTexture && s.depthSource && videoDepthTexture != s.depthSource;
}

// Without a refinement the map texture itself is drawn from.
void showMapUnrefined(Renderer& r)
{
    VideoUploadState& s = videoUploadState;
    if (videoDepthTexture != s.depthSource) releaseTexture(r.device, videoDepthTexture);
    videoDepthTexture = s.depthSource;
    s.depthWidth = s.depthSourceWidth;
    s.depthHeight = s.depthSourceHeight;
}

}  // namespace

// A new map (or a warped or cross-faded step of the one shown) is copied
// into the map texture and refined at twice its size into the depth texture
// the frames are drawn from, both in one command buffer. Both textures are
// kept while the map's size stays, and written with cycling, so a map costs
// no texture creation and no wait for the frames still drawing the last one.
int uploadVideoDepth(Renderer* r, const std::vector<uint16_t>& depth, int width, int height)
{
    if (!r || !r->device || width <= 0 || height <= 0) return -1;
    if (depth.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) return -1;
    const uint64_t bytes = static_cast<uint64_t>(depth.size()) * 2;
    if (bytes >= 4294967296ull) return -1;
    SDL_GPUDevice* device = r->device;
    VideoUploadState& s = videoUploadState;
    const bool refinable = imageTexture && finishRendererPipelines() == 0 && depthRefineR16Pipeline;
    // A map that nothing drawn reads (the colour view alone) is refined only
    // once something reads it.
    const bool refine = refinable && depthMapRead(*r);
    const bool sourceKept = s.depthSource && s.depthSourceWidth == width && s.depthSourceHeight == height;
    if (!sourceKept) {
        if (videoDepthTexture == s.depthSource) {  // drawn unrefined so far
            videoDepthTexture = nullptr;
            s.depthWidth = s.depthHeight = 0;
        }
        releaseTexture(device, s.depthSource);
        s.depthSourceWidth = s.depthSourceHeight = 0;
        s.depthSource = createTexture(device, SDL_GPU_TEXTUREFORMAT_R16_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER,
                                      static_cast<Uint32>(width), static_cast<Uint32>(height), "Video Depth Map");
        if (!s.depthSource) return -1;
        s.depthSourceWidth = width;
        s.depthSourceHeight = height;
    }
    SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, static_cast<Uint32>(bytes), 0};
    SDL_GPUTransferBuffer* buffer = SDL_CreateGPUTransferBuffer(device, &info);
    if (!buffer) return -1;
    auto* mapped = static_cast<Uint8*>(SDL_MapGPUTransferBuffer(device, buffer, false));
    SDL_GPUCommandBuffer* cmd = mapped ? SDL_AcquireGPUCommandBuffer(device) : nullptr;
    if (!mapped || !cmd) {
        if (mapped) SDL_UnmapGPUTransferBuffer(device, buffer);
        SDL_ReleaseGPUTransferBuffer(device, buffer);
        return -1;
    }
    std::memcpy(mapped, depth.data(), bytes);
    SDL_UnmapGPUTransferBuffer(device, buffer);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    uploadPlane(copy, buffer, 0, s.depthSource, width, height, sourceKept);
    SDL_EndGPUCopyPass(copy);
    // The refinement is guided by the picture of the frame on screen, which
    // frames drawn from the planes have left unconverted.
    if (refine && s.conversionStale) convertKeptPlanes(*r, cmd);

    // The refined texture, twice the map's size; without the refinement (no
    // picture yet, no pipeline) the map texture itself is drawn from.
    // Refined at no more than the size it is drawn at.
    const bool refined = refine && refineKeptMap(*r, cmd, refinedDepthSize(width, height, depthDrawnSize(*r)));
    if (!refined) showMapUnrefined(*r);
    s.refineOwed = refinable && !refine;
    // Not waited for: the draws submitted after it run after it, and the
    // frame loop is not held up until the GPU has caught up with the frames
    // before.
    const bool submitted = SDL_SubmitGPUCommandBuffer(cmd);
    SDL_ReleaseGPUTransferBuffer(device, buffer);
    return submitted ? 0 : -1;
}

SDL_GPUTexture* refineDepthTexture(Renderer* r, SDL_GPUTexture* guide, SDL_GPUTexture* depth, int width, int height,
                                   int scale)
{
    if (!r || !r->device || !guide || !depth || width <= 0 || height <= 0) return nullptr;
    if (finishRendererPipelines() != 0 || !depthRefineR16Pipeline) return nullptr;
    SDL_GPUDevice* device = r->device;
    const Uint32 tw = static_cast<Uint32>(width * scale), th = static_cast<Uint32>(height * scale);
    SDL_GPUTexture* target = createRefineTarget(device, tw, th);
    if (!target) return nullptr;
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (!cmd) {
        SDL_ReleaseGPUTexture(device, target);
        return nullptr;
    }
    if (!recordDepthRefine(cmd, guide, depth, width, height, target, tw, th, false)) {
        SDL_CancelGPUCommandBuffer(cmd);
        SDL_ReleaseGPUTexture(device, target);
        return nullptr;
    }
    if (!SDL_SubmitGPUCommandBuffer(cmd)) {
        SDL_ReleaseGPUTexture(device, target);
        return nullptr;
    }
    return target;
}
