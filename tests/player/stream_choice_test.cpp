// The rules that pick the first audio track and read a display rotation.
#include "player/stream_choice.h"

#include <gtest/gtest.h>

#include <limits>

// Table-driven checks of four functions that need no media file or decoder: each case passes plain
// values and compares the result. Track choice returns an index into the stream list, rotation is
// reduced to 0, 90, 180 or 270, and tag text becomes degrees. The size check takes such a reduced
// rotation and swaps width and height for the sideways ones.
TEST(PreferredAudioTrack, EnglishFirstByLanguageThenByName)
{
    struct Case {
        const char* what;
        std::vector<AudioStreamTags> streams;
        int expected;
    };
    // The result is a zero-based index, and 0 also covers an empty list, so it does not prove that
    // a track exists. Titles and handler names count only when no language tag matches.
    const Case cases[] = {
        {"no streams", {}, 0},
        {"one stream tagged eng stays on it", {{"eng", "", ""}}, 0},
        {"one German stream", {{"deu", "", ""}}, 0},
        {"German then English", {{"deu", "", ""}, {"eng", "", ""}}, 1},
        {"two-letter code in capitals", {{"deu", "", ""}, {"EN", "", ""}}, 1},
        {"German then French", {{"deu", "", ""}, {"fra", "", ""}}, 0},
        {"undetermined but titled English 5.1", {{"deu", "", ""}, {"und", "English 5.1", ""}}, 1},
        {"handler name says English", {{"deu", "", ""}, {"", "", "ENGLISH Stereo"}, {"eng", "", ""}}, 2},
        {"language wins over an earlier title", {{"deu", "Englisch", ""}, {"fra", "English dub", ""}, {"en", "", ""}}, 2},
        {"first title match of several", {{"deu", "", ""}, {"", "English", ""}, {"", "English commentary", ""}}, 1},
        {"a longer code is not English", {{"deu", "", ""}, {"engl", "", ""}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(preferredAudioTrack(c.streams), c.expected) << c.what;
}

TEST(QuarterTurnRotation, SnapsToTheNearestQuarterTurn)
{
    struct Case {
        double degrees;
        int expected;
    };
    // Halfway angles go to the greater angle: 225 gives 270, and -45, the same as 315, gives 0,
    // while -46 gives 270.
    const Case cases[] = {
        {0, 0},      {44.4, 0},   {44.6, 90},   {90, 90},     {134, 90},   {134.6, 180}, {180, 180},
        {224, 180},  {225, 270},  {270, 270},   {314, 270},   {314.6, 0},  {359, 0},     {360, 0},
        {-90, 270},  {-180, 180}, {-270, 90},   {-45, 0},    {-46, 270},   {450, 90},   {-450, 270},  {720.2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(quarterTurnRotation(c.degrees), c.expected) << c.degrees;
    // Neither NaN nor infinity has a nearest quarter turn, so both mean no rotation.
    EXPECT_EQ(quarterTurnRotation(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(quarterTurnRotation(std::numeric_limits<double>::infinity()), 0);
}

TEST(ParseRotateTag, NumbersParseAndWordsDoNot)
{
    struct Case {
        const char* text;
        bool parses;
        double degrees;
    };
    // Surrounding spaces are accepted, but trailing letters are not.
    const Case cases[] = {
        {"90", true, 90}, {"-90", true, -90}, {" 270 ", true, 270}, {"180.5", true, 180.5},
        {"", false, 0},   {"abc", false, 0},  {"90deg", false, 0},  {"  ", false, 0},
        {"nan", false, 0}, {"inf", false, 0},
    };
    for (const Case& c : cases) {
        // No row parses to -1, so finding it afterwards shows that a refused text left the output
        // untouched.
        double degrees = -1;
        EXPECT_EQ(parseRotateTag(c.text, degrees), c.parses) << c.text;
        EXPECT_DOUBLE_EQ(degrees, c.parses ? c.degrees : -1.0) << c.text;
    }
}

TEST(DisplayOrientedSize, QuarterTurnsExchangeTheSides)
{
    // The sides differ, so a wrong exchange would show.
    for (int rotation : {0, 180}) {
        const PictureSize size = displayOrientedSize(320, 240, rotation);
        EXPECT_EQ(size.width, 320) << rotation;
        EXPECT_EQ(size.height, 240) << rotation;
    }
    for (int rotation : {90, 270}) {
        const PictureSize size = displayOrientedSize(320, 240, rotation);
        EXPECT_EQ(size.width, 240) << rotation;
        EXPECT_EQ(size.height, 320) << rotation;
    }
}
