#include "render/stereo_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

struct NameCase {
    const char* name;
    int format;
};

const std::string fortyDigits(40, '9');

TEST(StereoFormatFromName, RecognisesTagsInNames)
{
    const NameCase cases[] = {
        {"photo_rgbd.jpg", ColorDepth},  // "_rgbd" is tried before "_rgb"
        {"photo_rgb.jpg", Plain2D},
        {"photo_RGB.jpg", Unspecified},  // table tags are case-sensitive
        {"photo_QS8X6A0.75.png", Quilt},  // the quilt tag is not
        {"clip_sbs_half_width.mp4", SideBySideHalf},
        {"clip_half_2x1.mp4", SideBySideHalf},
        {"clip_2x1.mp4", SideBySide},
        {"holiday_sbs.mp4", SideBySide},
        {"holiday_sbs_v2.mp4", SideBySide},  // anywhere in the name, not only at the end
        {"clip_tab.mp4", TopBottom},
        {"clip_tab_half_height.mp4", TopBottomHalf},
        {"clip_tab_half.mp4", TopBottom},
        {"clip_free_view.jpg", FreeView},
        {"clip_free_view_lrl.jpg", FreeViewLrl},
        {"stereo.jps", StereoPair},
        {"stereo.pns", StereoPair},
        {"stereo.jps.png", StereoPair},
        {"scene qs5x9a0.75.png", Quilt},
        {"scene\tqs5x9a0.75.png", Quilt},
        {"scene(qs5x9a0.75).png", Quilt},
        {"sceneqs5x9a0.75.png", Unspecified},  // no separator before "qs"
        {"sceneqs5x9a0.75_tab.png", TopBottom},
        {"scene_qs.png", Quilt},  // through the table row, not the pattern
        {"x_anaglyph_sbs.jpg", Anaglyph},  // table order decides, not position
        {"x_sbs_anaglyph.jpg", Anaglyph},
        {"beach.jpg", Unspecified},
        {"", Unspecified},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(stereoFormatFromName(c.name), c.format) << c.name;
    }
}

TEST(StereoFormatFromName, EveryTableTagIsReachable)
{
    // A shorter tag placed before a longer one that contains it would hide
    // the longer one: each tag on its own must give its own row's format.
    for (const FormatSuffix& row : formatSuffixTable) {
        EXPECT_EQ(stereoFormatFromName("name" + std::string(row.tag) + "_x"), row.format) << row.tag;
    }
}

TEST(StereoFormatFromName, QuiltTagWithUnparsableNumberIsStillQuilt)
{
    const std::string name = "scene_qs" + fortyDigits + "x6a0.75.png";
    EXPECT_EQ(stereoFormatFromName(name), Quilt);
    const QuiltLayout layout = quiltLayoutFromName(name);
    EXPECT_EQ(layout.columns, 1.0f);
    EXPECT_EQ(layout.rows, 1.0f);
    EXPECT_EQ(layout.aspect, 1.0f);
}

TEST(StereoFormatFromName, LongNamesAreSearchedWithinBounds)
{
    // A run of digits this long would take the pattern's matcher past the end
    // of the stack; a text longer than any path is not searched for the tag.
    const std::string digits(100000, '7');
    EXPECT_EQ(stereoFormatFromName("scene qs" + digits + "x6a1.png"), Unspecified);
    EXPECT_EQ(stereoFormatFromName("scene_qs8x6a1" + digits + ".png"), Quilt);  // through the table row "_qs"
    EXPECT_FALSE(parseQuiltFileName("scene qs8x6a1." + digits, nullptr));
    const QuiltLayout layout = quiltLayoutFromName("scene_qs8x6a1_" + digits);
    EXPECT_EQ(layout.columns, 1.0f);
    EXPECT_EQ(layout.rows, 1.0f);

    // Up to 4096 bytes the tag is found wherever it stands.
    const std::string padding(4096 - std::string("_qs8x6a0.75.png").size(), 'p');
    EXPECT_EQ(stereoFormatFromName(padding + " qs8x6a0.75.png"), Quilt);
    const QuiltLayout atLimit = quiltLayoutFromName(padding + "(qs8x6a0.75.png");
    EXPECT_EQ(atLimit.columns, 8.0f);
    EXPECT_EQ(atLimit.rows, 6.0f);
    EXPECT_EQ(stereoFormatFromName("p" + padding + " qs8x6a0.75.png"), Unspecified);
}

