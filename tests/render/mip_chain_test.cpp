// The smaller copies of RGBA8 pictures made on the CPU: bilinear samples at
// the texel centres of the smaller grid, as a linear-filtered GPU blit takes
// them, and mip chains built level by level from them.
#include "render/mip_chain.h"

#include "tests/render/rgba8_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Picture = Rgba8Picture;

std::vector<Texel> downsampled(const Picture& p, int width, int height)
{
    std::vector<uint8_t> out(static_cast<size_t>(width * height) * 4, 0);
    downsampleBilinear(p.view(), out.data(), width, height);
    std::vector<Texel> texels(static_cast<size_t>(width * height));
    for (size_t i = 0; i < texels.size(); ++i) {
        texels[i] = {out[i * 4], out[i * 4 + 1], out[i * 4 + 2], out[i * 4 + 3]};
    }
    return texels;
}

std::string show(const std::vector<Texel>& texels)
{
    std::string out;
    for (const Texel& t : texels) {
        out += "(" + std::to_string(t[0]) + "," + std::to_string(t[1]) + "," + std::to_string(t[2]) + "," +
               std::to_string(t[3]) + ")";
    }
    return out;
}

TEST(DownsampleBilinear, SamplesAtTheCentresOfTheSmallerGrid)
{
    const Texel k{0, 0, 0, 255}, w{255, 255, 255, 255}, r{200, 0, 0, 255}, g{0, 100, 0, 255};
    struct Case {
        const char* name;
        Picture source;
        int width, height;
        std::vector<Texel> want;
    };
    const Case cases[] = {
        // Halving: each texel is the mean of a 2 x 2 block (127.5 rounds up).
        {"2 x 2 to 1 x 1", Picture(2, 2, {k, w, w, k}), 1, 1, {{128, 128, 128, 255}}},
        {"4 x 2 to 2 x 1", Picture(4, 2, {r, r, g, g, r, r, g, g}), 2, 1, {r, g}},
        {"alpha is filtered like colour", Picture(2, 1, {{10, 20, 30, 0}, {30, 40, 50, 255}}), 1, 1,
         {{20, 30, 40, 128}}},
        // Three to one: the centre lands on the middle texel exactly.
        {"3 x 1 to 1 x 1", Picture(3, 1, {k, r, w}), 1, 1, {r}},
        // Five to two: centres at 0.75 and 3.25 texels from the left edge.
        {"5 x 1 to 2 x 1", Picture(5, 1, {k, w, k, k, w}), 2, 1, {{191, 191, 191, 255}, {64, 64, 64, 255}}},
        // Beyond the edge the nearest texel counts (a 1 x 1 source stays itself).
        {"1 x 1 to 1 x 1", Picture(1, 1, {g}), 1, 1, {g}},
        {"2 x 1 to 4 x 1", Picture(2, 1, {k, w}), 4, 1, {k, {64, 64, 64, 255}, {191, 191, 191, 255}, w}},
        // Padding at the end of each row is never read.
        {"padded rows", Picture(2, 2, {r, r, g, g}, 12), 1, 2, {r, g}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(downsampled(c.source, c.width, c.height)), show(c.want)) << c.name;
    }
}

TEST(DownsampleBilinear, KeepsAUniformPictureUniformAtAnySize)
{
    const Texel colour{17, 140, 230, 90};
    const Picture source(7, 5, std::vector<Texel>(35, colour));
    for (const auto& [w, h] : {std::pair{3, 2}, std::pair{1, 1}, std::pair{7, 5}, std::pair{32, 32}}) {
        EXPECT_EQ(show(downsampled(source, w, h)), show(std::vector<Texel>(static_cast<size_t>(w * h), colour)))
            << w << " x " << h;
    }
}

TEST(DownsampleBilinear, FromRowsReadsOnlyTheRowsItSamples)
{
    // 4000 rows to 32: two rows per row of the result at most, and the same
    // values as from the whole picture.
    constexpr int W = 8, H = 4000;
    std::vector<Texel> texels(static_cast<size_t>(W * H));
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            texels[static_cast<size_t>(y * W + x)] = {uint8_t(y % 251), uint8_t(x * 30), uint8_t(y / 16), 255};
        }
    }
    const Picture source(W, H, texels);
    int fetched = 0;
    const RowFetch rows = [&](int row, int) {
        ++fetched;
        return source.bytes.data() + source.pitch * static_cast<size_t>(row);
    };
    std::vector<uint8_t> fromRows(4 * 4 * 32, 0);
    downsampleBilinearRows(rows, W, H, fromRows.data(), 4, 32);
    EXPECT_LE(fetched, 64);
    std::vector<uint8_t> whole(fromRows.size(), 0);
    downsampleBilinear(source.view(), whole.data(), 4, 32);
    EXPECT_EQ(fromRows, whole);
}

