#include "render/mip_chain.h"

#include <algorithm>
#include <cmath>

namespace {

// The two source texels and the weight of the second for destination texel
// `i` of `count` over a source of `side` texels.
struct Tap {
    int first;
    int second;
    float weight;
};

Tap tapFor(int i, int count, int side)
{
    const float scale = static_cast<float>(side) / static_cast<float>(count);
    const float at = std::clamp((static_cast<float>(i) + 0.5f) * scale - 0.5f, 0.0f, static_cast<float>(side - 1));
    const int first = static_cast<int>(std::floor(at));
    return {first, std::min(first + 1, side - 1), at - static_cast<float>(first)};
}

}  // namespace

void downsampleBilinearRows(const RowFetch& rows, int sourceWidth, int sourceHeight, uint8_t* dst, int width,
                            int height)
{
    if (!rows || sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0) return;
    std::vector<Tap> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) columns[static_cast<size_t>(x)] = tapFor(x, width, sourceWidth);
    for (int y = 0; y < height; ++y) {
        const Tap row = tapFor(y, height, sourceHeight);
        const uint8_t* top = rows(row.first, 0);
        const uint8_t* bottom = row.second == row.first ? top : rows(row.second, 1);
        if (!top || !bottom) return;
        uint8_t* out = dst + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            const Tap& column = columns[static_cast<size_t>(x)];
            const size_t a = static_cast<size_t>(column.first) * 4;
            const size_t b = static_cast<size_t>(column.second) * 4;
            for (int c = 0; c < 4; ++c) {
                const float upper = top[a + c] + (top[b + c] - top[a + c]) * column.weight;
                const float lower = bottom[a + c] + (bottom[b + c] - bottom[a + c]) * column.weight;
                const float value = upper + (lower - upper) * row.weight;
                out[static_cast<size_t>(x) * 4 + c] = static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
            }
        }
    }
}

void downsampleBilinear(const Rgba8View& src, uint8_t* dst, int width, int height)
{
    if (!src.pixels) return;
    const RowFetch rows = [&src](int row, int) { return src.pixels + src.pitch * static_cast<size_t>(row); };
    downsampleBilinearRows(rows, src.width, src.height, dst, width, height);
}

int mipLevelSide(int side, int level)
{
    return std::max(1, side >> level);
}

std::vector<uint8_t> mipChainBelow(const Rgba8View& level0, int levels)
{
    size_t total = 0;
    for (int level = 1; level < levels; ++level) {
        total += static_cast<size_t>(mipLevelSide(level0.width, level)) *
                 static_cast<size_t>(mipLevelSide(level0.height, level)) * 4;
    }
    std::vector<uint8_t> chain(total);
    Rgba8View previous = level0;
    size_t offset = 0;
    for (int level = 1; level < levels; ++level) {
        const int w = mipLevelSide(level0.width, level);
        const int h = mipLevelSide(level0.height, level);
        downsampleBilinear(previous, chain.data() + offset, w, h);
        previous = {chain.data() + offset, w, h, static_cast<size_t>(w) * 4};
        offset += static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    }
    return chain;
}
