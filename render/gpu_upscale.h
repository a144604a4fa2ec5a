#pragma once
// Off-screen resampling of pictures on the GPU, read back into new surfaces:
// the Lanczos colour upscale and the colour-guided depth upscale of the photo
// depth path. Main thread only; workers reach them through runOnMainThread
// (depth/gpu_jobs.h).
//
// Every texture and transfer buffer made here is released before returning;
// each pass waits on its own fence, so the result is complete on return and
// the frame being drawn is not disturbed.

#include <SDL3/SDL_surface.h>

struct Renderer;

// The ABGR8888 `source` resampled to width x height with the Lanczos pipeline
// (a linear blit when that pipeline is missing). A new ABGR8888 surface owned
// by the caller, or null without a device, for a null or non-ABGR8888 source,
// a side below 1, or any failed GPU step.
SDL_Surface* upscaleColorOnGpu(Renderer* renderer, SDL_Surface* source, int width, int height);

// The grey `depth` picture resampled to width x height with the Depth Refine
// pipeline, its edges following the colour edges of `guide` (both ABGR8888,
// any sizes). The result is grey and opaque: the depth level in red, green
// and blue, alpha 255. Null on any failure, as above.
SDL_Surface* upscaleDepthOnGpu(Renderer* renderer, SDL_Surface* guide, SDL_Surface* depth, int width, int height);