TEST(StereoFormatFromPath, OnlyTheFileNameCounts)
{
    const NameCase cases[] = {
        {"trip_sbs/beach.jpg", Unspecified},
        {"/home/me/trip_sbs/beach_tab.jpg", TopBottom},
        {"/media/quilts_qs8x6a0.75/beach.png", Unspecified},
        {"/media/quilts/beach_qs8x6a0.75.png", Quilt},
        {"/media/pairs.jps/beach.jpg", Unspecified},
        {"clip_sbs.mp4", SideBySide},  // no folder at all
        {"/videos/clip_sbs/", Unspecified},  // empty last component
        {"", Unspecified},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(stereoFormatFromPath(c.name), c.format) << c.name;
    }
    // The name lookup itself looks at everything it is given.
    EXPECT_EQ(stereoFormatFromName("trip_sbs/beach.jpg"), SideBySide);
}

struct QuiltCase {
    std::string name;
    bool tagPresent;     // result with a null out
    bool parsed;         // result with an out
    QuiltLayout layout;  // expected, when parsed
};

TEST(ParseQuiltFileName, ReadsColumnsRowsAndAspect)
{
    const QuiltCase cases[] = {
        {"scene_qs8x6a0.75.png", true, true, {8, 6, 0.75f}},
        {"scene qs5x9a0.75.png", true, true, {5, 9, 0.75f}},
        {"scene(qs5x9a0.75).png", true, true, {5, 9, 0.75f}},
        {"SCENE_QS8X6A1.PNG", true, true, {8, 6, 1}},
        {"a_qs2x3a1.5_qs4x5a2.png", true, true, {2, 3, 1.5f}},  // the first tag counts
        {"scene_qs8x6a0." + fortyDigits + ".png", true, true, {8, 6, 1}},  // 0.999... rounds to 1
        {"scene_qs" + fortyDigits + "x6a0.75.png", true, false, {}},  // column count overflows
        {"scene_qs8x" + fortyDigits + "a0.75.png", true, false, {}},  // row count overflows
        {"scene_qs8x6a1" + fortyDigits + ".png", true, false, {}},    // aspect overflows
        {"scene_qs8x6a.png", false, false, {}},    // aspect missing
        {"scene_qs8x6a.5.png", false, false, {}},  // aspect needs a leading digit
        {"sceneqs8x6a0.75.png", false, false, {}},
        {"scene_qs.png", false, false, {}},
        {"", false, false, {}},
    };
    for (const QuiltCase& c : cases) {
        EXPECT_EQ(parseQuiltFileName(c.name, nullptr), c.tagPresent) << c.name;
        QuiltLayout out{-7, -7, -7};
        EXPECT_EQ(parseQuiltFileName(c.name, &out), c.parsed) << c.name;
        if (c.parsed) {
            EXPECT_FLOAT_EQ(out.columns, c.layout.columns) << c.name;
            EXPECT_FLOAT_EQ(out.rows, c.layout.rows) << c.name;
            EXPECT_FLOAT_EQ(out.aspect, c.layout.aspect) << c.name;
        } else {
            // Nothing parsed: the caller's values stay as they were.
            EXPECT_EQ(out.columns, -7.0f) << c.name;
            EXPECT_EQ(out.rows, -7.0f) << c.name;
            EXPECT_EQ(out.aspect, -7.0f) << c.name;
        }
    }
}

