// Where the interface pass puts controls, slider tracks, chapter ticks, the
// info bar and the drawn pointer, and which colours it takes for them.
#include "render/interface_layout.h"

#include "layout/control_placement.h"
#include "layout/controls.h"
#include "layout/theme.h"
#include "render/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Width and height differ so that a result computed from the wrong axis cannot pass by chance.
constexpr float W = 1600, H = 900;

// Both factors act on horizontal measures and s alone on vertical ones, so s 1.5 with xs 2 means
// three times as wide and one and a half times as tall. Size class 1 is the default because the
// expected sizes below are taken for it.
InterfaceScale scaleOf(float s, float xs, int sizeClass = 1)
{
    InterfaceScale scale;
    scale.window = {W, H};
    scale.s = s;
    scale.xs = xs;
    scale.sizeClass = sizeClass;
    return scale;
}

UiControl controlOf(int id, int kind, float knobOffset = 0)
{
    UiControl c;
    c.id = id;
    c.kind = kind;
    c.knobOffset = knobOffset;
    return c;
}

// Compares in pixels with a tolerance of a thousandth, enough for float rounding in the scaled
// products. The checks do not stop at the first mismatch, so one run reports every component that
// is off, labelled with the case.
void expectQuad(const InterfaceQuad& got, Vec2f centre, Vec2f size, const char* what)
{
    EXPECT_NEAR(got.centre.x, centre.x, 1e-3) << what;
    EXPECT_NEAR(got.centre.y, centre.y, 1e-3) << what;
    EXPECT_NEAR(got.size.x, size.x, 1e-3) << what;
    EXPECT_NEAR(got.size.y, size.y, 1e-3) << what;
}

TEST(ControlQuad, SitsWhereItsPlacementPutsItScaledBySAndStretchedByXs)
{
    // The Open button of size class 1: anchor top-left, offset (step, G + M + S).
    const ControlLayout open = controlPlacement(IdOpen, 1);
    const ToolbarMetrics m = toolbarMetrics(1);
    // Placement offsets count downwards from the top, while the quads count upwards from the
    // bottom edge. That is why the expected centres below use H - oy.
    const float ox = m.step, oy = m.groupGap + m.margin + m.buttonSize;
    struct Case {
        float s, xs;
        Vec2f centre, size;
    };
    // In the last row x is scaled by 1.5 * 2 = 3, giving a width of 96 * 3 = 288, while y takes
    // only the 1.5, giving a height of 96 * 1.5 = 144.
    const Case cases[] = {
        {1, 1, {ox, H - oy}, {96, 96}},
        {2, 1, {2 * ox, H - 2 * oy}, {192, 192}},
        {1, 2, {2 * ox, H - oy}, {192, 96}},  // SBS Full fullscreen: twice as wide
        {1.5f, 2, {3 * ox, H - 1.5f * oy}, {288, 144}},
    };
    for (const Case& c : cases) {
        expectQuad(controlQuad(controlOf(IdOpen, ControlButton), open, scaleOf(c.s, c.xs)), c.centre, c.size,
                   "open button");
    }
    // Anchored to the right edge: the anchor part is not scaled.
    const ControlLayout close = controlPlacement(IdClose, 1);
    // With s 2 the anchor must stay at W = 1600 and only the offset doubles. Scaling the sum
    // instead would put the button near 3200, outside the window.
    const InterfaceQuad q = controlQuad(controlOf(IdClose, ControlButton), close, scaleOf(2, 1));
    EXPECT_NEAR(q.centre.x, W + 2 * close.offsetX, 1e-3);
    EXPECT_NEAR(q.centre.y, H - 2 * close.offsetY, 1e-3);
}

