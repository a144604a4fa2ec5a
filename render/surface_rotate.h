#pragma once
// Quarter-turn rotations and mirror flips of 32-bit pictures. SDL3 3.2 has
// flips but no rotation, so pictures are turned upright here.

#include <SDL3/SDL_surface.h>

#include <cstddef>
#include <cstdint>

// Rotates a 32-bit picture clockwise by 90, 180 or 270 degrees into `dst`
// (packed rows; for 90 and 270 the result is height x width). Pure.
void rotatePixels32(const uint8_t* src, int width, int height, size_t srcPitch, int degreesClockwise,
                    uint8_t* dst, size_t dstPitch);
// A new surface holding `surface` turned clockwise by 90, 180 or 270 degrees;
// null when the angle is not one of those or the copy cannot be made.
SDL_Surface* rotateSurfaceClockwise(SDL_Surface* surface, int degrees);
