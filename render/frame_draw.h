#pragma once
// Recording of one frame of the main window into a colour target.

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_surface.h>

#include <cstdint>

struct Renderer;

// Records the content pass and the interface pass into `target` (W x H,
// in the main window's swapchain format). -1 when the render pass could not begin.
int recordFrame(Renderer& renderer, SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* target, float W, float H);
// Whether a frame of W x H draws with a pipeline created after the first
// frame's, and so waits for them all while start-up still makes them.
bool frameDrawsWithLaterPipelines(const Renderer& renderer, float W, float H);
// Draws one frame off screen and reads it back (tests and benchmarks); the
// surface is ABGR8888, owned by the caller; null on failure.
SDL_Surface* drawFrameToSurface(Renderer& renderer, int width, int height);
// The interface drawn over the content, once into each view of the window
// (the audio screen, the idle icon and help message, the subtitles).
void recordInterfacePass(Renderer& renderer, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float W, float H);

// What the last drawFrame spent waiting on the GPU, wall-clock: for the
// swapchain texture (until a frame in flight has been shown) and in the
// submission with its presentation.
struct FrameGpuWaits {
    uint64_t acquireNs = 0;
    uint64_t submitNs = 0;
};
extern FrameGpuWaits lastFrameGpuWaits;
