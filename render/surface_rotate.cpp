/*
 * Turns 32-bit pictures by moving each source pixel to its computed place in a separate
 * destination, with a wrapper that allocates the result as an SDL surface.
 */
#include "render/surface_rotate.h"

#include <cstring>

void rotatePixels32(const uint8_t* src, int width, int height, size_t srcPitch, int degrees, uint8_t* dst,
                    size_t dstPitch)
{
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = src + srcPitch * static_cast<size_t>(y);
        for (int x = 0; x < width; ++x) {
            int dx = x, dy = y;
            switch (degrees) {
            // A 3 x 2 picture becomes 2 x 3: pixel (0, 0) goes to (1, 0), the top right, and (2,
            // 1) goes to (0, 2), the bottom left.
            case 90:  dx = height - 1 - y; dy = x; break;
            case 180: dx = width - 1 - x; dy = height - 1 - y; break;
            case 270: dx = y; dy = width - 1 - x; break;
            default: break;
            }
            std::memcpy(dst + dstPitch * static_cast<size_t>(dy) + static_cast<size_t>(dx) * 4,
                        row + static_cast<size_t>(x) * 4, 4);
        }
    }
}

SDL_Surface* rotateSurfaceClockwise(SDL_Surface* surface, int degrees)
{
    if (!surface || (degrees != 90 && degrees != 180 && degrees != 270)) return nullptr;
    // rotatePixels32 moves four bytes per pixel, so other pixel sizes are refused.
    if (SDL_BYTESPERPIXEL(surface->format) != 4) return nullptr;
    const bool quarter = degrees != 180;
    SDL_Surface* out = SDL_CreateSurface(quarter ? surface->h : surface->w, quarter ? surface->w : surface->h,
                                         surface->format);
    if (!out) return nullptr;
    if (!SDL_LockSurface(surface)) {
        // The caller keeps ownership of the source on success and failure; only the new surface is
        // freed here.
        SDL_DestroySurface(out);
        return nullptr;
    }
    rotatePixels32(static_cast<const uint8_t*>(surface->pixels), surface->w, surface->h,
                   static_cast<size_t>(surface->pitch), degrees, static_cast<uint8_t*>(out->pixels),
                   static_cast<size_t>(out->pitch));
    SDL_UnlockSurface(surface);
    return out;
}