// The chain built level by level from downsampleBilinear, the filter every
// chain must give.
std::vector<uint8_t> referenceChain(const Rgba8View& level0, int levels)
{
    std::vector<uint8_t> chain;
    std::vector<uint8_t> previous(level0.pixels, level0.pixels + level0.pitch * static_cast<size_t>(level0.height));
    Rgba8View view = level0;
    for (int level = 1; level < levels; ++level) {
        const int w = mipLevelSide(level0.width, level), h = mipLevelSide(level0.height, level);
        std::vector<uint8_t> next(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        downsampleBilinear(view, next.data(), w, h);
        chain.insert(chain.end(), next.begin(), next.end());
        previous = std::move(next);
        view = {previous.data(), w, h, static_cast<size_t>(w) * 4};
    }
    return chain;
}

TEST(MipChain, ALargePictureGetsTheSameChainInBandsFromRgbaOrRgbRows)
{
    // Large enough for its first levels to be made in several bands; sides
    // that halve evenly to an odd size and then unevenly (2002 -> 1001 -> 500).
    struct Case {
        int width, height;
        size_t padding;
    };
    const Case cases[] = {{4004, 2002, 0}, {4001, 2001, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Picture rgba(c.width, c.height, c.padding);
        const size_t rgbPitch = static_cast<size_t>(c.width) * 3 + c.padding;
        std::vector<uint8_t> rgb(rgbPitch * static_cast<size_t>(c.height), 0xEE);
        uint32_t seed = 12345;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const Texel t{uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t((x + y) & 0xFF), 255};
                rgba.set(x, y, t);
                for (int k = 0; k < 3; ++k) rgb[rgbPitch * static_cast<size_t>(y) + static_cast<size_t>(x) * 3 + k] = t[k];
            }
        }
        const int levels = 1 + static_cast<int>(std::floor(std::log2(std::max(c.width, c.height))));
        const std::vector<uint8_t> want = referenceChain(rgba.view(), levels);
        ASSERT_EQ(want.size(), mipChainBelowBytes(c.width, c.height, levels));
        std::vector<uint8_t> fromRgba(want.size(), 0), fromRgb(want.size(), 0);
        writeMipChainBelow(rgba.bytes.data(), c.width, c.height, rgba.pitch, 4, levels, fromRgba.data());
        writeMipChainBelow(rgb.data(), c.width, c.height, rgbPitch, 3, levels, fromRgb.data());
        EXPECT_TRUE(fromRgba == want);
        EXPECT_TRUE(fromRgb == want) << "RGB rows are opaque RGBA";
        EXPECT_TRUE(mipChainBelow(rgba.view(), levels) == want);
    }
}

TEST(MipChain, LevelsFollowEachOtherPackedAndHalved)
{
    struct Case {
        int width, height, levels;
        std::vector<std::pair<int, int>> sizes;  // levels 1 .. levels - 1
    };
    const Case cases[] = {
        {8, 4, 4, {{4, 2}, {2, 1}, {1, 1}}},
        {5, 3, 3, {{2, 1}, {1, 1}}},
        {1, 6, 3, {{1, 3}, {1, 1}}},
        {4, 4, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // A ramp across the picture, so every level differs from the next.
        std::vector<Texel> texels;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) texels.push_back({uint8_t(x * 40), uint8_t(y * 40), 7, 255});
        }
        const Picture level0(c.width, c.height, texels);
        const std::vector<uint8_t> chain = mipChainBelow(level0.view(), c.levels);
        size_t offset = 0;
        Rgba8View previous = level0.view();
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const auto [w, h] = c.sizes[i];
            EXPECT_EQ(mipLevelSide(c.width, static_cast<int>(i) + 1), w);
            EXPECT_EQ(mipLevelSide(c.height, static_cast<int>(i) + 1), h);
            const size_t bytes = static_cast<size_t>(w * h) * 4;
            ASSERT_LE(offset + bytes, chain.size());
            std::vector<uint8_t> want(bytes, 0);
            downsampleBilinear(previous, want.data(), w, h);
            EXPECT_EQ(std::vector<uint8_t>(chain.begin() + static_cast<long>(offset),
                                           chain.begin() + static_cast<long>(offset + bytes)),
                      want)
                << "level " << i + 1;
            previous = {chain.data() + offset, w, h, static_cast<size_t>(w) * 4};
            offset += bytes;
        }
        EXPECT_EQ(offset, chain.size());
    }
}

}  // namespace
