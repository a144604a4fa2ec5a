/*
 * Turns a picture into the square, planar float input of a depth model and cuts the picture's
 * share out of the model's output. One letterbox fit serves both directions: pixels are sampled
 * only inside it, and the crop is the same area scaled to the output grid. The output size must be
 * known before the crop rectangle, and the rectangle before the values are copied. No state is
 * kept between calls.
 */
#include "depth/depth_tensors.h"

#include <algorithm>
#include <cmath>

// The smaller ratio wins, so the whole picture fits; both picture sides must be above zero. With
// 1920 x 1080 and an input of 518 the scale is about 0.27, the content 518 x 291 and padY 113, the
// odd spare row falling below.
LetterboxFit fitLetterbox(int pictureWidth, int pictureHeight, int inputSize)
{
    LetterboxFit fit;
    const float side = float(inputSize);
    fit.scale = std::min(side / float(pictureHeight), side / float(pictureWidth));
    // A very long, thin picture could round to zero here, so at least one pixel is kept.
    fit.contentWidth = std::max(1, int(std::lroundf(float(pictureWidth) * fit.scale)));
    fit.contentHeight = std::max(1, int(std::lroundf(float(pictureHeight) * fit.scale)));
    fit.padX = (inputSize - fit.contentWidth) / 2;
    fit.padY = (inputSize - fit.contentHeight) / 2;
    return fit;
}

uint32_t readPixelValue(const SDL_Surface& picture, int x, int y)
{
    const int bytesPerPixel = SDL_BYTESPERPIXEL(picture.format);
    const auto* pixel = static_cast<const uint8_t*>(picture.pixels) + size_t(y) * size_t(picture.pitch) +
                        size_t(x) * size_t(bytesPerPixel);
    uint32_t value = 0;
    // The byte at the lowest address becomes the lowest eight bits; a three-byte pixel leaves the
    // top byte zero.
    for (int i = 0; i < std::min(bytesPerPixel, 4); ++i) value |= uint32_t(pixel[i]) << (8 * i);
    return value;
}

float channelUnit(uint32_t value, uint32_t mask, uint8_t shift, uint8_t bits)
{
    if (mask == 0 || bits == 0) return 0.0f;
    // Shifting a 32-bit value by 32 is undefined, hence the separate case.
    const uint32_t maximum = bits >= 32 ? 0xffffffffu : (1u << bits) - 1u;
    return float((value & mask) >> shift) / float(maximum);
}

