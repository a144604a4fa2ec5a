// The background fades (colour and blur cross-fade), the mean colour taken
// from a picture, and the resets of the background state.
#include "render/background.h"

#include "render/quad_draw.h"
#include "render/renderer.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_surface.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

// Times in these tests are in nanoseconds. The 64-bit type matters: 60 * kSecond is
// 60'000'000'000, far beyond a 32-bit int.
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1'000 * kMs;

// ------------------------------------------------------------ fade curves

TEST(FadeWeights, LinearOverTwoThirdsOfASecond)
{
    struct Case {
        int64_t elapsed;
        double from;
        double to;
    };
    // Both weights are linear in elapsed / 670 ms and clamped outside that span, and in each row
    // they add up to 1. For 167.5 ms the ratio is 0.25, so the to colour weighs 0.25 and the from
    // colour 0.75.
    const Case cases[] = {
        {-kSecond, 1, 0},        // start in the future: the from colour
        {-1, 1, 0},
        {0, 1, 0},
        {167'500'000, 0.75, 0.25},
        {335 * kMs, 0.5, 0.5},   // half-way: the mean
        {670 * kMs, 0, 1},       // 0.67 s: exactly the to colour
        {671 * kMs, 0, 1},
        {10 * kSecond, 0, 1},
    };
    for (const Case& c : cases) {
        // Both start at -1, outside the range of a weight, so an output that fadeWeights leaves
        // unwritten fails the comparison.
        double from = -1, to = -1;
        fadeWeights(c.elapsed, from, to);
        EXPECT_NEAR(from, c.from, 1e-12) << c.elapsed << " ns";
        EXPECT_NEAR(to, c.to, 1e-12) << c.elapsed << " ns";
    }
}

TEST(BlurFadeProgress, ClampedToZeroAndOne)
{
    struct Case {
        int64_t elapsed;
        float progress;
    };
    // The blur uses the same 670 ms span as the colours: 67 / 670 = 0.1 and 335 / 670 = 0.5.
    const Case cases[] = {
        {-5 * kSecond, 0}, {-1, 0}, {0, 0}, {67 * kMs, 0.1f}, {335 * kMs, 0.5f}, {670 * kMs, 1}, {3 * kSecond, 1},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(blurFadeProgress(c.elapsed), c.progress, 1e-6) << c.elapsed << " ns";
    }
}

// ------------------------------------------------------------ fade state

// Saves and restores the background globals each test changes.
class BackgroundStateTest : public testing::Test {
protected:
    // These globals outlive a test, so a fade left running or a changed colour would otherwise
    // become the start state of the next test.
    void SetUp() override
    {
        savedBackground = backgroundColor;
        savedBase = baseBackgroundColor;
        savedFrom = colorFadeFrom;
        savedTo = colorFadeTo;
        savedStart = colorFadeStart;
        savedActive = colorFadeActive;
        savedBlurActive = blurFadeActive;
        savedBlurStart = blurFadeStart;
        savedSeeded = videoColorSeeded;
        savedBlurFade = imageFragmentUniforms.blurFade;
    }
    // GoogleTest calls this after a failed ASSERT too, so the globals are put back however the
    // test body ends.
    void TearDown() override
    {
        backgroundColor = savedBackground;
        baseBackgroundColor = savedBase;
        colorFadeFrom = savedFrom;
        colorFadeTo = savedTo;
        colorFadeStart = savedStart;
        colorFadeActive = savedActive;
        blurFadeActive = savedBlurActive;
        blurFadeStart = savedBlurStart;
        videoColorSeeded = savedSeeded;
        imageFragmentUniforms.blurFade = savedBlurFade;
    }
    // The offset is added to the current time: a negative one puts the start in the past, so
    // -kSecond gives a fade that has already run for a second and, at 670 ms length, is over. A
    // positive one gives a fade that has yet to begin.
    void startColourFade(int64_t startOffset)
    {
        // The two colours differ in all four components, alpha included, so a component that is
        // not mixed shows up.
        colorFadeFrom = {0.2f, 0.4f, 0.6f, 1.0f};
        colorFadeTo = {0.8f, 0.1f, 0.3f, 0.5f};
        colorFadeStart = steadyNowNs() + startOffset;
        colorFadeActive = true;
    }

