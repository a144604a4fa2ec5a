#pragma once
// Reading one pixel of a decoded picture as normalised colour.

#include <SDL3/SDL_surface.h>

#include <array>

// Red, green, blue, alpha 0..1 of the pixel nearest (x, y); zeros for a
// missing or empty surface.
std::array<float, 4> sampleSurfaceColor(SDL_Surface* surface, int x, int y);
