/*
 * Checks that environment variables change exactly the calibration fields they stand for. Each
 * table row pairs an environment with a function that makes the expected change; one copy of the
 * start record goes through that function, another through applyCalibrationOverrides, and the
 * whole records are compared, so an unwanted side effect shows as well. The second test starts
 * from a default record to see flags turn on and a refused value being logged. Variables come from
 * a map, so those of the real process play no part.
 */
#include "render/calibration_overrides.h"

#include "tests/render/calibration_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace calibration_test;

// A row whose `change` does nothing says that the record must come through untouched, either
// because no variable is set or because the value is refused.
struct OverrideCase {
    const char* name;
    Environment environment;
    std::function<void(NativeCalibration&)> change;  // expected effect on the start record
};

// A start record unlike the defaults, so that every change shows.
NativeCalibration startRecord()
{
    NativeCalibration c;
    c.source = "Panel";
    c.views = 66;
    c.quiltColumns = 11.0f;
    c.quiltRows = 6.0f;
    // The flags start at 1 so that the row with unrecognised texts can see them drop to 0. The
    // other direction, from 0 to 1, is left to the second test.
    c.flipX = c.flipY = c.flipSubpixel = c.invert = 1;
    c.loaded = 1;
    c.builtIn = 0;
    return c;
}

TEST(CalibrationOverrides, EachVariableSetsItsField)
{
    // Integers are read from their leading digits: " 1280px" gives 1280 and "tall" gives 0. A
    // number that does not fit is refused instead and the old value kept: 2147483648 is one above
    // the largest int32, -2147483649 one below the smallest. Floats behave alike, and 1e39 exceeds
    // the float range, so it is refused together with the infinities and NaN.
    const OverrideCase cases[] = {
        {"none set", {}, [](NativeCalibration&) {}},
        {"width and height", {{"STELVANO_NATIVE_WIDTH", "1920"}, {"STELVANO_NATIVE_HEIGHT", "1080"}},
         [](NativeCalibration& c) {
             c.screenWidth = 1920;
             c.screenHeight = 1080;
         }},
        {"leading digits", {{"STELVANO_NATIVE_WIDTH", " 1280px"}}, [](NativeCalibration& c) { c.screenWidth = 1280; }},
        {"no digits gives 0", {{"STELVANO_NATIVE_HEIGHT", "tall"}}, [](NativeCalibration& c) { c.screenHeight = 0; }},
        {"largest int32", {{"STELVANO_NATIVE_WIDTH", "2147483647"}},
         [](NativeCalibration& c) { c.screenWidth = 2147483647; }},
        {"beyond int32 refused", {{"STELVANO_NATIVE_WIDTH", "2147483648"}, {"STELVANO_NATIVE_HEIGHT", "-2147483649"}},
         [](NativeCalibration&) {}},
        {"beyond long refused", {{"STELVANO_NATIVE_VIEWS", "99999999999999999999999"}}, [](NativeCalibration&) {}},
        {"floats", {{"STELVANO_NATIVE_PITCH", "47.5"}, {"STELVANO_NATIVE_CENTER", "-0.25"},
                    {"STELVANO_NATIVE_SUBPIXEL", "0.125"}, {"STELVANO_NATIVE_DPI", "1e2"}},
         [](NativeCalibration& c) {
             c.pitch = 47.5f;
             c.center = -0.25f;
             c.subpixel = 0.125f;
             c.dpi = 100.0f;
         }},
        {"no number gives 0", {{"STELVANO_NATIVE_PITCH", "wide"}}, [](NativeCalibration& c) { c.pitch = 0.0f; }},
        {"non-finite floats refused", {{"STELVANO_NATIVE_PITCH", "inf"}, {"STELVANO_NATIVE_CENTER", "nan"},
                                       {"STELVANO_NATIVE_DPI", "1e39"}, {"STELVANO_NATIVE_SUBPIXEL", "-INFINITY"}},
         [](NativeCalibration&) {}},
        {"tilt alone", {{"STELVANO_NATIVE_TILT", "-3.5"}}, [](NativeCalibration& c) { c.slope = -3.5f; }},
        {"slope wins over tilt", {{"STELVANO_NATIVE_TILT", "-3.5"}, {"STELVANO_NATIVE_SLOPE", "4.25"}},
         [](NativeCalibration& c) { c.slope = 4.25f; }},
        {"2 views reset the quilt", {{"STELVANO_NATIVE_VIEWS", "2"}}, [](NativeCalibration& c) {
             // A count of 2 also replaces the 11 x 6 grid with 2 x 1, one cell per view. Another
             // count, such as 45, leaves the grid alone.
             c.views = 2;
             c.quiltColumns = 2.0f;
             c.quiltRows = 1.0f;
         }},
        {"other view counts keep the quilt", {{"STELVANO_NATIVE_VIEWS", "45"}},
         [](NativeCalibration& c) { c.views = 45; }},
        {"any other text is false",
         {{"STELVANO_NATIVE_FLIP_X", "TRUE"}, {"STELVANO_NATIVE_FLIP_Y", "yes"},
          {"STELVANO_NATIVE_FLIP_SUBPIXEL", ""}, {"STELVANO_NATIVE_INVERT", "1 "}},
         [](NativeCalibration& c) { c.flipX = c.flipY = c.flipSubpixel = c.invert = 0; }},
    };
    for (const OverrideCase& test : cases) {
        // The field comparisons know only field names; this adds the name of the row to their
        // messages.
        SCOPED_TRACE(test.name);
        NativeCalibration expected = startRecord();
        test.change(expected);
        NativeCalibration actual = startRecord();
        applyCalibrationOverrides(actual, lookupIn(test.environment));
        expectSameCalibration(actual, expected);
    }
}

TEST(CalibrationOverrides, BooleansTurnFlagsOnAndRefusalsAreLogged)
{
    NativeCalibration c;  // flags 0, loaded 0, builtIn 1
    const Environment environment = {{"STELVANO_NATIVE_FLIP_Y", "true"},
                                     {"STELVANO_NATIVE_INVERT", "1"},
                                     {"STELVANO_NATIVE_WIDTH", "5000000000"}};
    // Must exist before the overrides are applied, since it sees only messages written during its
    // lifetime.
    SdlLogCapture log;
    applyCalibrationOverrides(c, lookupIn(environment));
    EXPECT_EQ(c.flipY, 1);
    EXPECT_EQ(c.invert, 1);
    EXPECT_EQ(c.flipX, 0);
    // 5000000000 is beyond int32, so the default width stays.
    EXPECT_EQ(c.screenWidth, 3840);
    // Overrides alone neither mark a record as loaded nor take away its built-in mark.
    EXPECT_EQ(c.loaded, 0);
    EXPECT_EQ(c.builtIn, 1);
    EXPECT_TRUE(log.has("STELVANO_NATIVE_WIDTH=5000000000"));
}

}  // namespace