TEST(ParseQuiltFileName, AbsurdGridIsNoGrid)
{
    // Counts that fit a float but no real quilt: the name's tag is still seen,
    // but no layout comes out of it and the caller's values stay.
    const std::string names[] = {
        "scene_qs100000x100000a1.png",   // both sides huge
        "scene_qs100000x1a1.png",        // columns huge
        "scene_qs1x100000a1.png",        // rows huge
        "scene_qs257x1a1.png",           // one column over the side limit
        "scene_qs128x64a1.png",          // each side fits, 8192 views do not
        "scene_qs65536x65536a1.png",     // the product overflows 32 bits
        "scene_qs4294967296x2a1.png",    // a side past 32 bits
        "scene_qs0x6a0.75.png",          // zero columns
        "scene_qs8x0a0.75.png",          // zero rows
        "scene_qs0x0a0.png",
        "scene_qs8x6a0.png",             // zero aspect
        "scene_qs8x6a0.001.png",         // aspect too narrow
        "scene_qs8x6a1000.png",          // aspect too wide
        "scene_qs8x6a1" + std::string(30, '0') + ".png",  // aspect 1e30
    };
    for (const std::string& name : names) {
        EXPECT_TRUE(parseQuiltFileName(name, nullptr)) << name;
        QuiltLayout out{-7, -7, -7};
        EXPECT_FALSE(parseQuiltFileName(name, &out)) << name;
        EXPECT_EQ(out.columns, -7.0f) << name;
        EXPECT_EQ(out.rows, -7.0f) << name;
        EXPECT_EQ(out.aspect, -7.0f) << name;
        const QuiltLayout layout = quiltLayoutFromName(name);
        EXPECT_EQ(layout.columns, 1.0f) << name;
        EXPECT_EQ(layout.rows, 1.0f) << name;
        EXPECT_EQ(layout.aspect, 1.0f) << name;
    }
}

TEST(ParseQuiltFileName, GridsAtTheLimitsAreKept)
{
    const QuiltCase cases[] = {
        {"scene_qs1x1a1.png", true, true, {1, 1, 1}},
        {"scene_qs256x16a1.png", true, true, {256, 16, 1}},  // 4096 views
        {"scene_qs16x256a1.png", true, true, {16, 256, 1}},
        {"scene_qs64x64a1.png", true, true, {64, 64, 1}},
        {"scene_qs008x006a0.75.png", true, true, {8, 6, 0.75f}},  // leading zeros
        {"scene_qs11x6a0.5625.png", true, true, {11, 6, 0.5625f}},
        {"scene_qs8x6a0.01.png", true, true, {8, 6, 0.01f}},
        {"scene_qs8x6a100.png", true, true, {8, 6, 100}},
    };
    for (const QuiltCase& c : cases) {
        QuiltLayout out{-7, -7, -7};
        ASSERT_TRUE(parseQuiltFileName(c.name, &out)) << c.name;
        EXPECT_FLOAT_EQ(out.columns, c.layout.columns) << c.name;
        EXPECT_FLOAT_EQ(out.rows, c.layout.rows) << c.name;
        EXPECT_FLOAT_EQ(out.aspect, c.layout.aspect) << c.name;
    }
}

TEST(IsUsableQuiltLayout, RefusesWhatCannotBeDrawn)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        QuiltLayout layout;
        bool usable;
    };
    const Case cases[] = {
        {"a Looking Glass quilt", {8, 6, 0.75f}, true},
        {"one view", {1, 1, 1}, true},
        {"4096 views", {64, 64, 1}, true},
        {"the renderer's empty layout", {0, 0, 0}, false},
        {"negative columns", {-8, 6, 0.75f}, false},
        {"negative rows", {8, -6, 0.75f}, false},
        {"negative aspect", {8, 6, -0.75f}, false},
        {"fractional columns", {8.5f, 6, 0.75f}, false},
        {"huge sides", {1e5f, 1e5f, 1}, false},
        {"sides past the int range", {3e9f, 2, 1}, false},
        {"4097 views", {241, 17, 1}, false},
        {"infinite columns", {inf, 6, 1}, false},
        {"NaN rows", {8, nan, 1}, false},
        {"NaN aspect", {8, 6, nan}, false},
        {"infinite aspect", {8, 6, inf}, false},
        {"zero aspect", {8, 6, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isUsableQuiltLayout(c.layout), c.usable) << c.what;
    }
}

TEST(QuiltLayoutFromName, DefaultsWithoutTag)
{
    const QuiltLayout plain = quiltLayoutFromName("scene_qs.png");
    EXPECT_EQ(plain.columns, 1.0f);
    EXPECT_EQ(plain.rows, 1.0f);
    EXPECT_EQ(plain.aspect, 1.0f);

    const QuiltLayout quilt = quiltLayoutFromName("scene_qs8x6a0.75.png");
    EXPECT_EQ(quilt.columns, 8.0f);
    EXPECT_EQ(quilt.rows, 6.0f);
    EXPECT_FLOAT_EQ(quilt.aspect, 0.75f);
}

}  // namespace
