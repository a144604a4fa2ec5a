/*
 * Checks how calibration JSON becomes a NativeCalibration, by feeding texts to
 * parseLookingGlassCalibration and comparing the whole record that comes out. The expected record
 * is built separately: baseResult() mirrors what document() says, and each accepted case changes
 * only the fields its text should affect. Refused texts are read into a record with marked values,
 * which must come back unchanged, and the captured log tells malformed JSON from an object that
 * lacks a usable value. The last test exercises readJsonNumber directly on a rapidjson document.
 */
#include "render/looking_glass_calibration.h"

#include "tests/render/calibration_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace calibration_test;

// A complete document: the six required members plus `extra` members.
std::string document(const std::string& extra = "", const std::string& screen = R"("screenW": 2560, "screenH": 1600)")
{
    // The screen members are a parameter of their own because the first of duplicate members wins:
    // a second "screenW" passed through `extra` would be ignored. What `extra` holds always comes
    // after the required members.
    std::string text = R"({"pitch": 50.5, "slope": -5.25, "center": 0.25, "DPI": 324, )" + screen;
    if (!extra.empty()) text += ", " + extra;
    return text + "}";
}

// The record the base document gives, read into the start values.
NativeCalibration baseResult()
{
    // Fields not set here keep the start values of the type, so they also state that the base
    // document leaves them alone. The fractions 50.5, -5.25 and 0.25 are exact in binary, so going
    // from JSON's double to float loses nothing.
    NativeCalibration c;
    c.pitch = 50.5f;
    c.slope = -5.25f;
    c.center = 0.25f;
    c.dpi = 324.0f;
    c.screenWidth = 2560;
    c.screenHeight = 1600;
    c.loaded = 1;
    return c;
}

// One text that must parse, with its expected result given as a difference from baseResult() so
// that a case names only what it is about.
struct AcceptedCase {
    const char* name;
    std::string text;
    std::function<void(NativeCalibration&)> change;  // applied to baseResult()
};

