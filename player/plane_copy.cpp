// Plane copies and rotations for the frame converter.
#include "player/plane_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Counted in elements, not bytes: a full tile of four-byte pixels is 32 x 32 x 4 = 4096 bytes on
// each side of the copy.
constexpr size_t kTile = 32;

// Rotates a plane of `Bytes`-sized elements; srcStride is in bytes. Elements
// are moved with memcpy so planes need no particular alignment.
template <size_t Bytes>
void rotateElements(int rotation, const uint8_t* src, ptrdiff_t srcStride, int width, int height,
                    std::vector<uint8_t>& out)
{
    if (width <= 0 || height <= 0 || !src) {
        out.clear();
        return;
    }
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    // One size fits every rotation, since a quarter turn only swaps width and height. Resizing
    // also reuses the vector's memory when it is already large enough.
    out.resize(w * h * Bytes);
    uint8_t* dst = out.data();
    switch (rotation) {
    case 0:
        // Copies row by row, so padding between source rows is dropped. The signed row offset also
        // allows a negative stride, with src pointing at the top row of a picture stored bottom
        // up.
        for (size_t y = 0; y < h; ++y)
            std::memcpy(dst + y * w * Bytes, src + static_cast<ptrdiff_t>(y) * srcStride, w * Bytes);
        break;
    case 90:
    case 270:
        // Source rows become output columns. Square tiles keep both the reads
        // and the scattered writes within the cache.
        for (size_t ty = 0; ty < h; ty += kTile) {
            // The last tile in each direction is cut to the plane: a height of 70 gives tiles
            // 0-31, 32-63 and 64-69.
            const size_t yEnd = std::min(h, ty + kTile);
            for (size_t tx = 0; tx < w; tx += kTile) {
                const size_t xEnd = std::min(w, tx + kTile);
                for (size_t y = ty; y < yEnd; ++y) {
                    const uint8_t* row = src + static_cast<ptrdiff_t>(y) * srcStride;
                    if (rotation == 90) {
                        // (x, y) -> column h-1-y, row x.
                        uint8_t* column = dst + (h - 1 - y) * Bytes;
                        // Output rows are h elements wide, hence the step x * h. In a plane 3 wide
                        // and 2 high, source (2, 1) goes to column 0, row 2, which is element 4 of
                        // 6.
                        for (size_t x = tx; x < xEnd; ++x)
                            std::memcpy(column + x * h * Bytes, row + x * Bytes, Bytes);
                    } else {
                        // (x, y) -> column y, row w-1-x.
                        uint8_t* column = dst + y * Bytes;
                        // With the same 3 x 2 plane, source (0, 0) goes to column 0, row 2, also
                        // element 4: the bottom left corner of the turned picture.
                        for (size_t x = tx; x < xEnd; ++x)
                            std::memcpy(column + (w - 1 - x) * h * Bytes, row + x * Bytes, Bytes);
                    }
                }
            }
        }
        break;
    case 180:
        // Both axes are reversed: the first source row fills the last output row from right to
        // left.
        for (size_t y = 0; y < h; ++y) {
            const uint8_t* row = src + static_cast<ptrdiff_t>(y) * srcStride;
            uint8_t* outRow = dst + (h - 1 - y) * w * Bytes;
            for (size_t x = 0; x < w; ++x) std::memcpy(outRow + (w - 1 - x) * Bytes, row + x * Bytes, Bytes);
        }
        break;
    default:
        break;
    }
}

}  // namespace

void copyPlane(std::vector<uint8_t>& out, const uint8_t* src, int srcStride, int rowBytes, int rows)
{
    // An empty vector is how the caller sees that there was nothing to copy; the old content never
    // survives such a call.
    if (rowBytes <= 0 || rows <= 0 || !src) {
        out.clear();
        return;
    }
    const size_t row = static_cast<size_t>(rowBytes);
    if (srcStride == rowBytes) {
        // Packed rows: one copy, without zeroing a recycled plane first.
        out.assign(src, src + row * static_cast<size_t>(rows));
        return;
    }
    // Reached when the stride differs from the row size, whether padded or negative; the output
    // still comes out without gaps.
    out.resize(row * static_cast<size_t>(rows));
    for (int y = 0; y < rows; ++y)
        std::memcpy(out.data() + static_cast<size_t>(y) * row, src + static_cast<ptrdiff_t>(y) * srcStride, row);
}

