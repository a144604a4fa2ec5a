#pragma once
// Video frames (RGBA, or YUV planes converted on the GPU) and 16-bit depth
// maps of video conversion on their way to the GPU.

#include "common/video_frame.h"
#include "render/planes_builds.h"
#include "render/uniforms.h"

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <vector>

struct Renderer;

int uploadVideoFrame(Renderer* renderer, const VideoFrame& frame, bool newMedia, int displayWidth, int displayHeight,
                     bool updateBackground);
// uploadVideoFrame with the planes converted at the frame's whole size,
// whatever the window shows: for an export drawn from the frame as decoded.
// The next frame drawn converts them again at the size it shows.
int uploadVideoFrameWhole(Renderer* renderer, const VideoFrame& frame, bool newMedia, int displayWidth,
                          int displayHeight, bool updateBackground);
// Called by the frame drawing before its passes with the size it draws into:
// when the converted picture no longer matches the size the window shows it
// at (zoom, a resize, fullscreen, another output mode), the planes kept from
// the last frame are converted again into a texture of the size wanted, in
// `cmd` ahead of the frame's passes.
// `fromPlanes`: the frame draws the content straight from the planes
// (videoDrawnFromPlanes), so nothing is converted for it.
bool fitVideoConversion(Renderer& renderer, SDL_GPUCommandBuffer* cmd, float targetWidth, float targetHeight,
                        bool fromPlanes);
// Whether a frame whose content cells can all be drawn from the planes
// (`cellsFromPlanes`, gridDrawnFromPlanes) may draw them straight from the
// planes of the last video frame: a planar frame that no depth map,
// lenticular output or export reads as a picture. Planes whose eyes were
// packed as they were uploaded draw only the anaglyphs (`onlyAnaglyphs`,
// gridDrawsOnlyAnaglyphs) of the 3D layout they were packed for; the other
// views are drawn from their conversion.
bool videoDrawnFromPlanes(const Renderer& renderer, bool cellsFromPlanes, bool onlyAnaglyphs);
// What a cell drawn from the planes shows: its draw mode (DrawPlain, or a
// view of a stereo pair), the frame's 3D layout and the swap-eyes option.
struct PlanesView {
    int drawMode = 0;
    int sourceFormat = 0;
    int swapEyes = 0;
};
// A build of the planes program: its blended and its unblended pipeline
// (either null until made, or when it could not be).
struct PlanesPipelines {
    SDL_GPUGraphicsPipeline* blended = nullptr;
    SDL_GPUGraphicsPipeline* opaque = nullptr;
};
PlanesPipelines planesPipelines(PlanesBuild build);
// Draws the unit quad placed by `vertex` from the planes at `opacity`;
// `opaque`: nothing shows through it (full opacity), so it is written
// unblended.
void drawVideoPlanes(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const VertexUniforms& vertex, float opacity,
                     bool opaque, const PlanesView& view);
// Releases the planes' kept upload buffer.
void releasePlaneUpload(SDL_GPUDevice* device);
int uploadVideoDepth(Renderer* renderer, const std::vector<uint16_t>& depth, int width, int height);
SDL_GPUTexture* refineDepthTexture(Renderer* renderer, SDL_GPUTexture* guide, SDL_GPUTexture* depth, int width,
                                   int height, int scale);

// State kept beside the video textures.
struct VideoUploadState {
    // The upload buffer of the planes, kept from frame to frame while their
    // size stays (mapped with cycling: an upload still in flight keeps its
    // copy), rather than made and freed for every frame.
    SDL_GPUTransferBuffer* planeUpload = nullptr;
    Uint32 planeUploadBytes = 0;
    int planeLayout = -1;
    // How the planes hold a stereo frame's eyes (EyeSplit): as stored
    // (None), or packed eye by eye, the planes then one eye's size, luma of
    // two channels and chroma of four, the V plane not used. A frame is
    // packed while its anaglyph is what is drawn of it.
    int packedSplit = 0;
    int lumaWidth = 0, lumaHeight = 0;
    int chromaWidth = 0, chromaHeight = 0;
    int lastOutputWidth = 0, lastOutputHeight = 0;
    double lastFrameTime = 0;
    int depthWidth = 0, depthHeight = 0;  // size of videoDepthTexture
    // The map as it came, which the refinement reads; kept with its size
    // from map to map like videoDepthTexture (the refined map), so that a
    // new map of the same size makes no texture.
    SDL_GPUTexture* depthSource = nullptr;
    // The map shown is not refined yet because nothing drawn read it when it
    // came: the first frame that reads it refines it.
    bool refineOwed = false;
    int depthSourceWidth = 0, depthSourceHeight = 0;
    float fittedWidth = 0, fittedHeight = 0;
    // The picture converted from the planes: imageTexture while it holds
    // one (null otherwise), its size, and the conversion's uniform block,
    // kept so that the planes of the last frame can be converted again.
    SDL_GPUTexture* convertedTexture = nullptr;
    int convertedWidth = 0, convertedHeight = 0;
    int32_t yuvBlock[4] = {0, 0, 0, 0};
    // The size the last frame was drawn into (0 before the first frame).
    float targetWidth = 0, targetHeight = 0;
    // The last frame drawn drew the content straight from the planes; while
    // it does, frames are uploaded without a conversion (unless a reader of
    // the picture needs one), and the planes then hold a newer frame than
    // the converted picture (`conversionStale`) until it is converted again.
    bool drewFromPlanes = false;
    bool conversionStale = false;
};
extern VideoUploadState videoUploadState;
// Forgets the plane and frame sizes so the next frame makes its textures afresh.
void resetVideoUploadSizes();
