/*
 * Shrinks pictures on the CPU and builds mip chains from them. writeMipChainBelow goes down level
 * by level, each reading the one just written, and writeLevel picks between an exact 2 x 2 average
 * and the general bilinear filter, then splits large levels into row bands on threads. Both
 * filters write RGBA8 into packed rows, so only the first step deals with the caller's pitch and
 * pixel size. The bands share read-only source memory and write separate rows, which is why they
 * need no lock, but all must finish before the next level starts.
 */
#include "render/mip_chain.h"

#include "common/thread_name.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

namespace {

// The two source texels and the weight of the second for destination texel
// `i` of `count` over a source of `side` texels.
struct Tap {
    int first;
    int second;
    float weight;
};

// Maps the centre of the destination texel into the source. For 5 texels reduced to 2 the scale is
// 2.5: texel 0 lands at 0.75 (texels 0 and 1, weight 0.75) and texel 1 at 3.25 (texels 3 and 4,
// weight 0.25). Clamping keeps both taps inside the source, and a source one texel wide gives 0, 0
// and weight 0.
Tap tapFor(int i, int count, int side)
{
    const float scale = static_cast<float>(side) / static_cast<float>(count);
    const float at = std::clamp((static_cast<float>(i) + 0.5f) * scale - 0.5f, 0.0f, static_cast<float>(side - 1));
    const int first = static_cast<int>(std::floor(at));
    return {first, std::min(first + 1, side - 1), at - static_cast<float>(first)};
}

// downsampleBilinearRows for destination rows [firstRow, lastRow) only.
void downsampleRowRange(const RowFetch& rows, int sourceWidth, int sourceHeight, uint8_t* dst, int width,
                        int height, int firstRow, int lastRow)
{
    // The horizontal taps are the same for every row, so they are worked out once per range.
    std::vector<Tap> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) columns[static_cast<size_t>(x)] = tapFor(x, width, sourceWidth);
    for (int y = firstRow; y < lastRow; ++y) {
        const Tap row = tapFor(y, height, sourceHeight);
        const uint8_t* top = rows(row.first, 0);
        // The lower row goes into the other slot, so fetching it cannot overwrite `top`. At the
        // bottom edge both taps are the same row, which is then not fetched twice.
        const uint8_t* bottom = row.second == row.first ? top : rows(row.second, 1);
        // A missing row ends the range; the destination rows from here on keep what they held.
        if (!top || !bottom) return;
        // `dst` is the start of the whole picture and y counts from its top, also within a band,
        // so the bands never overlap.
        uint8_t* out = dst + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            const Tap& column = columns[static_cast<size_t>(x)];
            const size_t a = static_cast<size_t>(column.first) * 4;
            const size_t b = static_cast<size_t>(column.second) * 4;
            for (int c = 0; c < 4; ++c) {
                const float upper = top[a + c] + (top[b + c] - top[a + c]) * column.weight;
                const float lower = bottom[a + c] + (bottom[b + c] - bottom[a + c]) * column.weight;
                const float value = upper + (lower - upper) * row.weight;
                // Adding one half before the cut to an integer rounds to nearest: 99.5 becomes
                // 100.
                out[static_cast<size_t>(x) * 4 + c] = static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
            }
        }
    }
}

// A level of exactly half the size of the one above: every texel the mean
// of a 2 x 2 block, rounded, which is what the bilinear sample at its centre
// gives (weights of one half, exact in floating point).
void halveRowRange(const uint8_t* src, size_t pitch, int bytesPerPixel, uint8_t* dst, int width, int firstRow,
                   int lastRow)
{
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    for (int y = firstRow; y < lastRow; ++y) {
        const uint8_t* top = src + pitch * static_cast<size_t>(2 * y);
        const uint8_t* bottom = top + pitch;
        uint8_t* out = dst + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            const uint8_t* a = top + bpp * static_cast<size_t>(2 * x);
            const uint8_t* b = bottom + bpp * static_cast<size_t>(2 * x);
            for (int c = 0; c < 3; ++c) {
                // The 2 rounds halves upwards, as the bilinear path does: 10, 10, 11, 11 sum to
                // 42, and 44 >> 2 is 11. The sum is an int, so four times 255 does not overflow.
                out[c] = static_cast<uint8_t>((a[c] + a[c + bpp] + b[c] + b[c + bpp] + 2) >> 2);
            }
            // Three-byte pixels have no alpha to average and become opaque. Indices 3 and 7 are
            // the alphas of two neighbouring four-byte pixels.
            out[3] = bpp == 4 ? static_cast<uint8_t>((a[3] + a[7] + b[3] + b[7] + 2) >> 2) : uint8_t{255};
            out += 4;
        }
    }
}

