#pragma once
// The super-resolution model's tensors without the runtime: the picture as a
// planar RGB input padded to a multiple of four, half-precision widening, and
// the output planes written back into a picture without the padding.

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_surface.h>

#include <cstdint>
#include <vector>

// The side rounded up to a multiple of 4.
int paddedSide(int side);

// 3 x paddedWidth x paddedHeight floats, R, G and B planes of value / 255;
// the padding repeats the last column and row.
std::vector<float> makeSuperResolutionInput(const SDL_Surface& picture, const SDL_PixelFormatDetails& details,
                                            int paddedWidth, int paddedHeight);

// IEEE 754 half to single precision, subnormals, infinities and NaN included.
float halfToFloat(uint16_t half);

// A model value of 0..1 as a byte: below 0 (and NaN) gives 0, above 1 gives 255.
uint8_t unitToByte(float value);

// The picture size for a w x h input padded to paddedWidth x paddedHeight that
// came back as outputWidth x outputHeight: the padding's share is cut off.
void superResolutionOutputSize(int width, int height, int paddedWidth, int paddedHeight, int outputWidth,
                               int outputHeight, int& resultWidth, int& resultHeight);

// Writes the three planes (each outputHeight rows of outputWidth) into an
// ABGR8888 surface, alpha 255; pixels beyond the planes repeat their last row
// or column.
void writeSuperResolutionOutput(const std::vector<float>& planes, int outputWidth, int outputHeight,
                                SDL_Surface& result);
