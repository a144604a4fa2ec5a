/*
 * Checks how a renderer's state, an output size and a lens calibration become the uniform block
 * that weaves views for a light field display. Small helpers build a known renderer and
 * calibration, the tests vary a few fields of them, and the returned block is compared with worked
 * values. The calibration goes in by mutable reference, because a quilt shown on a Looking Glass
 * writes its grid back into it; table tests therefore build a new one for each row, while others
 * reuse one on purpose to see what persists. The last test covers the variant that fills the
 * shared global block instead of returning one.
 */
#include "lenticular_calibrations.h"
#include "render/interlacer_params.h"
#include "render/renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace {

// A renderer showing `format` in the Light Field mode with 3D on.
Renderer lightField(int format)
{
    Renderer r{};
    r.outputMode = OutputLightField;
    r.stereoEnabled = true;
    r.stereoFormat = format;
    r.contentSize = {1280, 720};
    return r;
}

// Views and grid must agree, 11 * 6 = 66. The lens geometry stays that of the slanted calibration,
// which has two views, so tests can compare few and many views on the same optics.
NativeCalibration manyViewLookingGlass()
{
    NativeCalibration cal = slantedLookingGlass();
    cal.views = 66;
    cal.quiltColumns = 11;
    cal.quiltRows = 6;
    return cal;
}

// The calibration is not const because interlacerParams may rewrite it, and callers look at the
// changed object afterwards. The output is fixed at 3840 by 2160; tests that care about the size
// call interlacerParams directly.
InterlacerUniforms paramsFor(const Renderer& r, NativeCalibration& cal, bool depth = false)
{
    return interlacerParams(r, 3840, 2160, cal, depth);
}