void rotatePlane8(int rotation, const uint8_t* src, int srcStride, int width, int height, std::vector<uint8_t>& out)
{
    rotateElements<1>(rotation, src, srcStride, width, height, out);
}

void rotatePlane16(int rotation, const uint16_t* src, int srcStrideUnits, int width, int height,
                   std::vector<uint8_t>& out)
{
    // The stride is widened before it is doubled, so the product is not computed in int. The
    // shared template then works in bytes only.
    rotateElements<2>(rotation, reinterpret_cast<const uint8_t*>(src), static_cast<ptrdiff_t>(srcStrideUnits) * 2,
                      width, height, out);
}

void rotatePlane32(int rotation, const uint32_t* src, int srcStridePixels, int width, int height,
                   std::vector<uint8_t>& out)
{
    rotateElements<4>(rotation, reinterpret_cast<const uint8_t*>(src), static_cast<ptrdiff_t>(srcStridePixels) * 4,
                      width, height, out);
}

namespace {

uint8_t narrowSample(const uint8_t* at, uint32_t half, int shift)
{
    // Byte by byte: little-endian whatever the host, and no alignment needed.
    const uint32_t v = static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8);
    // With shift 2, half is 2: 513 becomes 515 >> 2 = 128 and 514 becomes 516 >> 2 = 129. The
    // limit is needed because rounding can pass the top: 1023 becomes 1025 >> 2 = 256, which would
    // wrap to 0 as a byte.
    return static_cast<uint8_t>(std::min<uint32_t>(255u, (v + half) >> shift));
}

}  // namespace

void narrowInterleave16(std::vector<uint8_t>& out, const uint8_t* first, int firstStride, const uint8_t* second,
                        int secondStride, int width, int height, int shift)
{
    // Both planes must be present, as every output pair needs a byte from each. The range of shift
    // keeps the shifts below defined.
    if (width <= 0 || height <= 0 || !first || !second || shift < 0 || shift > 15) {
        out.clear();
        return;
    }
    const size_t w = static_cast<size_t>(width);
    out.resize(2 * w * static_cast<size_t>(height));
    // Half of the last kept bit, added before shifting to round to nearest. A shift of 0 needs its
    // own case, since shift - 1 would be negative.
    const uint32_t half = shift > 0 ? 1u << (shift - 1) : 0u;
    for (int y = 0; y < height; ++y) {
        const uint8_t* a = first + static_cast<ptrdiff_t>(y) * firstStride;
        // The two planes may have different strides, so each row start is computed on its own.
        const uint8_t* b = second + static_cast<ptrdiff_t>(y) * secondStride;
        uint8_t* dst = out.data() + 2 * static_cast<size_t>(y) * w;
        for (size_t x = 0; x < w; ++x) {
            // The index 2 * x means two things here: the byte offset of a two-byte source sample,
            // and the place of the pair in the output.
            dst[2 * x] = narrowSample(a + 2 * x, half, shift);
            dst[2 * x + 1] = narrowSample(b + 2 * x, half, shift);
        }
    }
}

void narrowPlane16(std::vector<uint8_t>& out, const uint8_t* src, int srcStride, int width, int height, int shift)
{
    if (width <= 0 || height <= 0 || !src || shift < 0 || shift > 15) {
        out.clear();
        return;
    }
    const size_t w = static_cast<size_t>(width);
    out.resize(w * static_cast<size_t>(height));
    const uint32_t half = shift > 0 ? 1u << (shift - 1) : 0u;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = src + static_cast<ptrdiff_t>(y) * srcStride;
        uint8_t* dst = out.data() + static_cast<size_t>(y) * w;
        // Two source bytes give one output byte, so a row shrinks to exactly w bytes and any
        // source padding is left behind.
        for (size_t x = 0; x < w; ++x) dst[x] = narrowSample(row + 2 * x, half, shift);
    }
}
