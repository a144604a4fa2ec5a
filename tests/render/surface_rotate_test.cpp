// Quarter-turn rotations of 32-bit pictures, on raw rows and on SDL surfaces.
#include "render/surface_rotate.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_surface.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A distinct 32-bit value for every source pixel (and every byte of it).
uint32_t token(int x, int y) { return 0x01000000u * uint32_t(x + 1) + 0x00010000u * uint32_t(y + 1) + 0x0000A5C3u; }

// A picture of 4-byte pixels in rows of pitch bytes, padding included. The whole buffer starts as
// 0xEE, so a byte that a rotation should leave alone can be told from one it wrote. With w = 5, h
// = 3 and padding 8 the pitch is 28 and the buffer 84 bytes.
struct Pixels {
    Pixels(int w, int h, size_t padding) : width(w), height(h), pitch(size_t(w) * 4 + padding), bytes(pitch * size_t(h), 0xEE)
    {
    }
    uint32_t get(int x, int y) const
    {
        // The buffer is plain bytes, so the pixel is copied out with memcpy; reading it through a
        // uint32_t pointer would break the aliasing rules. x and y are not checked and must lie
        // inside the picture.
        uint32_t v;
        std::memcpy(&v, bytes.data() + pitch * size_t(y) + size_t(x) * 4, 4);
        return v;
    }
    void set(int x, int y, uint32_t v) { std::memcpy(bytes.data() + pitch * size_t(y) + size_t(x) * 4, &v, 4); }

    int width;
    int height;
    // Must stay declared before bytes: members are initialised in declaration order, and the size
    // of bytes is computed from pitch.
    size_t pitch;
    std::vector<uint8_t> bytes;
};

Pixels sourcePicture(int w, int h, size_t padding)
{
    Pixels p(w, h, padding);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            p.set(x, y, token(x, y));
        }
    }
    return p;
}

// Where source pixel (x, y) of a w x h picture should be after a clockwise turn.
void turned(int degrees, int w, int h, int x, int y, int& outX, int& outY)
{
    // w and h are the sizes before the turn. In a 5 x 3 picture turned by 90, pixel (4, 0) goes to
    // x = 3 - 1 - 0 = 2, y = 4, the bottom-right of the 3 x 5 result.
    switch (degrees) {
    case 90: outX = h - 1 - y; outY = x; break;    // top-left goes to the top-right
    case 180: outX = w - 1 - x; outY = h - 1 - y; break;
    case 270: outX = y; outY = w - 1 - x; break;   // top-left goes to the bottom-left
    default: outX = x; outY = y; break;
    }
}

class RotatePixelsTest : public testing::TestWithParam<int> {};