// Covers the alternative member names and which of them wins, the rounding, the flags and the view
// counts chosen by screen and serial.
TEST(LookingGlassCalibration, AcceptedDocumentsGiveTheirValuesAndNothingElse)
{
    auto none = [](NativeCalibration&) {};
    // The view count and the quilt grid belong together: 11 columns x 6 rows = 66 views. A case
    // that expects 66 must expect all three fields.
    auto sixtySixViews = [](NativeCalibration& c) {
        c.views = 66;
        c.quiltColumns = 11.0f;
        c.quiltRows = 6.0f;
    };
    // Cases expecting `none` beside extra members show that the losing value is dropped: in "slope
    // before tilt" the 9 must not appear. Rounding is to the nearest whole, halves away from zero:
    // 2559.5 gives 2560, 1600.4 gives 1600 and 44.5 views give 45. Flags count as set for nonzero
    // numbers, so 2 and -1 both become 1, while booleans are not numbers and fall through to the
    // next name or the start value.
    const AcceptedCase cases[] = {
        {"base", document(), none},
        {"whitespace around", " \n\t" + document() + " \r\n ", none},
        {"byte-order mark", "\xEF\xBB\xBF" + document(), none},
        {"wrapped values", R"({"pitch": {"value": 50.5}, "slope": {"value": -5.25, "unit": "x"}, "center": 0.25,)"
                           R"( "DPI": {"value": 324}, "screenW": 2560, "screenH": {"value": 1600}})",
         none},
        {"tilt, dpi, screenWidth/screenHeight",
         R"({"pitch": 50.5, "tilt": -5.25, "center": 0.25, "dpi": 324, "screenWidth": 2560, "screenHeight": 1600})", none},
        {"width/height", R"({"pitch": 50.5, "slope": -5.25, "center": 0.25, "DPI": 324, "width": 2560, "height": 1600})",
         none},
        {"slope before tilt", document(R"("tilt": 9)"), none},
        {"DPI before dpi, screenW before width", document(R"("dpi": 1, "width": 7, "screenHeight": 9)"), none},
        {"boolean slope falls back to tilt",
         R"({"pitch": 50.5, "slope": true, "tilt": -5.25, "center": 0.25, "DPI": 324, "screenW": 2560, "screenH": 1600})",
         none},
        {"first of duplicate members", R"({"pitch": 50.5, "pitch": 99, "slope": -5.25, "center": 0.25, "DPI": 324,)"
                                       R"( "screenW": 2560, "screenH": 1600})",
         none},
        {"unknown members ignored", document(R"("serial": "LKG-2K", "configVersion": "3.0", "extra": [1, {"a": null}])"),
         none},
        {"screen rounded half away from zero", document("", R"("screenW": 2559.5, "screenH": 1600.4)"), none},
        {"subpixel", document(R"("subpixel": 0.125)"), [](NativeCalibration& c) { c.subpixel = 0.125f; }},
        {"subpixelOffset", document(R"("subpixelOffset": 0.5)"), [](NativeCalibration& c) { c.subpixel = 0.5f; }},
        {"subpixel before subpixelOffset", document(R"("subpixel": 0.125, "subpixelOffset": 0.5)"),
         [](NativeCalibration& c) { c.subpixel = 0.125f; }},
        {"viewCone", document(R"("viewCone": 35.5)"), [](NativeCalibration& c) { c.viewCone = 35.5f; }},
        {"invView 1 is not inverted", document(R"("invView": 1)"), none},
        {"invView 0 is inverted", document(R"("invView": 0)"), [](NativeCalibration& c) { c.invert = 1; }},
        {"invertView 1", document(R"("invertView": 1)"), [](NativeCalibration& c) { c.invert = 1; }},
        {"invertView wins over invView", document(R"("invView": 0, "invertView": 0)"), none},
        {"boolean invertView is ignored", document(R"("invView": 0, "invertView": false)"),
         [](NativeCalibration& c) { c.invert = 1; }},
        {"boolean invertView true is ignored", document(R"("invertView": true)"), none},
        {"flip flags", document(R"("flipImageX": 1, "flipImageY": 2, "flipSubp": -1)"),
         [](NativeCalibration& c) { c.flipX = c.flipY = c.flipSubpixel = 1; }},
        {"later flip names win", document(R"("flipImageX": 1, "flipX": 0, "flipImageY": 0, "flipY": 1, "flipSubpixel": 1)"),
         [](NativeCalibration& c) { c.flipY = c.flipSubpixel = 1; }},
        {"viewCount rounded", document(R"("viewCount": 44.5)"), [](NativeCalibration& c) { c.views = 45; }},
        {"viewCount before views", document(R"("viewCount": 48, "views": 12)"), [](NativeCalibration& c) { c.views = 48; }},
        {"views", document(R"("views": 12)"), [](NativeCalibration& c) { c.views = 12; }},
        {"view count beyond int32 counts as absent", document(R"("viewCount": 3e9)"), none},
        {"view count beyond float counts as absent", document(R"("viewCount": 1e39)"), none},
        {"Go screen with 2 views gets 66", document("", R"("screenW": 1440, "screenH": 2560)"),
         [&](NativeCalibration& c) {
             // The document gives no view count, so the start value of 2 is still there, and this
             // portrait screen size turns it into 66 without any serial.
             c.screenWidth = 1440;
             c.screenHeight = 2560;
             sixtySixViews(c);
         }},
        {"Go screen keeps another view count", document(R"("viewCount": 45)", R"("screenW": 1440, "screenH": 2560)"),
         [](NativeCalibration& c) {
             // 45 is not 2, so the count from the document stands and the quilt fields keep their
             // start values.
             c.screenWidth = 1440;
             c.screenHeight = 2560;
             c.views = 45;
         }},
        {"LKG-J serial at 3840x2160", document(R"("serial": "LKG-J01234")", R"("screenW": 3840, "screenH": 2160)"),
         [&](NativeCalibration& c) {
             // Here the screen size alone does not decide: the serial must also begin with LKG-J.
             c.screenWidth = 3840;
             c.screenHeight = 2160;
             sixtySixViews(c);
         }},
        {"LKG-2 serial at 3840x2160", document(R"("serial": "LKG-2K01234")", R"("screenW": 3840, "screenH": 2160)"),
         [](NativeCalibration& c) {
             // Same screen as the case before but another serial prefix, so views and quilt stay
             // at their start values.
             c.screenWidth = 3840;
             c.screenHeight = 2160;
         }},
        {"numeric serial", document(R"("serial": 12345)", R"("screenW": 3840, "screenH": 2160)"),
         [](NativeCalibration& c) {
             // A serial that is not a string matches no prefix, yet it does not make the document
             // fail.
             c.screenWidth = 3840;
             c.screenHeight = 2160;
         }},
        {"serial shorter than LKG-J", document(R"("serial": "LKG-")", R"("screenW": 3840, "screenH": 2160)"),
         [](NativeCalibration& c) {
             // The serial ends before the fifth character of the prefix, so it must count as no
             // match.
             c.screenWidth = 3840;
             c.screenHeight = 2160;
         }},
        {"LKG-J serial on another screen", document(R"("serial": "LKG-J01234")"), none},
    };
    for (const AcceptedCase& test : cases) {
        SCOPED_TRACE(test.name);
        NativeCalibration expected = baseResult();
        test.change(expected);
        // A fresh record for each case, so nothing read by an earlier text can satisfy a later
        // one.
        NativeCalibration actual;
        // A failed ASSERT leaves the whole test, so the cases after the first refused text do not
        // run; SCOPED_TRACE names the one that stopped it.
        ASSERT_TRUE(parseLookingGlassCalibration(test.text, "test.json", actual));
        expectSameCalibration(actual, expected);
    }
}

