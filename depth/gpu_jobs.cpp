#include "depth/gpu_jobs.h"

void serviceGpuJob() {}

SDL_Surface* superResolveImage(SDL_Surface* picture, int)
{
    return picture;  // no super-resolution model: the picture as it is
}

SDL_Surface* upscaleImageOnGpu(SDL_Surface* picture)
{
    return picture;  // shown at its own resolution until GPU upscaling exists
}

