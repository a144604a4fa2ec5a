/*
 * Allocates the pixel block itself, wraps it in a surface that at first only borrows it, then
 * changes the flags so that the surface owns it.
 */
#include "common/unfilled_surface.h"

#include <SDL3/SDL_cpuinfo.h>
#include <SDL3/SDL_stdinc.h>

#include <cstddef>
#include <limits>

SDL_Surface* createUnfilledSurface(int width, int height, SDL_PixelFormat format)
{
    if (width <= 0 || height <= 0 || SDL_ISPIXELFORMAT_FOURCC(format)) return nullptr;
    const int bytesPerPixel = SDL_BYTESPERPIXEL(format);
    // Refuses formats whose bits don't fill their bytes, such as XRGB8888 with 24 bits in 4 bytes.
    if (bytesPerPixel <= 0 || SDL_BITSPERPIXEL(format) != 8 * bytesPerPixel) return nullptr;
    // Keeps the pitch within int: at 4 bytes per pixel the widest accepted row is 536,870,911
    // pixels.
    if (width > std::numeric_limits<int>::max() / bytesPerPixel) return nullptr;
    const int pitch = width * bytesPerPixel;
    const size_t bytes = static_cast<size_t>(pitch) * static_cast<size_t>(height);
    void* pixels = SDL_aligned_alloc(SDL_GetSIMDAlignment(), bytes);
    if (!pixels) return nullptr;
    SDL_Surface* surface = SDL_CreateSurfaceFrom(width, height, format, pixels, pitch);
    if (!surface) {
        SDL_aligned_free(pixels);
        return nullptr;
    }
    // The surface owns its pixels from here on, as one SDL_CreateSurface made
    // would: SDL_DestroySurface frees them with SDL_aligned_free.
    surface->flags &= ~SDL_SURFACE_PREALLOCATED;
    surface->flags |= SDL_SURFACE_SIMD_ALIGNED;
    return surface;
}
