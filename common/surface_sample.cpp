/*
 * Clamps the coordinates into the surface, copies one pixel out of its memory and lets SDL split
 * it into channels by the surface's format.
 */
#include "common/surface_sample.h"

#include <SDL3/SDL_pixels.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

std::array<float, 4> sampleSurfaceColor(SDL_Surface* surface, int x, int y)
{
    if (!surface || surface->w <= 0 || surface->h <= 0 || !surface->pixels) return {0, 0, 0, 0};
    x = std::clamp(x, 0, surface->w - 1);
    y = std::clamp(y, 0, surface->h - 1);
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
    uint32_t pixel = 0;
    // Four bytes are taken whatever the format: x = 3 reads bytes 12 to 15 of the row.
    std::memcpy(&pixel, row + static_cast<size_t>(x) * 4, 4);
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_GetRGBA(pixel, SDL_GetPixelFormatDetails(surface->format), nullptr, &r, &g, &b, &a);
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}