// A document read into a record that is not at its start values: only the
// members present change, and an explicit 2 views resets a quilt to 2 x 1.
TEST(LookingGlassCalibration, ReadsOverTheGivenRecord)
{
    // The seeded fields are ones the base document does not mention, so each of them must survive
    // the parse.
    NativeCalibration start;
    start.source = "Display";
    start.isLookingGlassGo = 1;
    start.views = 66;
    start.quiltColumns = 11.0f;
    start.quiltRows = 6.0f;
    start.viewCone = 54.0f;

    // Both halves work on copies of `start`, so the second parse does not see the result of the
    // first.
    NativeCalibration kept = start;
    ASSERT_TRUE(parseLookingGlassCalibration(document(), "kept.json", kept));
    NativeCalibration expected = baseResult();
    // The source stays "Display" although the parser is given "kept.json": that argument names the
    // document in the log and is not stored in the record.
    expected.source = "Display";
    expected.isLookingGlassGo = 1;
    expected.views = 66;
    expected.quiltColumns = 11.0f;
    expected.quiltRows = 6.0f;
    expected.viewCone = 54.0f;
    expectSameCalibration(kept, expected);

    NativeCalibration reset = start;
    // 2.4 rounds to 2. The count is then explicitly 2, unlike above where the member was absent
    // and 66 stayed.
    ASSERT_TRUE(parseLookingGlassCalibration(document(R"("views": 2.4)"), "reset.json", reset));
    // Only the count and the grid change from the expectation above. The Go flag is still 1, but
    // the screen is 2560 x 1600, so the flag alone does not bring 66 back.
    expected.views = 2;
    expected.quiltColumns = 2.0f;
    expected.quiltRows = 1.0f;
    expectSameCalibration(reset, expected);
}

// One text that must be refused. The parser returns false for both kinds, so the log line is what
// tells them apart.
struct RefusedCase {
    const char* name;
    std::string text;
    bool incomplete;  // valid JSON object missing a required value: logged
};