TEST(ControlQuad, SlidersAndTheTrackButtonsAreSmallAndASliderSitsAtItsKnob)
{
    const ControlLayout depth = controlPlacement(IdDepth, 1);
    const float K = UiTheme::smallControlSize(1);
    // The slider is anchored to the bottom edge, so its anchor contributes a full H before the
    // flip and what remains is the negated offset, times s.
    const float y1 = H - (H + depth.offsetY), y2 = H - (H + 2 * depth.offsetY);
    // The knob 30 units right of the track's middle.
    expectQuad(controlQuad(controlOf(IdDepth, ControlSlider, 30), depth, scaleOf(1, 1)), {W / 2 + 30, y1},
               {2 * K, 2 * K}, "knob");
    // The knob offset scales like any horizontal distance: -30 * 2 * 2 = -120, so the centre is at
    // 800 - 120 = 680. The knob's quad is twice the small control size before scaling, hence 2K *
    // 4 = 8K wide and 2K * 2 = 4K tall.
    expectQuad(controlQuad(controlOf(IdDepth, ControlSlider, -30), depth, scaleOf(2, 2)), {W / 2 - 120, y2},
               {8 * K, 4 * K}, "knob, s 2, xs 2");
    // These two have the button kind and still get the small size, so for buttons the id decides
    // the size and not the kind alone.
    for (const int id : {IdVideoAudio, IdVideoCaption}) {
        EXPECT_FLOAT_EQ(controlBaseSize(id, ControlButton, 2), UiTheme::smallControlSize(2)) << id;
    }
    for (const int id : {IdOpen, IdPlay, IdLoading, IdClose}) {
        EXPECT_FLOAT_EQ(controlBaseSize(id, ControlButton, 0), UiTheme::toolbarButtonSize(0)) << id;
    }
    EXPECT_FLOAT_EQ(controlBaseSize(IdVideoSeek, ControlSlider, 0), UiTheme::smallControlSize(0));
    // A button's knob offset, should one be set, does not move it.
    const ControlLayout open = controlPlacement(IdOpen, 1);
    // The same button with and without an offset of 40 must land on the same x, which shows that
    // the offset counts for sliders only.
    const InterfaceQuad still = controlQuad(controlOf(IdOpen, ControlButton), open, scaleOf(1, 1));
    const InterfaceQuad moved = controlQuad(controlOf(IdOpen, ControlButton, 40), open, scaleOf(1, 1));
    EXPECT_FLOAT_EQ(moved.centre.x, still.centre.x);
}

TEST(SliderTrackQuad, RunsAroundTheControlsPositionWithoutTheKnobOffset)
{
    ControlLayout seek;
    seek.anchorX = 0.5f;
    seek.anchorY = 1;
    seek.offsetX = -40;
    seek.offsetY = -34;
    // The track shares the slider's anchor and offset but takes no control, so a moving knob
    // cannot drag it along. Here x is 800 - 40 = 760 and y is 900 - (900 - 34) = 34.
    const InterfaceQuad flat = sliderTrackQuad(seek, 600, 8, scaleOf(1, 1));
    expectQuad(flat, {W / 2 - 40, 34}, {600, 8}, "flat");
    // Horizontally everything is multiplied by 3: the offset becomes -120 and the length 1800.
    // Vertically it is 1.5: 34 becomes 51 and 8 becomes 12.
    const InterfaceQuad wide = sliderTrackQuad(seek, 600, 8, scaleOf(1.5f, 2));
    expectQuad(wide, {W / 2 - 120, 51}, {1800, 12}, "s 1.5, xs 2");
    // The stretch is half the height as a share of the width, here 4 / 600. It is capped at 0.5,
    // which also covers the empty quad, where the division would be 0 / 0; the 10 by 40 quad would
    // otherwise give 2.
    EXPECT_NEAR(capsuleStretch(flat), 0.5f * 8 / 600, 1e-6);
    EXPECT_FLOAT_EQ(capsuleStretch(InterfaceQuad{}), 0.5f);
    EXPECT_FLOAT_EQ(capsuleStretch(InterfaceQuad{{0, 0}, {10, 40}}), 0.5f) << "taller than wide: a plain round";
}

