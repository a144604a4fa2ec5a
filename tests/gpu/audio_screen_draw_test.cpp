// The audio screen drawn by the renderer: the faint disc that stands in for
// a missing cover, and the level bars below it, whose heights follow the
// meter, in every view of the window.
#include "gpu_fixture.h"

#include "render/level_meter.h"

#include <functional>

namespace {

// Tall enough that the bars stand 176 units below the centre (the baseline
// is never lower than 88).
constexpr int W = 960;
constexpr int H = 600;
const Rgb background{28, 28, 28};  // the dark background, 0.11 grey

// The program shows a dark square in place of the missing cover.
void showCoverPlaceholder()
{
    static const std::string path = writeGridPng("audio_placeholder.png", 512, 512, 1, 1, {background});
    MediaItem item = makeMediaItem(path);
    ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
}

// The bars are white at 0.55 over the background (about 153); the disc is
// white at 0.12 (about 55) and its icon white at 0.33 over it (about 121).
bool barLit(const Rgb& c) { return c[0] > 137 && c[1] > 137 && c[2] > 137; }
bool aboveBackground(const Rgb& c) { return c[0] > background[0] + 8; }

// Rows of the bar whose centre column is x that are lit, counted within the
// band around the baseline row (frame rows, y down).
int barHeight(SDL_Surface* frame, int x, int baselineRow)
{
    return countPixels(frame, {x, baselineRow - 30, 1, 60}, barLit);
}

class AudioScreenDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        showCoverPlaceholder();
        audioScreenShown = true;
        audioWithoutCover = true;
        levelValues.fill(0.0f);
    }
    void TearDown() override
    {
        audioScreenShown = false;
        audioWithoutCover = false;
        helpMessageShown = false;
        levelValues.fill(0.0f);
        renderer.windowPixelSize = {640, 360};
    }
};

TEST_F(AudioScreenDraw, WithoutACoverAFaintDiscIsInTheCentreAndTheBarsBelowIt)
{
    ASSERT_NE(sliderTexture, nullptr);
    ASSERT_NE(iconTexture, nullptr);
    SDL_Surface* f = drawFrameInMode(OutputNone, false, false, 0, 3, W, H);
    ASSERT_NE(f, nullptr);
    // The disc: 256 across around the centre, faintly lighter than the
    // background, with the brighter icon inside its middle half.
    const Rgb disc = pixelAt(f, W / 2 + 100, H / 2);
    EXPECT_TRUE(near(disc, {55, 55, 55}, 10)) << describe(disc);
    EXPECT_TRUE(near(pixelAt(f, W / 2, H / 2 - 110), disc, 4)) << describe(pixelAt(f, W / 2, H / 2 - 110));
    EXPECT_TRUE(near(pixelAt(f, W / 2 + 140, H / 2), background, 3)) << describe(pixelAt(f, W / 2 + 140, H / 2));
    EXPECT_TRUE(near(pixelAt(f, W / 2 + 95, H / 2 + 95), background, 3)) << "outside the round";
    auto brighterThanDisc = [&](const Rgb& c) { return c[0] > disc[0] + 20; };
    const int icon = countPixels(f, {W / 2 - 64, H / 2 - 64, 128, 128}, brighterThanDisc);
    EXPECT_GT(icon, 500) << "the icon";
    EXPECT_EQ(countPixels(f, {W / 2 - 128, H / 2 - 128, 256, 256}, brighterThanDisc), icon)
        << "icon pixels outside its half-size square";
    EXPECT_EQ(countPixels(f, {W / 2 - 128, H / 2 - 128, 256, 256}, barLit), 0) << "the icon is fainter than the bars";

    // The bars: 40 of them, 2 wide at rest, 6.4 apart across 256, on the row
    // 176 units below the centre.
    const int baselineRow = H / 2 + 176;
    for (int i = 0; i < levelBarCount; ++i) {
        const int x = static_cast<int>(W / 2 - 128 + (i + 0.5f) * 6.4f);
        EXPECT_NEAR(barHeight(f, x, baselineRow), 2, 1) << "bar " << i;
    }
    const int lit = countPixels(f, {0, 0, W, H}, barLit);
    EXPECT_NEAR(lit, levelBarCount * 2 * 2, 20);
    EXPECT_EQ(countPixels(f, {W / 2 - 130, baselineRow - 2, 260, 4}, barLit), lit) << "lit pixels off the bars";
    SDL_DestroySurface(f);
}

TEST_F(AudioScreenDraw, BarHeightsFollowTheLevels)
{
    // From silent at the left to full at the right.
    for (int i = 0; i < levelBarCount; ++i) levelValues[static_cast<size_t>(i)] = i / 39.0f;
    SDL_Surface* f = drawFrameInMode(OutputNone, false, false, 0, 3, W, H);
    ASSERT_NE(f, nullptr);
    const int baselineRow = H / 2 + 176;
    for (int i = 0; i < levelBarCount; ++i) {
        const int x = static_cast<int>(W / 2 - 128 + (i + 0.5f) * 6.4f);
        const float want = 34 * levelValues[static_cast<size_t>(i)] + 2;
        EXPECT_NEAR(barHeight(f, x, baselineRow), want, 1.5) << "bar " << i;
        // Centred on the baseline.
        const int above = countPixels(f, {x, baselineRow - 30, 1, 30}, barLit);
        EXPECT_NEAR(above, want / 2, 1.5) << "bar " << i;
    }
    EXPECT_NEAR(barHeight(f, static_cast<int>(W / 2 + 128 - 3.2f), baselineRow), 36, 1) << "a full bar";
    SDL_DestroySurface(f);
}

