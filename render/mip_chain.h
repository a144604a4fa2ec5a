#pragma once
// Smaller copies of RGBA8 pictures made on the CPU the way a linear-filtered
// GPU blit makes them: the mip chains of small textures and the blurred copies
// of the content, which then need no GPU blit (software Vulkan compiles a
// shader for each kind of blit the first time it meets it).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// RGBA8 pixels, `pitch` bytes from one row to the next.
struct Rgba8View {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t pitch = 0;
};

// Fills `dst` (width x height, rows packed) with bilinear samples of `src` at
// the centres of the smaller grid's texels, the source clamped to its edges.
void downsampleBilinear(const Rgba8View& src, uint8_t* dst, int width, int height);

// A source read row by row: row `row` as RGBA8 pixels, kept in one of two
// slots (0 or 1); the row handed out for one slot stays valid while the other
// slot is filled.
using RowFetch = std::function<const uint8_t*(int row, int slot)>;
// downsampleBilinear over a sourceWidth x sourceHeight source given by rows.
void downsampleBilinearRows(const RowFetch& rows, int sourceWidth, int sourceHeight, uint8_t* dst, int width,
                            int height);

// One side of mip level `level` of a picture `side` texels across at level 0.
int mipLevelSide(int side, int level);

// Levels 1 .. levels - 1 of the mip chain of `level0`, each made from the one
// before, packed one after the other (level 1 first).
std::vector<uint8_t> mipChainBelow(const Rgba8View& level0, int levels);

// The bytes mipChainBelow gives for a width x height picture.
size_t mipChainBelowBytes(int width, int height, int levels);
// mipChainBelow written into `dst` (mipChainBelowBytes long), from a level 0
// of 4-byte RGBA8 pixels or 3-byte RGB8 ones (bytesPerPixel, taken as opaque),
// with the large levels in bands of rows on several threads: a picture of
// tens of megapixels gets its chain in a few milliseconds, where a software
// GPU's blits take a large part of a second. Gives exactly mipChainBelow's
// bytes.
void writeMipChainBelow(const uint8_t* level0, int width, int height, size_t pitch, int bytesPerPixel, int levels,
                        uint8_t* dst);