TEST(InterlacerParams, LensGeometryFromTheCalibration)
{
    struct Case {
        const char* name;
        // A std::function lets named factories and the inline lambdas stand in one table.
        std::function<NativeCalibration()> calibration;
        float pitch, tilt, center, subpixelPhase;
        int cubeViMode;
    };
    // The subpixel step is a third of the final pitch: 0.5 / 3 = 0.1666667 and 0.1521589 / 3 =
    // 0.0507196. Slant shortens the pitch from 0.1537037 to 0.1521589, a factor of 0.98995, which
    // is the cosine of a lean of 1 in 7. The tilt is that same seventh of the pitch, with a
    // negative sign.
    const Case cases[] = {
        {"the built-in start calibration", [] { return NativeCalibration{}; }, 0.5f, 0.0f, 0.5f, 0.1666667f, 0},
        {"a slanted Looking Glass", slantedLookingGlass, 0.1521589f, -0.0217370f, 0.13f, 0.0507196f, 0},
        {"a slope of 0.0005 is no slant: the pitch is only divided by the density",
         [] {
             NativeCalibration c = slantedLookingGlass();
             // Slopes this close to zero count as upright, so the tilt is exactly 0 and the pitch
             // loses its cosine factor.
             c.slope = 0.0005f;
             return c;
         },
         0.1537037f, 0.0f, 0.13f, 0.0512346f, 0},
        {"a density below 1 leaves the pitch as it is",
         [] {
             NativeCalibration c;
             c.pitch = 2.0f;
             // The division by the density is skipped here, so 2.0 comes out unchanged and the
             // step is 2 / 3.
             c.dpi = 0.5f;
             return c;
         },
         2.0f, 0.0f, 0.5f, 0.6666667f, 0},
        {"the subpixel offset is added to the step",
         [] {
             NativeCalibration c;
             // The offset is added as it is, not scaled by the pitch: 0.1666667 + 0.25 =
             // 0.4166667.
             c.subpixel = 0.25f;
             return c;
         },
         0.5f, 0.0f, 0.5f, 0.4166667f, 0},
        {"a reversed subpixel order negates step and offset",
         [] {
             NativeCalibration c;
             c.subpixel = 0.25f;
             // The sign applies to the whole sum. Negating the step alone would give 0.0833333
             // instead of -0.4166667.
             c.flipSubpixel = 1;
             return c;
         },
         0.5f, 0.0f, 0.5f, -0.4166667f, 0},
        {"CubeVi optics are passed as they are", builtInCubeVi, 19.6186f, 0.10744f, 11.193443f, 0.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeCalibration cal = c.calibration();
        const InterlacerUniforms u = paramsFor(lightField(SideBySide), cal);
        EXPECT_NEAR(u.lensPitch, c.pitch, 1e-6);
        EXPECT_NEAR(u.lensTilt, c.tilt, 1e-6);
        EXPECT_NEAR(u.lensCenter, c.center, 1e-6);
        EXPECT_NEAR(u.subpixelPhase, c.subpixelPhase, 1e-6);
        EXPECT_EQ(u.cubeViMode, c.cubeViMode);
    }
}

TEST(InterlacerParams, WeavesOnlyALoadedCalibrationInLightFieldWithThreeDOn)
{
    struct Case {
        const char* name;
        bool loaded;
        int outputMode;
        bool stereo;
        int output2D;
    };
    // Each failing row breaks exactly one condition, so each is shown to force flat output by
    // itself.
    const Case cases[] = {
        {"all conditions", true, OutputLightField, true, 0},
        {"no usable calibration", false, OutputLightField, true, 1},
        {"another output mode", true, OutputSbsHalf, true, 1},
        {"3D off", true, OutputLightField, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeCalibration cal = slantedLookingGlass();
        cal.loaded = c.loaded ? 1 : 0;
        Renderer r = lightField(SideBySide);
        r.outputMode = c.outputMode;
        r.stereoEnabled = c.stereo;
        EXPECT_EQ(paramsFor(r, cal).output2D, c.output2D);
    }
}

TEST(InterlacerParams, ContentDecidesFlatColourDepthAndViewOrder)
{
    struct Case {
        const char* name;
        int format;
        std::function<NativeCalibration()> calibration;
        bool invert;
        int flatSource, colorDepthSource, invertViews;
    };
    // A pair flips the calibration's invert flag, 0 to 1 and 1 to 0. Colour plus depth on the
    // many-view Looking Glass ignores the flag and gives 0, while the other rows pass it on.
    // Untagged content depends on the view count: woven with 2 views, flat with 66.
    const Case cases[] = {
        {"a pair reverses the calibration's order", SideBySide, slantedLookingGlass, false, 0, 0, 1},
        {"a pair on an inverted calibration", TopBottomHalf, slantedLookingGlass, true, 0, 0, 0},
        {"colour plus depth on a 66-view Looking Glass runs forward", ColorDepth, manyViewLookingGlass, true, 0, 1,
         0},
        {"colour plus depth on a 2-view calibration keeps its order", ColorDepth, slantedLookingGlass, true, 0, 1, 1},
        {"colour plus depth on a CubeVi keeps its order", ColorDepth, builtInCubeVi, true, 0, 1, 1},
        {"a quilt keeps the order", Quilt, slantedLookingGlass, true, 0, 0, 1},
        {"a flat picture", Plain2D, slantedLookingGlass, true, 1, 0, 1},
        {"untagged content on 2 views is woven as views", Unspecified, slantedLookingGlass, false, 0, 0, 0},
        {"untagged content on 66 views is flat", Unspecified, manyViewLookingGlass, false, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeCalibration cal = c.calibration();
        // Set after the factory has run, so the row's value wins over whatever the factory chose.
        cal.invert = c.invert ? 1 : 0;
        const InterlacerUniforms u = paramsFor(lightField(c.format), cal);
        EXPECT_EQ(u.flatSource, c.flatSource);
        EXPECT_EQ(u.colorDepthSource, c.colorDepthSource);
        EXPECT_EQ(u.invertViews, c.invertViews);
        // The format is passed on unchanged, even where untagged content is treated as flat.
        EXPECT_EQ(u.sourceFormat, c.format);
    }
}

TEST(InterlacerParams, EveryStereoPairLayoutWeavesTwoViewsWhateverTheCalibration)
{
    for (int format : {Anaglyph, SideBySide, StereoPair, SideBySideHalf, FreeView, FreeViewLrl, TopBottom,
                       TopBottomHalf}) {
        // Looping by value gives a modifiable copy, which paramsFor needs; the elements of a
        // braced list are const.
        for (NativeCalibration cal : {manyViewLookingGlass(), builtInCubeVi()}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " CubeVi " << int(cal.isCubeVi));
            const InterlacerUniforms u = paramsFor(lightField(format), cal);
            EXPECT_EQ(u.viewCount, 2);
            // The grid is two columns by one row for top and bottom pairs too, so it numbers the
            // views and does not mirror how the source picture is arranged.
            EXPECT_FLOAT_EQ(u.quiltGrid[0], 2.0f);
            EXPECT_FLOAT_EQ(u.quiltGrid[1], 1.0f);
            EXPECT_FLOAT_EQ(u.quiltScale[0], 0.5f);
            EXPECT_FLOAT_EQ(u.quiltScale[1], 1.0f);
            EXPECT_EQ(u.quiltColumnCount, 2);
            EXPECT_EQ(u.quiltRowCount, 1);
            EXPECT_EQ(u.flatSource, 0);
            EXPECT_EQ(u.invertViews, 1);
        }
    }
}

TEST(InterlacerParams, NonPairContentTakesTheCalibrationsGrid)
{
    NativeCalibration cal = manyViewLookingGlass();
    const InterlacerUniforms u = paramsFor(lightField(ColorDepth), cal);
    EXPECT_EQ(u.viewCount, 66);
    EXPECT_FLOAT_EQ(u.quiltGrid[0], 11.0f);
    EXPECT_FLOAT_EQ(u.quiltGrid[1], 6.0f);
    // The scale is the reciprocal of the grid, the share of the quilt that one tile covers in each
    // direction.
    EXPECT_FLOAT_EQ(u.quiltScale[0], 1.0f / 11.0f);
    EXPECT_FLOAT_EQ(u.quiltScale[1], 1.0f / 6.0f);
    EXPECT_EQ(u.quiltColumnCount, 11);
    EXPECT_EQ(u.quiltRowCount, 6);
    // Fewer views than tiles: the views decide.
    cal.views = 45;
    EXPECT_EQ(paramsFor(lightField(ColorDepth), cal).viewCount, 45);
}

TEST(InterlacerParams, QuiltOnLookingGlassRewritesItsCalibrationUntilReloaded)
{
    NativeCalibration cal = manyViewLookingGlass();
    Renderer quilt = lightField(Quilt);
    quilt.quilt = {8, 6, 0.75f};
    // This call changes cal as well as returning the block. The view count is the product of the
    // quilt's sides, 8 * 6 = 48, and replaces the 66.
    const InterlacerUniforms u = paramsFor(quilt, cal);
    EXPECT_EQ(u.viewCount, 48);
    EXPECT_FLOAT_EQ(u.quiltGrid[0], 8.0f);
    EXPECT_FLOAT_EQ(u.quiltGrid[1], 6.0f);
    EXPECT_EQ(u.quiltColumnCount, 8);
    EXPECT_EQ(u.quiltRowCount, 6);
    EXPECT_EQ(cal.views, 48);
    EXPECT_FLOAT_EQ(cal.quiltColumns, 8.0f);
    EXPECT_FLOAT_EQ(cal.quiltRows, 6.0f);
    // The next picture, a flat one, still sees the quilt's grid.
    const InterlacerUniforms next = paramsFor(lightField(Plain2D), cal);
    EXPECT_EQ(next.viewCount, 48);
    EXPECT_EQ(next.quiltColumnCount, 8);
}

TEST(InterlacerParams, QuiltNameWithoutGridLeavesTheCalibration)
{
    NativeCalibration cal = manyViewLookingGlass();
    Renderer quilt = lightField(Quilt);
    // A grid of zeros means that none is known. Taking it over would leave the calibration with 0
    // * 0 = 0 views.
    quilt.quilt = {0, 0, 0};
    EXPECT_EQ(paramsFor(quilt, cal).viewCount, 66);
    EXPECT_EQ(cal.views, 66);
}

TEST(InterlacerParams, AbsurdQuiltGridLeavesTheCalibration)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        QuiltLayout quilt;
    };
    // Several rows defeat a check of the product alone: -8 * -6 is a plausible 48, and 65536 *
    // 65536 is 2^32, which wraps to 0 in 32 bits. Infinity and NaN must be refused before any
    // conversion to int, which is undefined for them. A NaN aspect discards the grid even though
    // its sides are fine.
    const Case cases[] = {
        {"huge sides", {100000, 100000, 1}},
        {"a view count past the int range", {65536, 65536, 1}},
        {"negative sides", {-8, -6, 0.75f}},
        {"infinite columns", {inf, 6, 0.75f}},
        {"NaN rows", {8, nan, 0.75f}},
        {"NaN aspect", {8, 6, nan}},
        {"one view", {1, 1, 1}},
        // What the names with absurd tags give.
        {"scene_qs100000x100000a1.png", quiltLayoutFromName("scene_qs100000x100000a1.png")},
        {"scene(qs0x6a1).png", quiltLayoutFromName("scene(qs0x6a1).png")},
        {"scene qs8x6a0.png", quiltLayoutFromName("scene qs8x6a0.png")},
        {"scene_qs128x64a1.png", quiltLayoutFromName("scene_qs128x64a1.png")},
    };
    for (const Case& c : cases) {
        // A fresh calibration per row, since a grid wrongly accepted in one row would otherwise
        // spill into the next.
        NativeCalibration cal = manyViewLookingGlass();
        Renderer quilt = lightField(Quilt);
        quilt.quilt = c.quilt;
        const InterlacerUniforms u = paramsFor(quilt, cal);
        EXPECT_EQ(cal.views, 66) << c.what;
        EXPECT_FLOAT_EQ(cal.quiltColumns, 11.0f) << c.what;
        EXPECT_FLOAT_EQ(cal.quiltRows, 6.0f) << c.what;
        EXPECT_EQ(u.viewCount, 66) << c.what;
        EXPECT_EQ(u.quiltColumnCount, 11) << c.what;
        EXPECT_EQ(u.quiltRowCount, 6) << c.what;

        // A CubeVi panel keeps its views; a grid out of range is not taken
        // (one view is a grid it can show).
        NativeCalibration cubeVi = builtInCubeVi();
        const InterlacerUniforms v = paramsFor(quilt, cubeVi);
        // The 1 by 1 grid is the one row where the two devices differ: the Looking Glass refuses
        // it, the CubeVi takes it for the uniforms. In the other rows the CubeVi falls back to its
        // own 8 by 5.
        const bool oneView = c.quilt.columns == 1 && c.quilt.rows == 1;
        EXPECT_EQ(cubeVi.views, 40) << c.what;
        EXPECT_EQ(v.viewCount, 40) << c.what;
        EXPECT_EQ(v.quiltColumnCount, oneView ? 1 : 8) << c.what;
        EXPECT_EQ(v.quiltRowCount, oneView ? 1 : 5) << c.what;
    }
}

