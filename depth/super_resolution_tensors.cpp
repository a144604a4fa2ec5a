/*
 * Converts pictures to planar float data for a model and its output back to pixels. On the way in,
 * the picture is spread over red, green and blue planes with padded sides; on the way out, the
 * padding's share is taken off the size and the planes are packed into a surface. No state is
 * shared, so the caller must pass the same padded sides to makeSuperResolutionInput and
 * superResolutionOutputSize.
 */
#include "depth/super_resolution_tensors.h"

#include "depth/depth_tensors.h"

#include <algorithm>
#include <bit>
#include <cmath>

// Integer division drops the remainder after adding 3: 5 gives 8 / 4 * 4 = 8, while 4 gives 7 / 4
// * 4 = 4 and stays as it is.
int paddedSide(int side) { return (side + 3) / 4 * 4; }

std::vector<float> makeSuperResolutionInput(const SDL_Surface& picture, const SDL_PixelFormatDetails& details,
                                            int paddedWidth, int paddedHeight)
{
    const size_t plane = size_t(paddedWidth) * size_t(paddedHeight);
    std::vector<float> input(3 * plane, 0.0f);
    // A picture without pixels yields a zero-filled tensor of full size; past this check, w - 1
    // and h - 1 are valid indices for the clamping.
    if (picture.w < 1 || picture.h < 1 || !picture.pixels) return input;
    for (int y = 0; y < paddedHeight; ++y) {
        const int sy = std::min(y, picture.h - 1);
        for (int x = 0; x < paddedWidth; ++x) {
            Uint8 r = 0, g = 0, b = 0, a = 0;
            SDL_GetRGBA(readPixelValue(picture, std::min(x, picture.w - 1), sy), &details, nullptr, &r, &g, &b, &a);
            const size_t at = size_t(y) * size_t(paddedWidth) + size_t(x);
            input[at] = float(r) / 255.0f;
            input[plane + at] = float(g) / 255.0f;
            input[2 * plane + at] = float(b) / 255.0f;
        }
    }
    return input;
}

float halfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1fu;
    uint32_t mantissa = half & 0x3ffu;
    uint32_t bits;
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13);  // infinity or NaN
    } else if (exponent != 0) {
        // The exponent bias goes from 15 to 127, hence + 112: 0x3c00 has exponent 15, which
        // becomes 127, or 1.0.
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;  // signed zero
    } else {
        // Subnormal: shift the leading one into the implicit bit.
        int shift = 0;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            ++shift;
        }
        mantissa &= 0x3ffu;
        // Each shift lowers the exponent by one: 0x0200 needs one shift, giving exponent 112, or
        // 2^-15.
        bits = sign | (uint32_t(113 - shift) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

uint8_t unitToByte(float value)
{
    if (!(value >= 0.0f)) return 0;  // negative or NaN
    if (value > 1.0f) return 255;
    return uint8_t(std::lroundf(value * 255.0f));
}

void superResolutionOutputSize(int width, int height, int paddedWidth, int paddedHeight, int outputWidth,
                               int outputHeight, int& resultWidth, int& resultHeight)
{
    // For example, width 5 padded to 8 with an output of 32 gives 32 / 8 * 5 = 20; the lower bound
    // of 1 prevents an empty picture.
    resultWidth = std::max(1L, std::lround(double(outputWidth) / double(paddedWidth) * double(width)));
    resultHeight = std::max(1L, std::lround(double(outputHeight) / double(paddedHeight) * double(height)));
}

void writeSuperResolutionOutput(const std::vector<float>& planes, int outputWidth, int outputHeight,
                                SDL_Surface& result)
{
    const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(SDL_PIXELFORMAT_ABGR8888);
    const size_t plane = size_t(outputWidth) * size_t(outputHeight);
    for (int y = 0; y < result.h; ++y) {
        const size_t row = size_t(std::min(y, outputHeight - 1)) * size_t(outputWidth);
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(result.pixels) + size_t(y) * size_t(result.pitch));
        for (int x = 0; x < result.w; ++x) {
            const size_t at = row + size_t(std::min(x, outputWidth - 1));
            out[x] = SDL_MapRGBA(details, nullptr, unitToByte(planes[at]), unitToByte(planes[plane + at]),
                                 unitToByte(planes[2 * plane + at]), 255);
        }
    }
}