namespace {

struct Rgb {
    float r, g, b;
};

Rgb readRgb(const SDL_Surface& picture, const SDL_PixelFormatDetails& d, int x, int y)
{
    const uint32_t v = readPixelValue(picture, x, y);
    return {channelUnit(v, d.Rmask, d.Rshift, d.Rbits), channelUnit(v, d.Gmask, d.Gshift, d.Gbits),
            channelUnit(v, d.Bmask, d.Bshift, d.Bbits)};
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Source coordinate of an input pixel's centre, clamped into the picture.
void sourceSpan(int input, int pad, float scale, int size, int& i0, int& i1, float& f)
{
    // Pixel centres are matched, not corners: at scale 0.5 without padding, input 0 lands on 0.5,
    // an even blend of source pixels 0 and 1.
    float s = (float(input - pad) + 0.5f) / scale - 0.5f;
    s = std::clamp(s, 0.0f, float(size - 1));
    i0 = int(s);
    i1 = std::min(i0 + 1, size - 1);
    f = s - float(i0);
}

}  // namespace

std::vector<float> makeDepthInput(const SDL_Surface& picture, const SDL_PixelFormatDetails& details, int inputSize,
                                  const LetterboxFit& fit)
{
    const size_t plane = size_t(inputSize) * size_t(inputSize);
    // Padding keeps this zero, which after the normalisation below stands for the colour (0.485,
    // 0.456, 0.406), not black.
    std::vector<float> input(3 * plane, 0.0f);
    const int w = picture.w, h = picture.h;
    if (w < 1 || h < 1 || !picture.pixels) return input;
    const int xEnd = std::min(inputSize, fit.padX + fit.contentWidth);
    const int yEnd = std::min(inputSize, fit.padY + fit.contentHeight);
    for (int y = std::max(0, fit.padY); y < yEnd; ++y) {
        int y0, y1;
        float fy;
        sourceSpan(y, fit.padY, fit.scale, h, y0, y1, fy);
        for (int x = std::max(0, fit.padX); x < xEnd; ++x) {
            int x0, x1;
            float fx;
            sourceSpan(x, fit.padX, fit.scale, w, x0, x1, fx);
            const Rgb p00 = readRgb(picture, details, x0, y0), p10 = readRgb(picture, details, x1, y0);
            const Rgb p01 = readRgb(picture, details, x0, y1), p11 = readRgb(picture, details, x1, y1);
            const float r = lerp(lerp(p00.r, p10.r, fx), lerp(p01.r, p11.r, fx), fy);
            const float g = lerp(lerp(p00.g, p10.g, fx), lerp(p01.g, p11.g, fx), fy);
            const float b = lerp(lerp(p00.b, p10.b, fx), lerp(p01.b, p11.b, fx), fy);
            const size_t at = size_t(y) * size_t(inputSize) + size_t(x);
            // The three channels lie in separate planes, red first; a full red of 1.0 is stored as
            // about 2.25.
            input[at] = (r - 0.485f) / 0.229f;
            input[plane + at] = (g - 0.456f) / 0.224f;
            input[2 * plane + at] = (b - 0.406f) / 0.225f;
        }
    }
    return input;
}

bool depthOutputSize(const std::vector<int64_t>& shape, int& width, int& height, std::string& error)
{
    int64_t h = 0, w = 0;
    if (shape.size() == 4 && shape[0] == 1 && shape[1] == 1) {
        h = shape[2];
        w = shape[3];
    } else if (shape.size() == 3 && shape[0] == 1) {
        h = shape[1];
        w = shape[2];
    } else {
        error = "Depth output must have shape [1, 1, H, W] or [1, H, W].";
        return false;
    }
    constexpr int64_t kLargest = 2147483647;
    // Negative sizes, as used for dynamic dimensions, fail here too; width and height are then
    // left untouched.
    if (h < 1 || w < 1 || h > kLargest || w > kLargest) {
        error = "Depth output has dynamic or invalid dimensions.";
        return false;
    }
    width = int(w);
    height = int(h);
    return true;
}

namespace {

// Maps [pad, pad + content) of an input side onto an output side of `size`.
void cropSpan(int pad, int content, int inputSize, int size, int& start, int& length)
{
    const double ratio = double(size) / double(inputSize);
    // Finds the first output cell whose centre is not before the content. Padding 113 and content
    // 291 of 518 on an output of 259 give start 56 and end 202, so 146 cells.
    start = int(std::ceil(double(pad) * ratio - 0.5));
    start = std::clamp(start, 0, size - 1);
    const int end = int(std::ceil(double(pad + content) * ratio - 0.5));
    // At least one cell remains, and the span never passes the output's edge.
    length = std::min(size, std::max(start + 1, end)) - start;
}

}  // namespace

DepthCrop depthCropRect(const LetterboxFit& fit, int inputSize, int outputWidth, int outputHeight)
{
    DepthCrop crop;
    cropSpan(fit.padX, fit.contentWidth, inputSize, outputWidth, crop.x, crop.width);
    cropSpan(fit.padY, fit.contentHeight, inputSize, outputHeight, crop.y, crop.height);
    return crop;
}

DepthMap cropDepthOutput(const float* values, int outputWidth, const DepthCrop& crop)
{
    DepthMap map;
    map.width = crop.width;
    map.height = crop.height;
    map.values.resize(size_t(crop.width) * size_t(crop.height));
    for (int row = 0; row < crop.height; ++row) {
        const float* from = values + size_t(crop.y + row) * size_t(outputWidth) + size_t(crop.x);
        std::copy(from, from + crop.width, map.values.begin() + ptrdiff_t(size_t(row) * size_t(crop.width)));
    }
    // The outer two cells on each side take the nearest inner value. Working in place is sound
    // because the cells read are never border cells; below five cells a side there is no inner
    // cell and the clamp limits would cross.
    if (crop.width > 4 && crop.height > 4) {
        const int w = crop.width, h = crop.height;
        auto at = [&](int i, int j) -> float& { return map.values[size_t(i) * size_t(w) + size_t(j)]; };
        for (int i = 0; i < h; ++i) {
            for (int j = 0; j < w; ++j) {
                const bool border = i < 2 || i >= h - 2 || j < 2 || j >= w - 2;
                if (border) at(i, j) = at(std::clamp(i, 2, h - 3), std::clamp(j, 2, w - 3));
            }
        }
    }
    return map;
}
