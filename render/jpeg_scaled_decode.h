#pragma once
// A JPEG decoded at a fraction of its size with libjpeg's DCT scaling, for a
// first look at a large picture while the whole of it decodes.

#include <SDL3/SDL_surface.h>

#include <cstdint>
#include <string>

// The largest of libjpeg's scalings (8, 4, 2; 1 when none fits) whose
// picture, ceil(width / d) x ceil(height / d), still covers `needed` on both
// sides, so that the fraction drawn at that size loses nothing a full decode
// would show there.
int jpegScaleDenominator(uint32_t width, uint32_t height, uint32_t neededWidth, uint32_t neededHeight);

// Decodes the JPEG at `path` at 1 / `denominator` of its size (1, 2, 4 or 8)
// into an ABGR8888 surface, as it is stored (its EXIF orientation not yet
// applied). Only colour (YCbCr, RGB) and grey pictures, whose conversion to
// RGB is the one the full decode makes; null with `error` for any other kind
// (CMYK, YCCK) or a file that does not decode.
SDL_Surface* decodeJpegScaled(const std::string& path, int denominator, std::string& error);
