#pragma once
// A small RGBA8 picture for the CPU picture tests: rows `padding` bytes
// longer than their pixels, the padding (and every pixel not set) holding
// 0xEE, a value no filter or average may pick up.

#include "render/mip_chain.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

using Texel = std::array<uint8_t, 4>;

struct Rgba8Picture {
    int width;
    int height;
    size_t pitch;
    std::vector<uint8_t> bytes;

    Rgba8Picture(int w, int h, size_t padding = 0)
        : width(w), height(h), pitch(static_cast<size_t>(w) * 4 + padding), bytes(pitch * static_cast<size_t>(h), 0xEE)
    {
    }
    // From its texels, row by row.
    Rgba8Picture(int w, int h, const std::vector<Texel>& texels, size_t padding = 0) : Rgba8Picture(w, h, padding)
    {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) set(x, y, texels[static_cast<size_t>(y * w + x)]);
        }
    }
    void set(int x, int y, Texel t)
    {
        for (size_t c = 0; c < 4; ++c) bytes[pitch * static_cast<size_t>(y) + static_cast<size_t>(x) * 4 + c] = t[c];
    }
    Rgba8View view() const { return {bytes.data(), width, height, pitch}; }
};