    Colour4 savedBackground{}, savedBase{}, savedFrom{}, savedTo{};
    int64_t savedStart = 0, savedBlurStart = 0;
    bool savedActive = false, savedBlurActive = false, savedSeeded = false;
    float savedBlurFade = 0;
};

void expectColour(const Colour4& actual, const Colour4& expected)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << "component " << i;
    }
}

TEST_F(BackgroundStateTest, FadeStartingInTheFutureShowsTheFromColour)
{
    // A whole minute ahead leaves room for a slow test machine: the start is still in the future
    // when the tick reads the clock.
    startColourFade(60 * kSecond);
    EXPECT_FLOAT_EQ(tickColorFade(), 0.0f);
    expectColour(backgroundColor, colorFadeFrom);
    // Progress 0 must not end the fade; the flag stays set so that later ticks carry on with it.
    EXPECT_TRUE(colorFadeActive);
}

TEST_F(BackgroundStateTest, FinishedFadeShowsTheToColourAndEnds)
{
    // One second is more than the 670 ms of the fade, so the progress is clamped to 1, and this
    // tick is also the one that clears the flag.
    startColourFade(-kSecond);
    EXPECT_FLOAT_EQ(tickColorFade(), 1.0f);
    expectColour(backgroundColor, colorFadeTo);  // all four components, alpha too
    EXPECT_FALSE(colorFadeActive);
}

TEST_F(BackgroundStateTest, RunningFadeMixesBothColours)
{
    startColourFade(-335 * kMs);  // at least half-way by the time it is ticked
    // The clock moves on between starting and ticking, so the exact progress is unknown
    // beforehand. The expected mix is therefore built from the progress the tick returns.
    const float progress = tickColorFade();
    ASSERT_GE(progress, 0.5f);
    // Holds as long as the tick comes within the remaining 335 ms of the fade.
    ASSERT_LT(progress, 1.0f);
    for (int i = 0; i < 4; ++i) {
        // At progress 0.5, component 0 would be 0.2 * 0.5 + 0.8 * 0.5 = 0.5 and component 3 would
        // be 1.0 * 0.5 + 0.5 * 0.5 = 0.75.
        EXPECT_NEAR(backgroundColor[i], colorFadeFrom[i] * (1 - progress) + colorFadeTo[i] * progress, 1e-5);
    }
    EXPECT_TRUE(colorFadeActive);
}

TEST_F(BackgroundStateTest, BackgroundTickSetsTheBlurProgress)
{
    // With the colour fade off, the tick may touch only the blur; the grey set next must come
    // through unchanged.
    colorFadeActive = false;
    backgroundColor = {0.3f, 0.3f, 0.3f, 1.0f};
    blurFadeActive = true;
    blurFadeStart = steadyNowNs() - kSecond;
    tickBackgroundFade();
    EXPECT_FLOAT_EQ(imageFragmentUniforms.blurFade, 1.0f);
    EXPECT_TRUE(blurFadeActive) << "the flag stays set after the progress reaches 1";
    expectColour(backgroundColor, {0.3f, 0.3f, 0.3f, 1.0f});  // no colour fade ran

    // The flag is still set from the first part, so this tick computes the progress again, now
    // from a start in the future, and clamps it to 0.
    blurFadeStart = steadyNowNs() + 60 * kSecond;
    tickBackgroundFade();
    EXPECT_FLOAT_EQ(imageFragmentUniforms.blurFade, 0.0f);

    // With the flag off, the tick writes 0 instead of leaving the last value, so the 0.7 must
    // disappear.
    blurFadeActive = false;
    imageFragmentUniforms.blurFade = 0.7f;
    tickBackgroundFade();
    EXPECT_FLOAT_EQ(imageFragmentUniforms.blurFade, 0.0f);
}

TEST_F(BackgroundStateTest, BackgroundTickRunsTheColourFade)
{
    startColourFade(-kSecond);
    // The combined tick has to give the same end state as calling tickColorFade directly: the to
    // colour, with the flag cleared.
    tickBackgroundFade();
    expectColour(backgroundColor, colorFadeTo);
    EXPECT_FALSE(colorFadeActive);
}

