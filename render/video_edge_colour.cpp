/*
 * Averages a 4 x 4 grid of samples from a video frame into one darkened background colour, and
 * makes small RGBA copies of planar frames. Both planar paths check planesComplete first, since
 * planarPixel indexes the planes without bounds checks of its own, and then convert each pixel
 * through yuvToRgb. RGBA data goes through sampleRgba, which checks its own size. Nothing is kept
 * between calls, and the output arguments are written only once the checks have passed.
 */
#include "render/video_edge_colour.h"

#include <algorithm>
#include <cmath>

namespace {

struct MatrixCoefficients {
    double a, b, c, d;  // R = Y + aV, G = Y - bU - cV, B = Y + dU
};

// Indexed by the frame's matrix number; row 0 also serves numbers outside 0..2.
constexpr MatrixCoefficients coefficients[3] = {
    {1.402, 0.3441363, 0.7141363, 1.772},
    {1.5748, 0.18732426, 0.46812427, 1.8556},
    {1.4746, 0.16455312, 0.57135314, 1.8814},
};

// For k in 0..3 this is the left or top edge of each quarter: size 1920 gives 0, 480, 960, 1440.
// Below 4 pixels some repeat: size 2 gives 0, 0, 1, 1.
int sampleCoordinate(int k, int size)
{
    return std::min(size - 1, k * size / 4);
}

std::array<float, 4> darkened(const double sum[3], double count)
{
    std::array<float, 4> out{};
    for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(0.01 + 0.9 * sum[c] / count);
    out[3] = 1.0f;
    return out;
}

bool sampleRgba(std::span<const uint8_t> pixels, int w, int h, std::array<float, 4>& colour)
{
    // Widening to size_t before multiplying keeps the byte count of a large picture from
    // overflowing int.
    if (w <= 0 || h <= 0 || pixels.size() < static_cast<size_t>(w) * h * 4) return false;
    double sum[3] = {0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const size_t at = (static_cast<size_t>(sampleCoordinate(j, h)) * w + sampleCoordinate(i, w)) * 4;
            for (int c = 0; c < 3; ++c) sum[c] += pixels[at + c] / 255.0;
        }
    }
    colour = darkened(sum, 16);
    return true;
}

}  // namespace

std::array<double, 3> yuvToRgb(int y, int u, int v, int matrix, bool fullRange)
{
    double Y, U, V;
    if (fullRange) {
        Y = y / 255.0;
        U = u / 255.0 - 0.5;
        V = v / 255.0 - 0.5;
    } else {
        // Limited range: luma 16 becomes 0 and 235 becomes 1, chroma 128 is neutral. Codes outside
        // that range are caught by the clamp below.
        Y = (y - 16) / 219.0;
        U = (u - 128) / 224.0;
        V = (v - 128) / 224.0;
    }
    const MatrixCoefficients& k = coefficients[(matrix >= 0 && matrix <= 2) ? matrix : 0];
    auto clamp01 = [](double x) { return std::clamp(x, 0.0, 1.0); };
    return {clamp01(Y + k.a * V), clamp01(Y - k.b * U - k.c * V), clamp01(Y + k.d * U)};
}

namespace {

// Whether a planar frame's planes hold its whole picture.
bool planesComplete(const VideoFrame& f)
{
    const int w = f.width, h = f.height;
    if (w <= 0 || h <= 0) return false;
    // Chroma has half the luma's size, rounded up: a 5-pixel row has 3 chroma samples.
    const size_t cw = static_cast<size_t>(w + 1) / 2, ch = static_cast<size_t>(h + 1) / 2;
    if (framePlane(f, 0).size() < static_cast<size_t>(w) * h) return false;
    if (f.layout == Nv12) return framePlane(f, 1).size() >= cw * ch * 2;
    return framePlane(f, 1).size() >= cw * ch && framePlane(f, 2).size() >= cw * ch;
}

// The colour of the pixel (x, y) of a planar frame whose planes are complete.
std::array<double, 3> planarPixel(const VideoFrame& f, int x, int y)
{
    const size_t cw = static_cast<size_t>(f.width + 1) / 2;
    // In a 5-pixel-wide frame, pixel (4, 3) uses chroma sample 1 * 3 + 2 = 5, which in NV12 is
    // bytes 10 (U) and 11 (V).
    const size_t c = static_cast<size_t>(y / 2) * cw + static_cast<size_t>(x / 2);
    const bool nv12 = f.layout == Nv12;
    const std::span<const uint8_t> luma = framePlane(f, 0), chroma = framePlane(f, 1), second = framePlane(f, 2);
    const int Y = luma[static_cast<size_t>(y) * f.width + x];
    const int U = nv12 ? chroma[c * 2] : chroma[c];
    const int V = nv12 ? chroma[c * 2 + 1] : second[c];
    return yuvToRgb(Y, U, V, f.colorMatrix, f.fullRange);
}

}  // namespace

bool videoEdgeColour(const VideoFrame& f, std::array<float, 4>& colour)
{
    // A depth picture that is too small to sample falls through to the frame's own planes.
    if (!f.depthRgba.empty() && sampleRgba(f.depthRgba, f.depthWidth, f.depthHeight, colour)) return true;
    if (f.layout == Rgba) return sampleRgba(framePlane(f, 0), f.outputWidth, f.outputHeight, colour);
    if (!planesComplete(f)) return false;
    double sum[3] = {0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const auto rgb = planarPixel(f, sampleCoordinate(i, f.width), sampleCoordinate(j, f.height));
            for (int k = 0; k < 3; ++k) sum[k] += rgb[k];
        }
    }
    colour = darkened(sum, 16);
    return true;
}

bool smallPlanarPicture(const VideoFrame& f, int maxWidth, SmallPicture& out)
{
    if ((f.layout != Nv12 && f.layout != I420) || maxWidth <= 0 || !planesComplete(f)) return false;
    out.width = std::min(f.width, maxWidth);
    // The 64-bit product avoids overflow, and the minimum of 1 keeps a very wide, flat frame from
    // rounding down to no rows.
    out.height = std::max(1, static_cast<int>(static_cast<int64_t>(f.height) * out.width / f.width));
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    uint8_t* p = out.rgba.data();
    for (int j = 0; j < out.height; ++j) {
        // Rounds down, so y stays below f.height: 1080 rows reduced to 270 read rows 0, 4, 8 and
        // so on.
        const int y = static_cast<int>(static_cast<int64_t>(j) * f.height / out.height);
        for (int i = 0; i < out.width; ++i) {
            const auto rgb = planarPixel(f, static_cast<int>(static_cast<int64_t>(i) * f.width / out.width), y);
            for (int k = 0; k < 3; ++k) *p++ = static_cast<uint8_t>(std::lround(rgb[k] * 255));
            *p++ = 255;
        }
    }
    return true;
}