TEST_P(RotatePixelsTest, EveryPixelLandsWhereTheTurnPutsIt)
{
    const int degrees = GetParam();
    const int w = 5, h = 3;
    const Pixels src = sourcePicture(w, h, 8);  // padded source rows
    const bool quarter = degrees != 180;
    // A quarter turn swaps the sides, a half turn keeps them. The paddings differ on purpose: at
    // 90 degrees the source rows are 28 bytes and the destination rows 24, so using one pitch for
    // both would misplace pixels.
    Pixels dst(quarter ? h : w, quarter ? w : h, 12);  // padded destination rows
    const std::vector<uint8_t> srcBefore = src.bytes;

    rotatePixels32(src.bytes.data(), w, h, src.pitch, degrees, dst.bytes.data(), dst.pitch);

    EXPECT_EQ(src.bytes, srcBefore) << "the source is read only";
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int tx = 0, ty = 0;
            turned(degrees, w, h, x, y, tx, ty);
            EXPECT_EQ(dst.get(tx, ty), token(x, y)) << "source (" << x << ", " << y << ")";
        }
    }
    // Row padding of the destination is not written.
    for (int y = 0; y < dst.height; ++y) {
        for (size_t b = size_t(dst.width) * 4; b < dst.pitch; ++b) {
            EXPECT_EQ(dst.bytes[dst.pitch * size_t(y) + b], 0xEE) << "row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, RotatePixelsTest, testing::Values(90, 180, 270));

TEST(RotatePixels, CornersOfANonSquarePicture)
{
    // 4 x 2: after 90 degrees the picture is 2 x 4 and the top-left pixel is at
    // the top-right, the top-right pixel at the bottom-right.
    const Pixels src = sourcePicture(4, 2, 0);
    Pixels dst(2, 4, 0);
    rotatePixels32(src.bytes.data(), 4, 2, src.pitch, 90, dst.bytes.data(), dst.pitch);
    // With h = 2 the turn sends (x, y) to (1 - y, x), so (3, 0) ends at (1, 3) and (0, 1) at (0,
    // 0).
    EXPECT_EQ(dst.get(1, 0), token(0, 0));
    EXPECT_EQ(dst.get(1, 3), token(3, 0));
    EXPECT_EQ(dst.get(0, 3), token(3, 1));
    EXPECT_EQ(dst.get(0, 0), token(0, 1));
}

TEST(RotatePixels, FourQuarterTurnsAndOppositeTurnsGiveTheOriginal)
{
    const Pixels src = sourcePicture(5, 3, 0);
    // The sides swap with each quarter turn, so the buffers alternate between 3 x 5 and 5 x 3.
    // None has padding, so comparing the byte vectors compares just the pixels.
    Pixels a(3, 5, 0), b(5, 3, 0), c(3, 5, 0), d(5, 3, 0);
    rotatePixels32(src.bytes.data(), 5, 3, src.pitch, 90, a.bytes.data(), a.pitch);
    rotatePixels32(a.bytes.data(), 3, 5, a.pitch, 90, b.bytes.data(), b.pitch);
    rotatePixels32(b.bytes.data(), 5, 3, b.pitch, 90, c.bytes.data(), c.pitch);
    rotatePixels32(c.bytes.data(), 3, 5, c.pitch, 90, d.bytes.data(), d.pitch);
    EXPECT_EQ(d.bytes, src.bytes);

    Pixels half(5, 3, 0);
    rotatePixels32(a.bytes.data(), 3, 5, a.pitch, 90, half.bytes.data(), half.pitch);
    Pixels direct(5, 3, 0);
    rotatePixels32(src.bytes.data(), 5, 3, src.pitch, 180, direct.bytes.data(), direct.pitch);
    EXPECT_EQ(half.bytes, direct.bytes) << "two quarter turns are a half turn";

    Pixels back(5, 3, 0);
    rotatePixels32(a.bytes.data(), 3, 5, a.pitch, 270, back.bytes.data(), back.pitch);
    EXPECT_EQ(back.bytes, src.bytes) << "270 undoes 90";
}

// ------------------------------------------------------------ surfaces

struct SurfaceDeleter {
    // Pixels handed to SDL_CreateSurfaceFrom are not freed here; they stay with their owner.
    void operator()(SDL_Surface* s) const { SDL_DestroySurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

uint32_t surfacePixel(SDL_Surface* s, int x, int y)
{
    uint32_t v;
    // Rows are stepped by the surface's own pitch, since SDL may pad the rows it allocates. The
    // pixel size is fixed at 4 bytes, so this suits 32-bit formats only.
    std::memcpy(&v, static_cast<const uint8_t*>(s->pixels) + size_t(s->pitch) * size_t(y) + size_t(x) * 4, 4);
    return v;
}

TEST(RotateSurfaceClockwise, TurnsAPaddedSurface)
{
    // The source rows are 12 bytes longer than its pixels.
    Pixels src = sourcePicture(5, 3, 12);
    // The surface borrows the bytes of src. As src is declared first, it is destroyed after the
    // surface and the pointer stays valid.
    SurfacePtr in(SDL_CreateSurfaceFrom(5, 3, SDL_PIXELFORMAT_ABGR8888, src.bytes.data(), int(src.pitch)));
    ASSERT_TRUE(in) << SDL_GetError();
    for (int degrees : {90, 180, 270}) {
        SurfacePtr out(rotateSurfaceClockwise(in.get(), degrees));
        ASSERT_TRUE(out) << degrees << ": " << SDL_GetError();
        // The result has to be a new surface: in and out each own theirs, and one pointer held by
        // both would be destroyed twice.
        EXPECT_NE(out.get(), in.get());
        EXPECT_EQ(out->format, SDL_PIXELFORMAT_ABGR8888);
        const bool quarter = degrees != 180;
        EXPECT_EQ(out->w, quarter ? 3 : 5) << degrees;
        EXPECT_EQ(out->h, quarter ? 5 : 3) << degrees;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                int tx = 0, ty = 0;
                turned(degrees, 5, 3, x, y, tx, ty);
                EXPECT_EQ(surfacePixel(out.get(), tx, ty), token(x, y)) << degrees << " source (" << x << ", " << y << ")";
            }
        }
    }
    // The source surface is left as it was.
    EXPECT_EQ(in->w, 5);
    EXPECT_EQ(in->h, 3);
    EXPECT_EQ(surfacePixel(in.get(), 4, 2), token(4, 2));
}

TEST(RotateSurfaceClockwise, KeepsAnyFourByteFormat)
{
    SurfacePtr in(SDL_CreateSurface(4, 2, SDL_PIXELFORMAT_XRGB8888));
    ASSERT_TRUE(in);
    std::memset(in->pixels, 0, size_t(in->pitch) * 2);
    std::memcpy(in->pixels, "\x11\x22\x33\x44", 4);  // top-left
    SurfacePtr out(rotateSurfaceClockwise(in.get(), 270));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->format, SDL_PIXELFORMAT_XRGB8888);
    EXPECT_EQ(out->w, 2);
    EXPECT_EQ(out->h, 4);
    // Loaded from the same bytes in memory order, so the comparison does not depend on the byte
    // order of the machine.
    uint32_t expected;
    std::memcpy(&expected, "\x11\x22\x33\x44", 4);
    EXPECT_EQ(surfacePixel(out.get(), 0, 3), expected);  // now at the bottom-left
}

TEST(RotateSurfaceClockwise, RefusesOtherAnglesAndFormats)
{
    SurfacePtr in(SDL_CreateSurface(4, 2, SDL_PIXELFORMAT_ABGR8888));
    ASSERT_TRUE(in);
    // Angles are not reduced to one turn: 450 and -270 amount to 90 degrees and are still refused,
    // and 0 and 360 give no copy.
    for (int degrees : {0, 45, 89, 91, 360, 450, -90, -270}) {
        SurfacePtr out(rotateSurfaceClockwise(in.get(), degrees));
        EXPECT_FALSE(out) << degrees;
    }
    EXPECT_EQ(rotateSurfaceClockwise(nullptr, 90), nullptr);

    SurfacePtr rgb(SDL_CreateSurface(4, 2, SDL_PIXELFORMAT_RGB24));
    ASSERT_TRUE(rgb);
    SurfacePtr out(rotateSurfaceClockwise(rgb.get(), 90));
    EXPECT_FALSE(out) << "only 32-bit pixels are turned";
}

}  // namespace
