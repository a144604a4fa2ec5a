#pragma once
// Video frames (RGBA, or YUV planes converted on the GPU) and 16-bit depth
// maps of video conversion on their way to the GPU.

#include "common/video_frame.h"

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <vector>

struct Renderer;

int uploadVideoFrame(Renderer* renderer, const VideoFrame& frame, bool newMedia, int displayWidth, int displayHeight,
                     bool updateBackground);
int uploadVideoDepth(Renderer* renderer, const std::vector<uint16_t>& depth, int width, int height);
SDL_GPUTexture* refineDepthTexture(Renderer* renderer, SDL_GPUTexture* guide, SDL_GPUTexture* depth, int width,
                                   int height, int scale);

// State kept beside the video textures.
struct VideoUploadState {
    int planeLayout = -1;
    int lumaWidth = 0, lumaHeight = 0;
    int chromaWidth = 0, chromaHeight = 0;
    int lastOutputWidth = 0, lastOutputHeight = 0;
    double lastFrameTime = 0;
    int depthWidth = 0, depthHeight = 0;  // size of videoDepthTexture
    // The map as it came, which the refinement reads; kept with its size
    // from map to map like videoDepthTexture (the refined map), so that a
    // new map of the same size makes no texture.
    SDL_GPUTexture* depthSource = nullptr;
    int depthSourceWidth = 0, depthSourceHeight = 0;
    float fittedWidth = 0, fittedHeight = 0;
};
extern VideoUploadState videoUploadState;
// Forgets the plane and frame sizes so the next frame makes its textures afresh.
void resetVideoUploadSizes();