TEST_F(BackgroundStateTest, RemovingTheDiscPreviewResetsWithoutAPreview)
{
    Renderer r;  // no device, no preview texture
    // The test is about the path without a preview; a texture left over from elsewhere would make
    // it check something else, so it stops here.
    ASSERT_EQ(discPreviewTexture, nullptr);
    // Everything the reset has to clear is switched on first, and the background gets a colour
    // unlike the expected 0.11 grey, so a step that does nothing is noticed.
    startColourFade(0);
    blurFadeActive = true;
    videoColorSeeded = true;
    backgroundColor = {0.5f, 0.6f, 0.7f, 1.0f};
    setDiscPreviewBackground(r, nullptr);
    expectColour(backgroundColor, {0.11f, 0.11f, 0.11f, 1.0f});
    EXPECT_FALSE(colorFadeActive);
    EXPECT_FALSE(blurFadeActive);
    EXPECT_FALSE(videoColorSeeded);
}

TEST_F(BackgroundStateTest, ReleasingMediaChoosesTheClearColourOfTheMode)
{
    struct Case {
        int mode;
        Colour4 base;
    };
    // Mode 2 alone gets the light base colour; 0, 1 and 3 share the dark one.
    const Case cases[] = {
        {2, {0.99f, 0.99f, 0.99f, 1.0f}},  // Light
        {0, {0.11f, 0.11f, 0.11f, 1.0f}},
        {1, {0.11f, 0.11f, 0.11f, 1.0f}},
        {3, {0.11f, 0.11f, 0.11f, 1.0f}},
    };
    for (const Case& c : cases) {
        Renderer r;
        r.backgroundMode = c.mode;
        startColourFade(0);
        blurFadeActive = true;
        videoColorSeeded = true;
        imageFragmentUniforms.blurFade = 0.4f;
        // Neither colour starts at 0.11 or 0.99, so one that is not written fails in each mode.
        backgroundColor = {0.5f, 0.6f, 0.7f, 1.0f};
        baseBackgroundColor = {0.5f, 0.6f, 0.7f, 1.0f};
        releaseMediaTextures(r);
        expectColour(baseBackgroundColor, c.base);
        // The current background turns dark in mode 2 as well; only the base colour follows the
        // mode.
        expectColour(backgroundColor, {0.11f, 0.11f, 0.11f, 1.0f});
        EXPECT_FALSE(colorFadeActive) << "mode " << c.mode;
        EXPECT_FALSE(blurFadeActive) << "mode " << c.mode;
        EXPECT_FALSE(videoColorSeeded) << "mode " << c.mode;
        EXPECT_FLOAT_EQ(imageFragmentUniforms.blurFade, 0.0f) << "mode " << c.mode;
        EXPECT_FALSE(nativeOutputHasContent);
    }
}

// ------------------------------------------------------------ mean colour

struct SurfaceDeleter {
    // unique_ptr calls this only for a non-null pointer, so a surface that could not be created
    // needs no check here.
    void operator()(SDL_Surface* s) const { SDL_DestroySurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// The result is empty when SDL cannot create the surface, which is why callers assert on it before
// use. The colour is packed for the surface's own format, so the same helper serves formats
// without alpha.
SurfacePtr solid(int w, int h, Uint8 r, Uint8 g, Uint8 b, SDL_PixelFormat format = SDL_PIXELFORMAT_ABGR8888)
{
    SurfacePtr s(SDL_CreateSurface(w, h, format));
    if (s) {
        SDL_FillSurfaceRect(s.get(), nullptr, SDL_MapSurfaceRGBA(s.get(), r, g, b, 255));
    }
    return s;
}

void put(SDL_Surface* s, int x, int y, Uint8 r, Uint8 g, Uint8 b)
{
    SDL_WriteSurfacePixel(s, x, y, r, g, b, 255);
}

TEST(AverageSurfaceColor, WhiteAndBlackStayInsideTheDarkenedRange)
{
    const auto white = solid(64, 48, 255, 255, 255);
    const auto black = solid(64, 48, 0, 0, 0);
    ASSERT_TRUE(white && black);
    // The mean m of a channel becomes m * 0.9 + 0.01, so white gives 0.91 and black 0.01. Alpha is
    // 1 in both.
    expectColour(averageSurfaceColor(white.get(), 64, 48), {0.91f, 0.91f, 0.91f, 1.0f});
    expectColour(averageSurfaceColor(black.get(), 64, 48), {0.01f, 0.01f, 0.01f, 1.0f});
}

TEST(AverageSurfaceColor, ReadsAFourByFourGridFromTheTopLeft)
{
    // 16 x 16: the samples are at 0, 4, 8, 12 in each direction. Everything
    // else is green, which must not show; the top two sample rows are white,
    // the bottom two black.
    const auto s = solid(16, 16, 0, 255, 0);
    ASSERT_TRUE(s);
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            // Rows j = 0 and 1 are white, which makes 8 of the 16 samples white and the mean 0.5.
            const Uint8 v = j < 2 ? 255 : 0;
            put(s.get(), i * 4, j * 4, v, v, v);
        }
    }
    // Gives 0.46 for each channel. A sample taken beside the grid would hit green and push the
    // second channel away from the other two.
    const double mean = 0.5 * 0.9 + 0.01;
    expectColour(averageSurfaceColor(s.get(), 16, 16), {float(mean), float(mean), float(mean), 1.0f});
}

