#pragma once
// Reading the title browser's page surfaces in tests: a pixel and whether
// two colours are the same.

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_surface.h>

#include <memory>

namespace page_pixels {

using SurfacePtr = std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)>;

inline SDL_Color at(SDL_Surface* s, int x, int y)
{
    SDL_Color c{};
    SDL_ReadSurfacePixel(s, x, y, &c.r, &c.g, &c.b, &c.a);
    return c;
}

inline bool same(SDL_Color a, SDL_Color b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

}  // namespace page_pixels
