#pragma once
// The depth model's tensors without the runtime: the picture letterboxed into
// the square NCHW input, and the output cropped back to the area the picture
// covers.

#include "depth/depth_map.h"

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_surface.h>

#include <cstdint>
#include <string>
#include <vector>

// Where a w x h picture lands in the S x S input: scaled by `scale` to
// contentWidth x contentHeight and centred with padX, padY empty pixels.
struct LetterboxFit {
    float scale = 0;
    int contentWidth = 0;
    int contentHeight = 0;
    int padX = 0;
    int padY = 0;
};

LetterboxFit fitLetterbox(int pictureWidth, int pictureHeight, int inputSize);

// The pixel at (x, y) as the first min(bytes per pixel, 4) bytes, little-endian.
uint32_t readPixelValue(const SDL_Surface& picture, int x, int y);
// One colour channel of a pixel value scaled to 0..1; 0 for a channel without mask or bits.
float channelUnit(uint32_t value, uint32_t mask, uint8_t shift, uint8_t bits);

// 3 x S x S floats: the R, G and B planes, each row-major, the picture sampled
// bilinearly into the content area and normalised with the ImageNet mean and
// deviation; the padding stays 0 (the mean colour).
std::vector<float> makeDepthInput(const SDL_Surface& picture, const SDL_PixelFormatDetails& details, int inputSize,
                                  const LetterboxFit& fit);

// The output size from the output tensor's shape [1, 1, h, w] or [1, h, w];
// false with one sentence in `error` for any other shape.
bool depthOutputSize(const std::vector<int64_t>& shape, int& width, int& height, std::string& error);

// The content area mapped from input pixels to output pixels.
struct DepthCrop {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

DepthCrop depthCropRect(const LetterboxFit& fit, int inputSize, int outputWidth, int outputHeight);

// The crop of a row-major output of outputWidth columns, with its outermost
// two rows and columns replaced by the values two pixels in (which the
// letterbox edge disturbs) when the crop is larger than 4 x 4.
DepthMap cropDepthOutput(const float* values, int outputWidth, const DepthCrop& crop);
