#pragma once
// GPU work for the depth conversion, done on the main thread, and the picture
// steps of a photo conversion.

#include <SDL3/SDL_surface.h>

// The GPU work a worker waits for, served once per frame on the main thread.
void serviceGpuJob();
// The picture, or its super-resolved replacement (the input is then freed).
SDL_Surface* superResolveImage(SDL_Surface* picture, int format);
// The picture upscaled to the chosen upscale resolution; the input when it
// cannot be upscaled; null only for null.
SDL_Surface* upscaleImageOnGpu(SDL_Surface* picture);