TEST_F(AudioScreenDraw, EachHalfOfSideBySideOutputShowsTheDiscAndTheBars)
{
    levelValues.fill(1.0f);
    SDL_Surface* f = drawFrameInMode(OutputSbsHalf, false, true, 0, 3, W, H);
    ASSERT_NE(f, nullptr);
    const int baselineRow = H / 2 + 176;
    // The audio screen is laid out in each half's own pixels: a round disc
    // 256 across around the half's centre and the full row of bars below.
    for (const int centre : {W / 4, 3 * W / 4}) {
        EXPECT_TRUE(near(pixelAt(f, centre + 100, H / 2), {55, 55, 55}, 10)) << centre;
        EXPECT_TRUE(near(pixelAt(f, centre, H / 2 - 110), {55, 55, 55}, 10)) << centre;
        EXPECT_TRUE(near(pixelAt(f, centre + 140, H / 2), background, 3)) << centre;
        EXPECT_TRUE(near(pixelAt(f, centre + 95, H / 2 + 95), background, 3)) << centre;
        const int bars = countPixels(f, {centre - 130, baselineRow - 20, 260, 40}, barLit);
        EXPECT_NEAR(bars, levelBarCount * 2 * 36, levelBarCount * 2 * 36 / 10) << centre;
        for (int i : {0, 17, 39}) {
            const int x = static_cast<int>(centre - 128 + (i + 0.5f) * 6.4f);
            EXPECT_NEAR(barHeight(f, x, baselineRow), 36, 1) << centre << " bar " << i;
        }
        EXPECT_EQ(countPixels(f, {centre - 140, baselineRow - 20, 12, 40}, barLit), 0) << "left of the row";
        EXPECT_EQ(countPixels(f, {centre + 128, baselineRow - 20, 12, 40}, barLit), 0) << "right of the row";
    }
    EXPECT_EQ(countPixels(f, {W / 2 - 40, 0, 80, H}, aboveBackground), 0) << "across the middle";
    SDL_DestroySurface(f);
}

TEST_F(AudioScreenDraw, TheHelpMessageHidesTheAudioScreen)
{
    levelValues.fill(1.0f);
    SDL_Surface* f = drawFrameInMode(OutputNone, false, false, 0, 3, W, H);
    ASSERT_NE(f, nullptr);
    const SDL_Rect barRow{W / 2 - 130, H / 2 + 176 - 20, 260, 40};
    EXPECT_GT(countPixels(f, barRow, barLit), levelBarCount * 30);
    SDL_DestroySurface(f);

    helpMessageShown = true;
    f = drawFrameToSurface(renderer, W, H);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(countPixels(f, barRow, barLit), 0);
    // The idle icon takes the centre; the faint disc around it is gone.
    EXPECT_TRUE(near(pixelAt(f, W / 2 + 100, H / 2), background, 3)) << describe(pixelAt(f, W / 2 + 100, H / 2));
    EXPECT_TRUE(near(pixelAt(f, W / 2, H / 2 - 110), background, 3)) << describe(pixelAt(f, W / 2, H / 2 - 110));
    SDL_DestroySurface(f);
}

TEST_F(AudioScreenDraw, UnderACoverTheBarsFollowItsLowerEdge)
{
    // A bright square cover at the audio screen's size: k = 0.5 x 360 / 600,
    // so it is 180 high around the centre and the bars stand 48 below it.
    static const std::string path = writeGridPng("audio_cover.png", 300, 300, 1, 1, {{200, 40, 40}});
    MediaItem item = makeMediaItem(path);
    ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
    audioWithoutCover = false;
    levelValues.fill(1.0f);
    SDL_Surface* f = drawFrameInMode(OutputNone, false, false, 0, 3, W, H);
    ASSERT_NE(f, nullptr);
    auto cover = [](const Rgb& c) { return near(c, {200, 40, 40}, 30); };
    int lowestCoverRow = -1;
    for (int y = 0; y < H; ++y) {
        if (cover(pixelAt(f, W / 2, y))) lowestCoverRow = y;
    }
    EXPECT_NEAR(lowestCoverRow, H / 2 + 90 - 1, 2);
    const int baselineRow = H / 2 + 90 + 48;
    const int x = static_cast<int>(W / 2 - 128 + 0.5f * 6.4f);
    EXPECT_NEAR(barHeight(f, x, baselineRow), 36, 1);
    EXPECT_NEAR(countPixels(f, {x, baselineRow - 30, 1, 30}, barLit), 18, 1) << "centred on the baseline";
    // No faint disc over the cover's place.
    EXPECT_TRUE(cover(pixelAt(f, W / 2 + 60, H / 2))) << describe(pixelAt(f, W / 2 + 60, H / 2));
    SDL_DestroySurface(f);
}

}  // namespace
