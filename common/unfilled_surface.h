#pragma once
// A surface whose pixels are left as the allocator gives them. SDL_CreateSurface
// clears every byte first, on one thread: for a picture of tens of megapixels
// that every row of is written next anyway, that clear (and the kernel mapping
// the fresh pages at its first touch) costs as much as the work itself, and
// the writes that follow, spread over the cores, would map the pages faster.

#include <SDL3/SDL_surface.h>

// A width x height surface of `format` (not a FourCC format), packed rows
// (pitch = width x bytes per pixel), its pixels not initialised; freed with
// SDL_DestroySurface. Null on failure.
SDL_Surface* createUnfilledSurface(int width, int height, SDL_PixelFormat format);
