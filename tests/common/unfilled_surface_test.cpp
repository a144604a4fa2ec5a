/*
 * Checks surfaces that come with no promise about their pixel values: they have the size and
 * format asked for, rows without padding, and memory that SDL can read, copy and free. The test
 * therefore writes the pixels before it reads any. Sizes and formats without a packed layout give
 * null.
 */
#include "common/unfilled_surface.h"

#include <SDL3/SDL_surface.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The surface owns its pixels, freed by SDL_DestroySurface (the sanitizer
// build would report them lost or freed the wrong way), has packed rows, and
// works with SDL's own functions like any other surface.
TEST(UnfilledSurface, OwnsPackedPixelsThatSdlCanUse)
{
    struct Case {
        SDL_PixelFormat format;
        int width, height, bytesPerPixel;
    };
    for (const Case c : {Case{SDL_PIXELFORMAT_ABGR8888, 37, 5, 4}, Case{SDL_PIXELFORMAT_RGB24, 3, 2, 3}}) {
        SDL_Surface* s = createUnfilledSurface(c.width, c.height, c.format);
        ASSERT_NE(s, nullptr) << SDL_GetPixelFormatName(c.format);
        EXPECT_EQ(s->w, c.width);
        EXPECT_EQ(s->h, c.height);
        EXPECT_EQ(s->format, c.format);
        // 3 pixels of 3 bytes make a pitch of 9; rows padded to a multiple of 4 would have 12 and
        // fail.
        EXPECT_EQ(s->pitch, c.width * c.bytesPerPixel);
        EXPECT_FALSE(s->flags & SDL_SURFACE_PREALLOCATED);
        EXPECT_FALSE(SDL_MUSTLOCK(s));
        // One value in every byte reads back as 0x40 in each colour, whatever the channel order.
        // Alpha is not checked, as RGB24 has none.
        std::memset(s->pixels, 0x40, static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h));
        Uint8 r = 0, g = 0, b = 0, a = 0;
        ASSERT_TRUE(SDL_ReadSurfacePixel(s, c.width - 1, c.height - 1, &r, &g, &b, &a)) << SDL_GetError();
        EXPECT_EQ(r, 0x40);
        EXPECT_EQ(g, 0x40);
        EXPECT_EQ(b, 0x40);
        SDL_Surface* copy = SDL_DuplicateSurface(s);
        ASSERT_NE(copy, nullptr) << SDL_GetError();
        // Row by row, because the copy may have a pitch of its own.
        for (int y = 0; y < c.height; ++y) {
            EXPECT_EQ(std::memcmp(static_cast<const Uint8*>(copy->pixels) + static_cast<size_t>(copy->pitch) * y,
                                  static_cast<const Uint8*>(s->pixels) + static_cast<size_t>(s->pitch) * y,
                                  static_cast<size_t>(s->pitch)),
                      0)
                << "row " << y;
        }
        SDL_DestroySurface(copy);
        SDL_DestroySurface(s);
    }
}

TEST(UnfilledSurface, RefusesSizesAndFormatsItCannotPack)
{
    EXPECT_EQ(createUnfilledSurface(0, 4, SDL_PIXELFORMAT_ABGR8888), nullptr);
    EXPECT_EQ(createUnfilledSurface(4, -1, SDL_PIXELFORMAT_ABGR8888), nullptr);
    EXPECT_EQ(createUnfilledSurface(4, 4, SDL_PIXELFORMAT_NV12), nullptr);      // planar, FourCC
    EXPECT_EQ(createUnfilledSurface(4, 4, SDL_PIXELFORMAT_INDEX4LSB), nullptr);  // not whole bytes
    // 2^30 pixels of 4 bytes make a pitch of 2^32, which does not fit an int.
    EXPECT_EQ(createUnfilledSurface(1 << 30, 1, SDL_PIXELFORMAT_ABGR8888), nullptr);  // pitch overflows
}

}  // namespace