TEST(AverageSurfaceColor, ChannelsAreAveragedSeparately)
{
    // Samples of one 16 x 16 picture: 12 pure red and 4 pure blue (column 0).
    const auto s = solid(16, 16, 255, 0, 0);
    ASSERT_TRUE(s);
    for (int j = 0; j < 4; ++j) {
        put(s.get(), 0, j * 4, 0, 0, 255);
    }
    // Red is in 12 of 16 samples, 0.75 * 0.9 + 0.01 = 0.685, and blue in 4 of 16, giving 0.235.
    // Green is in none and keeps the 0.01 offset.
    const Colour4 c = averageSurfaceColor(s.get(), 16, 16);
    EXPECT_NEAR(c[0], 0.75 * 0.9 + 0.01, 1e-6);
    EXPECT_NEAR(c[1], 0.01, 1e-6);
    EXPECT_NEAR(c[2], 0.25 * 0.9 + 0.01, 1e-6);
    EXPECT_FLOAT_EQ(c[3], 1.0f);
}

TEST(AverageSurfaceColor, TinyPictureIsSampledAtItsTopLeftPixel)
{
    // 2 x 2: width div 4 = 0, so all 16 samples read (0, 0).
    const auto s = solid(2, 2, 0, 0, 0);
    ASSERT_TRUE(s);
    // Just this pixel is white, so reading one of the other three would pull the result below
    // 0.91.
    put(s.get(), 0, 0, 255, 255, 255);
    expectColour(averageSurfaceColor(s.get(), 2, 2), {0.91f, 0.91f, 0.91f, 1.0f});
}

TEST(AverageSurfaceColor, SamplesOutsideThePictureAreSkipped)
{
    // Told 400 x 400 for a 4 x 4 picture: only the sample at (0, 0) can be read.
    const auto s = solid(4, 4, 0, 0, 0);
    ASSERT_TRUE(s);
    put(s.get(), 0, 0, 255, 255, 255);
    // The step is 400 / 4 = 100, so the other samples fall outside the surface. The sum must be
    // divided by the number of samples read, here 1; dividing by 16 would give 0.06625 instead of
    // 0.91.
    expectColour(averageSurfaceColor(s.get(), 400, 400), {0.91f, 0.91f, 0.91f, 1.0f});
}

TEST(AverageSurfaceColor, WorksForOtherPixelFormats)
{
    // This format has three bytes per pixel and no alpha channel, yet the returned alpha must
    // still be 1.
    const auto rgb = solid(8, 8, 255, 255, 255, SDL_PIXELFORMAT_RGB24);
    ASSERT_TRUE(rgb);
    expectColour(averageSurfaceColor(rgb.get(), 8, 8), {0.91f, 0.91f, 0.91f, 1.0f});
}

TEST(AverageSurfaceColor, NoReadableSampleGivesAUsableColour)
{
    // Without a surface there are no samples, and dividing by their count would give NaN. The test
    // leaves the exact colour open and asks only for finite components from 0 to 1 and an opaque
    // alpha.
    const Colour4 c = averageSurfaceColor(nullptr, 64, 64);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(c[i])) << "component " << i;
        EXPECT_GE(c[i], 0.0f) << "component " << i;
        EXPECT_LE(c[i], 1.0f) << "component " << i;
    }
    EXPECT_FLOAT_EQ(c[3], 1.0f);
}

}  // namespace