TEST(ChapterTicks, TheEndsOfTheBarCarryNone)
{
    struct Case {
        double p;
        bool shown;
    };
    // Both limits are exclusive: 0.001 and 0.999 themselves show no tick. NaN has to be refused
    // too, which holds as long as the code asks whether the value lies inside the limits, since
    // every ordered comparison with NaN is false.
    const Case cases[] = {
        {0.0, false},   {0.0005, false}, {0.001, false},  {0.0011, true}, {0.5, true},
        {0.9989, true}, {0.999, false},  {0.9995, false}, {1.0, false},   {-0.2, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(chapterTickShown(c.p), c.shown) << c.p;
}

TEST(ChapterTicks, StandAtTheirShareOfTheTrackAndOverlapItsThickness)
{
    // The track runs from 300 to 700, so a share of 0.25 lands on 300 + 100 = 400 and 0.75 on 600.
    const InterfaceQuad track{{500, 40}, {400, 8}};
    expectQuad(chapterTickQuad(track, 0.25, 8, 1), {400, 40}, {2, 10}, "s 1");
    // The tick's height comes from the thickness argument, not from the track quad: (12 + 2) * 2 =
    // 28, although the quad is 8 tall.
    expectQuad(chapterTickQuad(track, 0.75, 12, 2), {600, 40}, {4, 28}, "s 2");
    // Never thinner than one and a half pixels.
    expectQuad(chapterTickQuad(track, 0.5, 8, 0.5f), {500, 40}, {1.5f, 5}, "s 0.5");
}

TEST(PointerQuad, HangsBelowAndRightOfThePointerInToolbarSize)
{
    // The pointer position is already in window pixels and is not scaled; only the shift of 9
    // right and 16 down is. With s 2 that gives 100 + 18 and 50 + 32, and with xs 2 only the 9
    // doubles.
    const float S = UiTheme::toolbarButtonSize(1);
    expectQuad(pointerQuad({100, 50}, scaleOf(1, 1)), {109, H - 50 - 16}, {S, S}, "flat");
    expectQuad(pointerQuad({100, 50}, scaleOf(2, 1)), {118, H - 50 - 32}, {2 * S, 2 * S}, "s 2");
    expectQuad(pointerQuad({100, 50}, scaleOf(1, 2)), {118, H - 50 - 16}, {2 * S, S}, "xs 2");
}

TEST(InfoBar, SpansTheTopEdgeWithTheTextInIt)
{
    const Vec2f text{300, 30};
    expectQuad(infoBarQuad(W, H, text, scaleOf(1, 1)), {W / 2, H - 12}, {W, 42}, "bar");
    // The text size is already in pixels, so s enlarges only the padding: 30 + 12 * 2 = 54. The
    // width follows xs alone, for the bar as for the text.
    expectQuad(infoBarQuad(W, H, text, scaleOf(2, 2)), {W / 2, H - 24}, {2 * W, 54}, "bar, s 2, xs 2");
    expectQuad(infoTextQuad(W, H, text, scaleOf(1, 1)), {W / 2, H - 14}, {300, 30}, "text");
    expectQuad(infoTextQuad(W, H, text, scaleOf(2, 2)), {W / 2, H - 28}, {600, 30}, "text, s 2, xs 2");
}

void expectColour(const UiColor& got, const UiColor& want, const std::string& what)
{
    EXPECT_NEAR(got.r, want.r, 1e-5) << what;
    EXPECT_NEAR(got.g, want.g, 1e-5) << what;
    EXPECT_NEAR(got.b, want.b, 1e-5) << what;
    EXPECT_NEAR(got.a, want.a, 1e-5) << what;
}

TEST(InterfacePalette, AccentsAreMappedForAnaglyphGlassesOnly)
{
    const UiColor accent = UiTheme::color(Accent, Opaque), soft = UiTheme::color(Accent, Strong);
    for (const int mode : {OutputNone, OutputDisabled, OutputColorDepth, OutputSbsFull, OutputSbsHalf,
                           OutputHorizontal, OutputLightField}) {
        const InterfacePalette p = interfacePalette(mode, 0);
        expectColour(p.accent, accent, "accent, mode " + std::to_string(mode));
        expectColour(p.accentSoft, soft, "accentSoft, mode " + std::to_string(mode));
    }
    for (const int mode : {OutputNaturalColor, OutputVividColor}) {
        const InterfacePalette p = interfacePalette(mode, 0);
        expectColour(p.accent, UiTheme::anaglyphUiColor(accent), "accent, mode " + std::to_string(mode));
        expectColour(p.accentSoft, UiTheme::anaglyphUiColor(soft), "accentSoft, mode " + std::to_string(mode));
        // Without this check a mapping that returned its input unchanged would satisfy the two
        // comparisons above.
        EXPECT_GT(std::fabs(p.accentSoft.g - soft.g), 0.05f) << "the mapping changes the colour";
        // Only the accents: grey, white and black stay.
        expectColour(p.shade, UiTheme::color(Black, Strong), "shade");
        expectColour(p.track, UiTheme::color(Grey, Faint), "track");
    }
}

TEST(InterfacePalette, TracksAndTicksTurnDarkOnTheLightBackground)
{
    // Background 2 is the light one. The expected values are written out as numbers here, so a
    // change in the theme's greys or opacities shows up as well.
    for (const int background : {0, 1, 3}) {
        const InterfacePalette p = interfacePalette(OutputNone, background);
        expectColour(p.track, {0.84f, 0.84f, 0.84f, 0.33f}, "track");
        expectColour(p.chapterTick, {1, 1, 1, 0.75f}, "tick");
    }
    const InterfacePalette light = interfacePalette(OutputNone, 2);
    expectColour(light.track, {0.18f, 0.18f, 0.18f, 0.33f}, "track on Light");
    expectColour(light.chapterTick, {0, 0, 0, 0.75f}, "tick on Light");
    expectColour(light.shade, {0, 0, 0, 0.67f}, "shade");
    expectColour(light.white, {1, 1, 1, 1}, "white");
    // The track colour is neither white nor opaque, so this shows that the depth half replaces
    // both colour and alpha.
    expectColour(inDepthHalf(light.track, true), {1, 1, 1, 1}, "in the depth half");
    expectColour(inDepthHalf(light.track, false), light.track, "in the colour half");
}

}  // namespace