// Makes one level from the one above it, split into bands of rows on
// threads when it is large.
void writeLevel(const uint8_t* src, int sourceWidth, int sourceHeight, size_t pitch, int bytesPerPixel, uint8_t* dst,
                int width, int height)
{
    // Both sides must halve exactly. Going from 5 x 4 to 2 x 2, or from 1 x 8 to 1 x 4, takes the
    // bilinear filter instead.
    const bool halves = sourceWidth == 2 * width && sourceHeight == 2 * height;
    // Rows handed to the bilinear filter as RGBA8, converted from RGB8 into
    // one buffer per slot of each band.
    auto band = [=](int firstRow, int lastRow) {
        if (halves) {
            halveRowRange(src, pitch, bytesPerPixel, dst, width, firstRow, lastRow);
            return;
        }
        // Local to each call of band, so every thread converts into buffers of its own.
        std::vector<uint8_t> slots[2];
        const RowFetch rows = [&](int row, int slot) -> const uint8_t* {
            const uint8_t* source = src + pitch * static_cast<size_t>(row);
            // RGBA rows are handed out in place and the slot is ignored; only RGB rows need the
            // copy.
            if (bytesPerPixel == 4) return source;
            std::vector<uint8_t>& out = slots[slot];
            out.resize(static_cast<size_t>(sourceWidth) * 4);
            for (int x = 0; x < sourceWidth; ++x) {
                out[static_cast<size_t>(x) * 4 + 0] = source[x * 3 + 0];
                out[static_cast<size_t>(x) * 4 + 1] = source[x * 3 + 1];
                out[static_cast<size_t>(x) * 4 + 2] = source[x * 3 + 2];
                out[static_cast<size_t>(x) * 4 + 3] = 255;
            }
            return out.data();
        };
        downsampleRowRange(rows, sourceWidth, sourceHeight, dst, width, height, firstRow, lastRow);
    };
    constexpr size_t texelsPerBand = size_t{1} << 18;
    const size_t texels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // One band per 262144 texels, limited by the core count and by 16. A level of 512 x 512 stays
    // on the calling thread, while 2048 x 1024 gives 8 bands on a machine with 8 cores or more.
    // hardware_concurrency may return 0, hence the minimum of 1 above.
    const int bands = static_cast<int>(std::clamp<size_t>(texels / texelsPerBand, 1, std::min<size_t>(cores, 16)));
    std::vector<std::thread> threads;
    for (int i = 1; i < bands; ++i) {
        // Each band ends where the next begins, whatever the remainder: 10 rows in 4 bands are
        // 0-2, 2-5, 5-7 and 7-10, the end excluded.
        const int first = height * i / bands, last = height * (i + 1) / bands;
        try {
            threads.emplace_back([&band, first, last] {
                nameThisThread("MipChain");
                band(first, last);
            });
        } catch (const std::system_error&) {
            band(first, last);  // no thread to be had: make it here
        }
    }
    band(0, height / bands);
    // The threads use `band` by reference and the next level reads this one's pixels, so nothing
    // may return before they are done.
    for (std::thread& thread : threads) thread.join();
}

}  // namespace

void downsampleBilinearRows(const RowFetch& rows, int sourceWidth, int sourceHeight, uint8_t* dst, int width,
                            int height)
{
    if (!rows || sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0) return;
    downsampleRowRange(rows, sourceWidth, sourceHeight, dst, width, height, 0, height);
}

void downsampleBilinear(const Rgba8View& src, uint8_t* dst, int width, int height)
{
    if (!src.pixels) return;
    // The slot is not needed, because all rows stay in memory together.
    const RowFetch rows = [&src](int row, int) { return src.pixels + src.pitch * static_cast<size_t>(row); };
    downsampleBilinearRows(rows, src.width, src.height, dst, width, height);
}

// Sides are halved rounding down and stop at 1: a side of 5 gives 5, 2, 1, 1.
int mipLevelSide(int side, int level)
{
    return std::max(1, side >> level);
}

// Level 0 is not part of the result, so `levels` of 1 or less gives an empty vector. With null
// pixels the chain has its full size but stays zero.
std::vector<uint8_t> mipChainBelow(const Rgba8View& level0, int levels)
{
    std::vector<uint8_t> chain(mipChainBelowBytes(level0.width, level0.height, levels));
    if (!chain.empty()) {
        writeMipChainBelow(level0.pixels, level0.width, level0.height, level0.pitch, 4, levels, chain.data());
    }
    return chain;
}

// A 4 x 2 picture with 3 levels has 2 x 1 and 1 x 1 below it: 3 texels, 12 bytes. This must add up
// the same sides as writeMipChainBelow, which trusts `dst` to be this long.
size_t mipChainBelowBytes(int width, int height, int levels)
{
    size_t total = 0;
    for (int level = 1; level < levels; ++level) {
        total += static_cast<size_t>(mipLevelSide(width, level)) * static_cast<size_t>(mipLevelSide(height, level)) * 4;
    }
    return total;
}

void writeMipChainBelow(const uint8_t* level0, int width, int height, size_t pitch, int bytesPerPixel, int levels,
                        uint8_t* dst)
{
    if (!level0 || !dst || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) return;
    const uint8_t* previous = level0;
    int previousWidth = width, previousHeight = height, previousBytes = bytesPerPixel;
    size_t previousPitch = pitch;
    for (int level = 1; level < levels; ++level) {
        const int w = mipLevelSide(width, level), h = mipLevelSide(height, level);
        writeLevel(previous, previousWidth, previousHeight, previousPitch, previousBytes, dst, w, h);
        // From here the source is the level just written: packed rows of four-byte pixels,
        // whatever pitch and format level 0 had. Sides are still derived from level 0, as in
        // mipChainBelowBytes.
        previous = dst;
        previousWidth = w;
        previousHeight = h;
        previousBytes = 4;
        previousPitch = static_cast<size_t>(w) * 4;
        dst += static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    }
}