TEST(InterlacerParams, QuiltOnCubeViUsesTheQuiltGridWithThePanelsViews)
{
    NativeCalibration cal = builtInCubeVi();
    Renderer quilt = lightField(Quilt);
    quilt.quilt = {8, 6, 0.75f};
    // Unlike on a Looking Glass, the quilt's grid reaches only the returned block. The calibration
    // keeps its 8 by 5, so a later picture does not inherit the quilt, and the view count stays at
    // 40 although the quilt has 48 tiles.
    const InterlacerUniforms u = paramsFor(quilt, cal);
    EXPECT_FLOAT_EQ(u.quiltGrid[0], 8.0f);
    EXPECT_FLOAT_EQ(u.quiltGrid[1], 6.0f);
    EXPECT_FLOAT_EQ(u.quiltScale[0], 1.0f / 8.0f);
    EXPECT_FLOAT_EQ(u.quiltScale[1], 1.0f / 6.0f);
    EXPECT_EQ(u.quiltColumnCount, 8);
    EXPECT_EQ(u.quiltRowCount, 6);
    EXPECT_EQ(u.viewCount, 40);
    EXPECT_EQ(u.cubeViMode, 1);
    EXPECT_EQ(cal.views, 40);
    EXPECT_FLOAT_EQ(cal.quiltColumns, 8.0f);
    EXPECT_FLOAT_EQ(cal.quiltRows, 5.0f);
}

