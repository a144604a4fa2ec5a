// Generic picture helpers: the upscale size for a resolution text and the
// pixel sampler.
#include "common/surface_sample.h"
#include "common/upscale_size.h"

#include <SDL3/SDL_surface.h>

#include <gtest/gtest.h>

namespace {

TEST(UpscaleTargetSize, LongSideGoesToTheChosenResolutionWithinLimits)
{
    struct Case {
        int w, h;
        const char* text;
        int ew, eh;
    };
    const Case cases[] = {
        {1000, 500, "2560", 2560, 1280},
        {1000, 500, "1920", 1920, 960},
        {1000, 500, "auto", 3840, 1920},        // no digits
        {1000, 500, "99999999999", 3840, 1920},  // outside int
        {1000, 500, "800", 1920, 960},          // clamped up to 1920
        {5000, 100, "1920", 3840, 77},          // long side above 3840 is scaled down
        {3000, 2000, "1920", 3000, 2000},       // already above the target: kept
        {1, 4000, "1920", 1, 3840},             // a side never becomes 0
        {0, 500, "1920", 0, 0},
        {500, -1, "1920", 0, 0},
    };
    for (const Case& c : cases) {
        const auto [w, h] = upscaleTargetSize(c.w, c.h, c.text);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h << " " << c.text;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h << " " << c.text;
    }
}

TEST(SampleSurfaceColor, ClampsToTheNearestPixel)
{
    SDL_Surface* s = SDL_CreateSurface(3, 2, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(s, nullptr);
    SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGBA(s, 0, 0, 0, 255));
    const SDL_Rect corner{0, 1, 1, 1};
    SDL_FillSurfaceRect(s, &corner, SDL_MapSurfaceRGBA(s, 255, 51, 0, 102));
    const auto c = sampleSurfaceColor(s, -5, 1000000);  // column 0 of the last row
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], 0.2f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    EXPECT_FLOAT_EQ(c[3], 0.4f);
    EXPECT_FLOAT_EQ(sampleSurfaceColor(s, 2, 0)[0], 0.0f);
    SDL_DestroySurface(s);
    EXPECT_EQ(sampleSurfaceColor(nullptr, 0, 0), (std::array<float, 4>{0, 0, 0, 0}));
}

}  // namespace