// Refusal must be all or nothing: values that were read before the missing one may not reach the
// record.
TEST(LookingGlassCalibration, RefusedDocumentsLeaveTheRecordAlone)
{
    // The first group fails before any member is looked at, either as JSON or because the root is
    // no object. The NUL case needs std::string(1, '\0'), since a plain literal would end at the
    // NUL and add nothing. The truncated text is cut after 30 characters, right behind -5.25, so
    // the object never closes. In the second group a value that is present but unusable counts as
    // missing: 1e39 exceeds the float maximum of about 3.4e38, and 2147483648 is one more than
    // int32 holds.
    const RefusedCase cases[] = {
        {"empty", "", false},
        {"byte-order mark only", "\xEF\xBB\xBF", false},
        {"trailing garbage", document() + " x", false},
        {"second root value", document() + " {}", false},
        {"NUL then garbage", document() + std::string(1, '\0') + "garbage", false},
        {"comment", "// calibration\n" + document(), false},
        {"NaN", document(R"("viewCone": NaN)"), false},
        {"Infinity", document(R"("viewCone": Infinity)"), false},
        {"number beyond double", document(R"("viewCone": 1e400)"), false},
        {"invalid UTF-8", document("\"serial\": \"LKG-\xC3\""), false},
        {"root array", "[" + document() + "]", false},
        {"root number", "42", false},
        {"truncated", document().substr(0, 30), false},
        {"pitch missing", R"({"slope": -5.25, "center": 0.25, "DPI": 324, "screenW": 2560, "screenH": 1600})", true},
        {"pitch 0", R"({"pitch": 0, "slope": -5.25, "center": 0.25, "DPI": 324, "screenW": 2560, "screenH": 1600})",
         true},
        {"pitch negative", R"({"pitch": -1, "slope": -5.25, "center": 0.25, "DPI": 324, "screenW": 2560, "screenH": 1600})",
         true},
        {"pitch as a string",
         R"({"pitch": "50.5", "slope": -5.25, "center": 0.25, "DPI": 324, "screenW": 2560, "screenH": 1600})", true},
        {"pitch as a boolean",
         R"({"pitch": true, "slope": -5.25, "center": 0.25, "DPI": 324, "screenW": 2560, "screenH": 1600})", true},
        {"pitch wrapped without a number",
         R"({"pitch": {"value": "1"}, "slope": -5.25, "center": 0.25, "DPI": 324, "screenW": 2560, "screenH": 1600})",
         true},
        {"pitch beyond float range",
         R"({"pitch": 1e39, "slope": -5.25, "center": 0.25, "DPI": 324, "screenW": 2560, "screenH": 1600})", true},
        {"slope too flat", R"({"pitch": 50.5, "slope": 0.0005, "center": 0.25, "DPI": 324, "screenW": 2560, "screenH": 1600})",
         true},
        {"slope and tilt missing", R"({"pitch": 50.5, "center": 0.25, "DPI": 324, "screenW": 2560, "screenH": 1600})",
         true},
        {"center missing", R"({"pitch": 50.5, "slope": -5.25, "DPI": 324, "screenW": 2560, "screenH": 1600})", true},
        {"DPI 0", R"({"pitch": 50.5, "slope": -5.25, "center": 0.25, "DPI": 0, "screenW": 2560, "screenH": 1600})", true},
        {"screen width negative",
         R"({"pitch": 50.5, "slope": -5.25, "center": 0.25, "DPI": 324, "screenW": -2560, "screenH": 1600})", true},
        {"screen height missing", R"({"pitch": 50.5, "slope": -5.25, "center": 0.25, "DPI": 324, "screenW": 2560})", true},
        {"screen width beyond int32",
         R"({"pitch": 50.5, "slope": -5.25, "center": 0.25, "DPI": 324, "screenW": 1e30, "screenH": 1600})", true},
        {"screen height beyond int32",
         R"({"pitch": 50.5, "slope": -5.25, "center": 0.25, "DPI": 324, "screenW": 2560, "screenH": 2147483648})", true},
        {"names are case-sensitive",
         R"({"Pitch": 50.5, "slope": -5.25, "center": 0.25, "DPI": 324, "screenW": 2560, "screenH": 1600})", true},
    };
    for (const RefusedCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Created inside the loop so that the lines of one case cannot answer for the next.
        SdlLogCapture log;
        NativeCalibration start;
        start.source = "Display";
        // Most incomplete texts carry a good pitch of 50.5. If the parser wrote values as it went,
        // this 1 would be overwritten and the comparison below would fail.
        start.pitch = 1.0f;
        NativeCalibration actual = start;
        EXPECT_FALSE(parseLookingGlassCalibration(test.text, "bad.json", actual));
        expectSameCalibration(actual, start);
        // Compared with the flag rather than just expected, so malformed text must also not be
        // reported as incomplete.
        EXPECT_EQ(log.has("Incomplete Looking Glass calibration in bad.json"), test.incomplete);
        EXPECT_FALSE(log.has("Loaded Looking Glass calibration"));
    }
}