TEST(InterlacerParams, CarriesTheRenderersSettingsAndTheOutputSize)
{
    Renderer r = lightField(ColorDepth);
    r.contentSize = {1000, 800};
    r.swapEyes = 1;
    // These settings are doubles narrowed to float in the block, so they are compared with float
    // literals.
    r.stereoStrength = 0.7;
    r.depthRange = 0.3;
    r.parallaxOffset = 0.01;
    NativeCalibration cal = slantedLookingGlass();
    cal.flipX = 1;
    // A portrait size, so that swapped width and height would be noticed.
    InterlacerUniforms u = interlacerParams(r, 1440, 2560, cal, true);
    EXPECT_FLOAT_EQ(u.targetSize[0], 1440.0f);
    EXPECT_FLOAT_EQ(u.targetSize[1], 2560.0f);
    EXPECT_FLOAT_EQ(u.contentSize[0], 1000.0f);
    EXPECT_FLOAT_EQ(u.contentSize[1], 800.0f);
    EXPECT_EQ(u.swapEyes, 1);
    EXPECT_FLOAT_EQ(u.strength, 0.7f);
    EXPECT_FLOAT_EQ(u.depthRange, 0.3f);
    EXPECT_FLOAT_EQ(u.parallaxOffset, 0.01f);
    EXPECT_EQ(u.hasDepthTexture, 1);
    EXPECT_EQ(u.flipX, 1);
    EXPECT_EQ(u.flipY, 0);
    EXPECT_EQ(u.reserved, 0);
    const uint8_t zero[sizeof u.padding] = {};
    // Compares every padding byte, so the whole block has defined contents and no leftover memory.
    EXPECT_EQ(std::memcmp(u.padding, zero, sizeof zero), 0);
    cal.flipX = 0;
    // The two flips are set one at a time, which would reveal a block that mixes them up.
    cal.flipY = 1;
    u = interlacerParams(r, 1440, 2560, cal, false);
    EXPECT_EQ(u.hasDepthTexture, 0);
    EXPECT_EQ(u.flipX, 0);
    EXPECT_EQ(u.flipY, 1);
}

TEST(InterlacerParams, ComputeFillsTheSharedBlock)
{
    // Clears the global first, so values left by an earlier call cannot make the checks pass.
    interlacerUniforms = InterlacerUniforms{};
    NativeCalibration cal = slantedLookingGlass();
    computeInterlacerParams(lightField(SideBySide), 640, 360, cal);
    // The same pitch as for the 3840 by 2160 output above: the lens geometry does not depend on
    // the target size.
    EXPECT_NEAR(interlacerUniforms.lensPitch, 0.1521589f, 1e-6);
    EXPECT_FLOAT_EQ(interlacerUniforms.targetSize[0], 640.0f);
    // This variant takes no depth argument and reads the global texture instead, so the
    // expectation follows whatever that global holds when the test runs.
    EXPECT_EQ(interlacerUniforms.hasDepthTexture, videoDepthTexture ? 1 : 0);
}

}  // namespace
