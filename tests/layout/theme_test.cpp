#include "layout/theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Read during static initialisation, as the control table does.
const int sizeClassBeforeMain = uiSizeClass();

// Restores the process-wide size class after each test.
class UiSizeClassTest : public ::testing::Test {
protected:
    void TearDown() override { setUiSizeClass(1500, 1500); }
};

TEST_F(UiSizeClassTest, StartsAtClassOne)
{
    EXPECT_EQ(sizeClassBeforeMain, 1);
}

TEST_F(UiSizeClassTest, SmallerSideDecides)
{
    struct Case {
        float width, height;
        int sizeClass;
    };
    const Case cases[] = {
        {800, 600, 0},
        {1200, 900, 0},
        {1200, 5000, 0},    // 1200 itself is still the lower class
        {1201, 1201, 1},
        {1600, 1600, 1},
        {2000, 1600, 1},
        {1601, 1700, 2},
        {3840, 2160, 2},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        setUiSizeClass(c.width, c.height);
        EXPECT_EQ(uiSizeClass(), c.sizeClass) << c.width << " x " << c.height;
    }
}

TEST(UiThemeMetrics, GrowWithTheSizeClassAndClampOutOfRangeClasses)
{
    using Getter = float (*)(int);
    const Getter getters[] = {
        UiTheme::helpFontSize,      UiTheme::infoFontSize,          UiTheme::menuFontSize,
        UiTheme::menuItemWidth,     UiTheme::menuItemGap,           UiTheme::toolbarButtonSize,
        UiTheme::toolbarButtonGap,  UiTheme::toolbarMargin,         UiTheme::smallControlSize,
        UiTheme::sliderLength,      UiTheme::sliderThickness,       UiTheme::settingsSliderSpacing,
        UiTheme::toolbarGroupGap,
    };
    for (size_t i = 0; i < std::size(getters); ++i) {
        const Getter get = getters[i];
        EXPECT_GT(get(0), 0.0f) << "getter " << i;
        EXPECT_LE(get(0), get(1)) << "getter " << i;
        EXPECT_LE(get(1), get(2)) << "getter " << i;
        EXPECT_EQ(get(-1), get(0)) << "getter " << i;
        EXPECT_EQ(get(3), get(2)) << "getter " << i;
    }
    // The values the toolbar and menu layouts are built around.
    EXPECT_EQ(UiTheme::toolbarButtonSize(0), 40.0f);
    EXPECT_EQ(UiTheme::toolbarButtonSize(2), 58.0f);
    EXPECT_EQ(UiTheme::menuItemWidth(1), 150.0f);
    EXPECT_EQ(UiTheme::menuItemGap(2), 2.5f);
}

void expectColor(const UiColor& actual, const UiColor& expected, float tolerance, const char* what)
{
    EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
    EXPECT_NEAR(actual.a, expected.a, tolerance) << what;
}

TEST(UiThemeColor, PaletteWithOpacityAsAlpha)
{
    const UiTheme theme;
    expectColor(theme.color(Accent, Half), {0.996f, 0.11f, 0.408f, 0.5f}, 0, "accent half");
    expectColor(UiTheme::color(White, Opaque), {1, 1, 1, 1}, 0, "white opaque");
    expectColor(UiTheme::color(Grey, Strong), {0.84f, 0.84f, 0.84f, 0.67f}, 0, "grey strong");
    expectColor(UiTheme::color(Navy, Faint), {0.09f, 0.15f, 0.23f, 0.33f}, 0, "navy faint");
    expectColor(UiTheme::color(Black, Opaque), {0, 0, 0, 1}, 0, "black opaque");
    expectColor(UiTheme::color(9, 9), UiTheme::color(Navy, Faint), 0, "clamped ids");
}

TEST(UiThemeAnaglyph, TransformsThroughBothEyesAndGamma)
{
    struct Case {
        UiColor in, out;
        const char* what;
    };
    const Case cases[] = {
        // Left clamps to (1, 0, 0), right to (0, 1, 1).
        {{1, 1, 1, 0.25f}, {1, 1, 1, 0.25f}, "white"},
        {{0, 0, 0, 1}, {0, 0, 0, 1}, "black"},
        // Red only from the left eye (gamma 1.6), green and blue only from the
        // right (gammas 0.8 and 1.0).
        {{0.996f, 0.11f, 0.408f, 0.5f}, {0.7124372f, 0.3687043f, 0.4160814f, 0.5f}, "accent"},
        {{0.09f, 0.15f, 0.23f, 1}, {0.3139782f, 0.0855337f, 0.2586341f, 1}, "navy"},
        {{0.2f, 0.5f, 0.9f, 0.7f}, {0.6485858f, 0.3440703f, 1, 0.7f}, "blue clamps in the right eye"},
    };
    for (const Case& c : cases) {
        expectColor(UiTheme::anaglyphUiColor(c.in), c.out, 1e-5f, c.what);
    }
}

