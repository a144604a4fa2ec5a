// Shared state helpers that are plain computations: the upscale size, the
// chapter snapping, the pixel sampler and the player's error message.
#include "app/state_helpers.h"

#include "app/load_item.h"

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

TEST(SnapToNearestChapter, SnapsOnlyWithinEightPixels)
{
    const std::vector<double> chapters = {0.0, 0.25, 0.5};
    // Bar 800 pixels long: 8 pixels are 0.01.
    EXPECT_DOUBLE_EQ(snapToNearestChapter(0.255, chapters, 800), 0.25);
    EXPECT_DOUBLE_EQ(snapToNearestChapter(0.26, chapters, 800), 0.26);  // exactly 8 pixels: not snapped
    EXPECT_DOUBLE_EQ(snapToNearestChapter(0.3, chapters, 800), 0.3);
    EXPECT_DOUBLE_EQ(snapToNearestChapter(0.3, chapters, 0), 0.3);
    // Between two chapters at the same distance the earlier one wins.
    EXPECT_DOUBLE_EQ(snapToNearestChapter(0.375, {0.37, 0.38}, 100), 0.37);
    // Chapter positions outside the bar are clamped onto it.
    EXPECT_DOUBLE_EQ(snapToNearestChapter(0.995, {1.4}, 800), 1.0);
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

TEST(VideoErrorMessage, ProtectionWordsInAnyCaseNameEncryption)
{
    const char* protectedErrors[] = {"AACS key not found", "disc uses BD+", "bdplus failed",
                                     "Protected content", "libdvdcss: ENCRYPTED title"};
    for (const char* e : protectedErrors) {
        EXPECT_EQ(videoErrorMessage(e, "Could Not Load Video"), "Encrypted Disc Not Supported") << e;
    }
    EXPECT_EQ(videoErrorMessage("moov atom not found", "Could Not Load Video"), "Could Not Load Video");
    EXPECT_EQ(videoErrorMessage("", "Problem Reading Disc"), "Problem Reading Disc");
}

}  // namespace