// Pins the exact wording and number formats of the log line, so a change to either has to be made
// here too.
TEST(LookingGlassCalibration, LogsTheValuesItRead)
{
    SdlLogCapture log;
    NativeCalibration c;
    ASSERT_TRUE(parseLookingGlassCalibration(document(R"("invView": 0, "flipY": 1)"), "/x/visual.json", c));
    // An ASSERT because the next check indexes the first line, which would be out of range in an
    // empty log.
    ASSERT_EQ(log.lines.size(), 1u);
    // viewCone=40.000 is the start value, as the document gives none, and invert=1 comes from
    // invView 0.
    EXPECT_EQ(log.lines[0],
              "Loaded Looking Glass calibration from /x/visual.json: pitch=50.500000 slope=-5.250000 center=0.250000 "
              "DPI=324.000 screen=2560x1600 viewCone=40.000 invert=1 flipX=0 flipY=1 flipSubp=0");
}

TEST(LookingGlassCalibration, GoFallbackDocumentGivesTheGoPanel)
{
    NativeCalibration c;
    ASSERT_TRUE(parseLookingGlassCalibration(lookingGlassGoFallbackDocument, "built-in LKG Go fallback", c));
    // Parsed into a fresh record: not marked as a Go, and no file was read.
    NativeCalibration expected = goFallback("");
    // Parsing the Go's own document does not set this flag, so it is cleared in the fixture's
    // record before comparing.
    expected.isLookingGlassGo = 0;
    expectSameCalibration(c, expected);
}

// Refusals must also leave the output untouched, which lets a caller keep the value it already
// had.
TEST(LookingGlassCalibration, ReadJsonNumberTakesNumbersAndWrappedNumbersOnly)
{
    rapidjson::Document d;
    d.Parse(R"({"int": 3, "neg": -2.5, "big": 1e39, "huge": -3.5e38, "max": 3.4028234e38, "u64": 18446744073709551615,)"
            R"( "wrapped": {"value": 7.5}, "wrappedBool": {"value": true}, "wrappedDeep": {"value": {"value": 1}},)"
            R"( "empty": {}, "t": true, "f": false, "n": null, "s": "4", "a": [4]})");
    // The lookups below need an object as root, which a failed parse would not give.
    ASSERT_FALSE(d.HasParseError());

    struct Case {
        const char* name;
        bool read;
        float value;
    };
    // "max" lies just inside the float range and "huge" just outside it, on the negative side.
    // "u64" is 2^64 - 1, too large for a signed 64-bit integer but still a valid number. Only one
    // level of wrapping is opened, so "wrappedDeep" fails, and "INT" shows that names must match
    // in case.
    const Case cases[] = {
        {"int", true, 3.0f},          {"neg", true, -2.5f},       {"max", true, 3.4028234e38f},
        {"u64", true, 1.8446744e19f}, {"wrapped", true, 7.5f},    {"big", false, 0},
        {"huge", false, 0},           {"wrappedBool", false, 0},  {"wrappedDeep", false, 0},
        {"empty", false, 0},          {"t", false, 0},            {"f", false, 0},
        {"n", false, 0},              {"s", false, 0},            {"a", false, 0},
        {"missing", false, 0},        {"INT", false, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // No case expects -99, so finding it afterwards proves that nothing was written.
        float out = -99.0f;
        EXPECT_EQ(readJsonNumber(d, test.name, out), test.read);
        EXPECT_FLOAT_EQ(out, test.read ? test.value : -99.0f);
    }

    // A root that is not an object has no members to look up, so the answer must be a plain false,
    // even for a name that looks like an index.
    rapidjson::Document array;
    array.Parse("[1, 2]");
    float out = -99.0f;
    EXPECT_FALSE(readJsonNumber(array, "0", out));
    EXPECT_FLOAT_EQ(out, -99.0f);
}

}  // namespace