TEST(FitImageSize, FitsByTheLimitingSide)
{
    struct Case {
        Vec2f image, view;
        float zoom;
        Vec2f expected;
    };
    const Case cases[] = {
        {{4000, 1000}, {1000, 1000}, 1, {1000, 250}},
        {{4000, 1000}, {1000, 1000}, 0.9f, {900, 225}},  // margin 100
        {{100, 100}, {1920, 1080}, 1, {1080, 1080}},     // scaled up
        {{1000, 3000}, {1000, 1000}, 1, {333, 1000}},
        {{2000, 3000}, {1000, 1000}, 1, {667, 1000}},    // 666.67 rounds up
        {{1000, 1000}, {1000, 1000}, 1, {1000, 1000}},   // equal aspect: width limits
        {{0, 1000}, {1000, 1000}, 1, {0, 0}},
        {{1000, 0}, {1000, 1000}, 1, {0, 0}},
        {{1000, 1000}, {0, 0}, 1, {0, 0}},
    };
    for (const Case& c : cases) {
        const Vec2f size = fitImageSize(c.image, c.view, c.zoom);
        EXPECT_EQ(size.x, c.expected.x) << c.image.x << "x" << c.image.y << " zoom " << c.zoom;
        EXPECT_EQ(size.y, c.expected.y) << c.image.x << "x" << c.image.y << " zoom " << c.zoom;
    }
}

TEST(EaseToward, BlendsThenStepsThenSnaps)
{
    struct Case {
        double current, target, t, expected;
    };
    const Case cases[] = {
        {0, 1, 0.5, 0.5},
        {0.98, 1, 0.1, 0.985},    // c = 0.982, then one 0.003 step
        {0.998, 1, 0.1, 1},       // snaps
        {1, 0, 0.5, 0.5},
        {0.02, 0, 0.1, 0.015},    // the step goes downward too
        {0.7, 0.7, 0.5, 0.7},     // at the target already
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(easeToward(c.current, c.target, c.t), c.expected, 1e-12)
            << c.current << " -> " << c.target << " t " << c.t;
    }
    EXPECT_EQ(easeToward(0.998, 1, 0.1), 1.0);  // exactly, not nearly
}

// The first frame of a run or a frame after a stall gives steps above 1 (the
// rate times a long frame time): the value must land on the target, never
// overshoot it and swing further away every frame.
TEST(EaseToward, LongStepsLandOnTheTargetWithoutOvershooting)
{
    double value = 0.0;
    for (int frame = 0; frame < 8; ++frame) {
        value = easeToward(value, 1.0, 2.07);
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0);
    }
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(easeToward(0.4, 0.0, 5.0), 0.0);
    EXPECT_EQ(easeToward(0.4, 1.0, -1.0), 0.4) << "a negative step does not move the value away";
}

TEST(EaseToward, ReachesTheTargetExactly)
{
    for (const double target : {1.0, 0.0, -0.25}) {
        double value = target > 0.5 ? 0.0 : 1.0;
        int steps = 0;
        while (value != target && steps < 1000) {
            value = easeToward(value, target, 1.0 / 16);
            ++steps;
        }
        EXPECT_EQ(value, target);
        EXPECT_LT(steps, 1000);
        EXPECT_EQ(easeToward(value, target, 1.0 / 16), target);  // and stays there
    }
}

TEST(LayoutToPixels, AnchorsOffsetsAndFlipsY)
{
    ControlLayout layout;
    layout.anchorX = 0.5f;
    layout.anchorY = 1.0f;
    layout.offsetX = -30;
    layout.offsetY = -40;
    const Vec2f scale{2, 1.5f};

    // x = 0.5 x 1920 - 30 x 2; y = 1 x 1080 - 40 x 1.5, then from the bottom.
    const Vec2f plain = layoutToPixels(1920, 1080, layout, nullptr, scale);
    EXPECT_FLOAT_EQ(plain.x, 900);
    EXPECT_FLOAT_EQ(plain.y, 60);

    const Vec2f knob{10, -4};
    const Vec2f withKnob = layoutToPixels(1920, 1080, layout, &knob, scale);
    EXPECT_FLOAT_EQ(withKnob.x, 920);
    EXPECT_FLOAT_EQ(withKnob.y, 66);

    // A control anchored at the top-left corner sits at the window's full height.
    const Vec2f corner = layoutToPixels(800, 600, ControlLayout{}, nullptr, scale);
    EXPECT_FLOAT_EQ(corner.x, 0);
    EXPECT_FLOAT_EQ(corner.y, 600);
}

}  // namespace
