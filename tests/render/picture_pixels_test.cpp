// The writing of a picture's pixels into an upload as packed ABGR8888 rows:
// straight copies and conversions, one band or several written side by side.
#include "render/texture_upload.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_surface.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Surfaces must be released by SDL, not by delete. The unique_ptr also frees them when a fatal
// assertion leaves the test early.
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_DestroySurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A different colour at every pixel, so that a row or band written to the
// wrong place shows.
void colourOf(int x, int y, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a)
{
    // Red and green carry the low eight bits of x and y, and blue carries the rest. Pixel (300,
    // 700) gives r 44, g 188, b 1 + 2 * 16 = 33 and a 255 - 40 = 215. With x below 4096 the two
    // parts of blue do not overlap, so colours differ even in formats without alpha.
    r = static_cast<uint8_t>(x);
    g = static_cast<uint8_t>(y);
    b = static_cast<uint8_t>((x >> 8) + (y >> 8) * 16);
    a = static_cast<uint8_t>(255 - ((x + y) & 63));
}

TEST(PicturePixels, AreWrittenAsPackedAbgrRowsFromEveryFormat)
{
    struct Case {
        SDL_PixelFormat format;
        int width, height;
        bool keepsAlpha;
    };
    // 2400 x 2000 is 18 MB of output: written in bands on several threads.
    const Case cases[] = {
        {SDL_PIXELFORMAT_ABGR8888, 37, 5, true},   {SDL_PIXELFORMAT_RGB24, 37, 5, false},
        {SDL_PIXELFORMAT_ARGB8888, 37, 5, true},   {SDL_PIXELFORMAT_XRGB8888, 37, 5, false},
        {SDL_PIXELFORMAT_BGR24, 37, 5, false},     {SDL_PIXELFORMAT_ABGR8888, 2400, 2000, true},
        {SDL_PIXELFORMAT_RGB24, 2400, 2000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SDL_GetPixelFormatName(c.format)) + " " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        SurfacePtr surface(SDL_CreateSurface(c.width, c.height, c.format));
        ASSERT_TRUE(surface);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                uint8_t r, g, b, a;
                colourOf(x, y, r, g, b, a);
                ASSERT_TRUE(SDL_WriteSurfacePixel(surface.get(), x, y, r, g, b, a));
            }
        }
        // The output has exactly four bytes per pixel and no gap between rows, whatever the row
        // pitch of the surface is.
        std::vector<uint8_t> out(static_cast<size_t>(c.width) * c.height * 4, 0);
        ASSERT_TRUE(writePicturePixels(out.data(), surface.get()));
        int bad = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                uint8_t r, g, b, a;
                colourOf(x, y, r, g, b, a);
                const uint8_t* p = out.data() + (static_cast<size_t>(y) * c.width + x) * 4;
                // A format without alpha has to come out opaque, although the colour was written
                // with an alpha below 255 at most pixels.
                const uint8_t wantAlpha = c.keepsAlpha ? a : 255;
                // The counter is reached only for a wrong pixel. It counts them all, but only the
                // first three are printed, which matters with 4.8 million pixels.
                if ((p[0] != r || p[1] != g || p[2] != b || p[3] != wantAlpha) && bad++ < 3) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << "," << int(p[1]) << ","
                                  << int(p[2]) << "," << int(p[3]);
                }
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST(PicturePixels, RefuseWhatCannotBeWritten)
{
    // 64 bytes are more than the 16 that a 2 x 2 picture needs, so size plays no part in the
    // refusals.
    std::vector<uint8_t> out(64, 0);
    EXPECT_FALSE(writePicturePixels(out.data(), nullptr));
    SurfacePtr surface(SDL_CreateSurface(2, 2, SDL_PIXELFORMAT_RGB24));
    ASSERT_TRUE(surface);
    EXPECT_FALSE(writePicturePixels(nullptr, surface.get()));
}

}  // namespace
