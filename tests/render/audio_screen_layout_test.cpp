// The audio screen's layout: the placeholder disc, the width and spacing of
// the level bars, and the height they stand on with and without a cover.
#include "render/audio_screen_layout.h"
#include "render/frame_views.h"

#include <gtest/gtest.h>

namespace {

TEST(LevelMeterMetrics, WideViewsKeepTheFixedRowNarrowOnesShareSeventyPercent)
{
    struct Case {
        float viewportWidth;
        float step, halfWidth, barWidth;
    };
    const Case cases[] = {
        {1920, 6.4f, 128, 2},    // 1344 wide: the fixed row
        {370, 6.4f, 128, 2},     // 259: still fixed
        {360, 6.3f, 126, 2},     // 252: 40 steps of 6.3
        {200, 3.5f, 70, 1.75f},  // a bar is half a step once that is under 2
        {100, 1.75f, 35, 0.875f},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const LevelMeterMetrics m = levelMeterMetrics(c.viewportWidth);
        EXPECT_NEAR(m.step, c.step, 1e-4) << "width " << c.viewportWidth;
        EXPECT_NEAR(m.halfWidth, c.halfWidth, 1e-3) << "width " << c.viewportWidth;
        EXPECT_NEAR(m.barWidth, c.barWidth, 1e-4) << "width " << c.viewportWidth;
    }
}

AudioScreenView view(float vw, float vh)
{
    AudioScreenView v;
    v.viewportWidth = vw;
    v.viewportHeight = vh;
    v.windowPixelSize = {vw, vh};
    v.windowAspect = vw / vh;
    v.contentAspect = 1;
    v.coverFactor = audioCoverFactor(vh);
    return v;
}

TEST(LevelMeterBaseline, FollowsTheCoverAndStaysInsideTheLowerHalf)
{
    struct Case {
        const char* name;
        AudioScreenView view;
        float baseline;
    };
    auto make = [](float vw, float vh, auto change) {
        AudioScreenView v = view(vw, vh);
        change(v);
        return v;
    };
    const auto noCover = [](AudioScreenView& v) { v.withoutCover = true; };
    const auto stereo = [](AudioScreenView& v) { v.stereoEnabled = true; };
    const auto nothing = [](AudioScreenView&) {};
    // A square cover in a 1920 x 1080 window: k = 0.5 x 840 / 1080, so the
    // cover is 420 high and its lower edge 330 above the bottom.
    const Case cases[] = {
        {"no cover", make(1920, 1080, noCover), 364},
        {"no cover, 3D on", make(1920, 1080, [](AudioScreenView& v) { v.withoutCover = v.stereoEnabled = true; }), 364},
        {"no cover, low window", make(800, 400, noCover), 88},
        {"no cover, tiny window", make(200, 100, noCover), 50},
        {"3D on", make(1920, 1080, stereo), 88},
        {"3D on, tiny window", make(200, 120, stereo), 60},
        {"square cover", make(1920, 1080, nothing), 282},
        {"panned up", make(1920, 1080, [](AudioScreenView& v) { v.panY = 100; }), 182},
        {"panned up, squeezed rows", make(1920, 1080, [](AudioScreenView& v) { v.panY = 100; v.sy = 2; }), 232},
        {"panned down far", make(1920, 1080, [](AudioScreenView& v) { v.panY = -300; }), 540},
        {"zoomed in", make(1920, 1080, [](AudioScreenView& v) { v.zoom = 2; }), 88},
        {"zoomed out", make(1920, 1080, [](AudioScreenView& v) { v.zoom = 0.5f; }), 387},
        // Wider than the window: fitted by width, (16 / 9) / 4 times as high.
        {"wide cover", make(1920, 1080, [](AudioScreenView& v) { v.contentAspect = 4; }), 540 - 210 * 4.0f / 9 - 48},
        // Taller than the window: the full height.
        {"tall cover", make(1920, 1080, [](AudioScreenView& v) { v.contentAspect = 0.5f; }), 282},
        {"no content aspect", make(1920, 1080, [](AudioScreenView& v) { v.contentAspect = 0; }), 282},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(levelMeterBaseline(c.view), c.baseline, 1e-2) << c.name;
    }
}

TEST(LevelBars, StandOnTheBaselineAndGrowWithTheirLevels)
{
    LevelBars values{};
    values[1] = 1.0f;
    values[2] = 0.5f;
    AudioScreenView v = view(1920, 1080);
    v.withoutCover = true;
    auto bars = layoutLevelBars(v, values);
    EXPECT_NEAR(bars[0].centre.x, 960 - 128 + 3.2f, 1e-3);
    EXPECT_NEAR(bars[1].centre.x, 960 - 128 + 9.6f, 1e-3);
    EXPECT_NEAR(bars[39].centre.x, 960 + 128 - 3.2f, 1e-3);
    for (const InterfaceQuad& bar : bars) {
        EXPECT_FLOAT_EQ(bar.centre.y, 364);
        EXPECT_FLOAT_EQ(bar.size.x, 2);
    }
    EXPECT_FLOAT_EQ(bars[0].size.y, 2);
    EXPECT_FLOAT_EQ(bars[1].size.y, 36);
    EXPECT_FLOAT_EQ(bars[2].size.y, 19);
    EXPECT_FLOAT_EQ(bars[3].size.y, 2);

    // One half of a fullscreen SBS Full window: 960 pixels of viewport for
    // 1920 interface units; the row is laid out in the viewport and widened,
    // so the squeeze of the half brings it back.
    v = view(960, 1080);
    v.withoutCover = true;
    v.windowPixelSize = {1920, 1080};
    v.sx = 2;
    bars = layoutLevelBars(v, values);
    EXPECT_NEAR(bars[0].centre.x, 2 * (480 - 128 + 3.2f), 1e-3);
    EXPECT_FLOAT_EQ(bars[0].size.x, 4);
    EXPECT_FLOAT_EQ(bars[1].size.y, 36);
    EXPECT_FLOAT_EQ(bars[1].centre.y, 364);

    // A narrow window: 40 steps over 70 % of it, centred.
    v = view(200, 1080);
    v.withoutCover = true;
    bars = layoutLevelBars(v, values);
    EXPECT_NEAR(bars[0].centre.x, 100 - 70 + 1.75f, 1e-3);
    EXPECT_NEAR(bars[39].centre.x, 100 + 70 - 1.75f, 1e-3);
    EXPECT_FLOAT_EQ(bars[0].size.x, 1.75f);
}

TEST(AudioPlaceholder, IsADiscInTheWindowCentreAtMost256Across)
{
    struct Case {
        float vw, vh, sx;
        Vec2f window;
        Vec2f disc;
    };
    const Case cases[] = {
        {1920, 1080, 1, {1920, 1080}, {256, 256}},
        {300, 200, 1, {300, 200}, {200, 200}},
        {150, 400, 1, {150, 400}, {150, 150}},
        {960, 1080, 2, {1920, 1080}, {512, 256}},  // a half of SBS Full: widened
    };
    for (const Case& c : cases) {
        AudioScreenView v = view(c.vw, c.vh);
        v.sx = c.sx;
        v.windowPixelSize = c.window;
        const AudioPlaceholderLayout p = layoutAudioPlaceholder(v);
        EXPECT_FLOAT_EQ(p.disc.centre.x, c.window.x / 2) << c.vw;
        EXPECT_FLOAT_EQ(p.disc.centre.y, c.window.y / 2) << c.vw;
        EXPECT_FLOAT_EQ(p.disc.size.x, c.disc.x) << c.vw;
        EXPECT_FLOAT_EQ(p.disc.size.y, c.disc.y) << c.vw;
        EXPECT_FLOAT_EQ(p.icon.centre.x, p.disc.centre.x);
        EXPECT_FLOAT_EQ(p.icon.centre.y, p.disc.centre.y);
        EXPECT_FLOAT_EQ(p.icon.size.x, c.disc.x / 2) << c.vw;
        EXPECT_FLOAT_EQ(p.icon.size.y, c.disc.y / 2) << c.vw;
    }
}

}  // namespace
