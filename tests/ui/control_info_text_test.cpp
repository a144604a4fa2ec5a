// The info line's pieces: a slider's percent and track labels made drawable
// with the info font.
#include "ui/control_info_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

TEST(SliderInfoText, PercentAlongTheTrack)
{
    struct Case {
        float knob, length;
        int percent;
    };
    const Case cases[] = {
        {0, 140, 50},       // the middle
        {70, 140, 100},     // the far end
        {500, 140, 100},    // past the far end
        {-70, 140, 0},      // the near end
        {-500, 140, 0},     // past the near end
        {-35, 140, 25},     // a quarter along
        {69.86f, 140, 99},  // just short of the end: the integer part
        {30, 0, 0},         // no track
        {30, -10, 0},       // a negative length
        {NAN, 140, 0},      // a knob that is not a number
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sliderPercent(c.knob, c.length), c.percent) << "knob " << c.knob << " length " << c.length;
    }
    EXPECT_EQ(sliderInfoText("Stereo Strength", 0, 140), "Stereo Strength : 50%");
    EXPECT_EQ(sliderInfoText("Stereo Strength", 90, 140), "Stereo Strength : 100%");
    EXPECT_EQ(sliderInfoText("Video Volume", -70, 140), "Video Volume : 0%");
}

TEST(GlyphSafeText, KeepsDrawableCharactersAndMarksTheRest)
{
    // The font has every glyph but the euro sign and U+1F600.
    const GlyphTest font = [](uint32_t cp) { return cp != 0x20AC && cp != 0x1F600; };
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Ascii", "English (Stereo)", "English (Stereo)"},
        {"TwoBytes", "Fran\xC3\xA7" "ais", "Fran\xC3\xA7" "ais"},
        {"ThreeBytes", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"FourBytes", "a\xF0\x9F\x8E\xB5z", "a\xF0\x9F\x8E\xB5z"},
        {"NoGlyphThreeBytes", "5 \xE2\x82\xAC", "5 ?"},
        {"NoGlyphFourBytes", "\xF0\x9F\x98\x80!", "?!"},
        {"MalformedContinuation", "a\xC3(b", "a?b"},
        {"MalformedThirdByte", "\xE2\x82x-", "?-"},
        {"OverlongTwoBytes", "\xC1\xBFk", "?k"},            // 127 in two bytes
        {"OverlongThreeBytes", "\xE0\x9F\xBFk", "?k"},      // 2047 in three bytes
        {"FourBytesBelowRange", "\xF0\x8F\xBF\xBFk", "?k"}, // U+FFFF in four bytes
        {"FourBytesAboveRange", "\xF4\x90\x80\x80k", "?k"}, // U+110000
        {"StrayContinuationDropped", "a\x80\xBF" "b", "ab"},
        {"InvalidLeadDropped", "a\xF8\xFF" "b", "ab"},
        {"CutOffAtTheEnd", "ok\xE6\x97", "ok"},
        {"CutOffFourBytes", "ok\xF0\x9F\x8E", "ok"},
        {"Empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(glyphSafeText(c.in, font), c.out) << c.name;
}

TEST(GlyphSafeText, AsksTheFontForEachCodePoint)
{
    std::set<uint32_t> asked;
    const GlyphTest font = [&](uint32_t cp) {
        asked.insert(cp);
        return true;
    };
    glyphSafeText("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", font);
    EXPECT_EQ(asked, (std::set<uint32_t>{0x41, 0xE9, 0x20AC, 0x1F3B5}));
    // An ASCII character without a glyph is marked too.
    EXPECT_EQ(glyphSafeText("a\tb", [](uint32_t cp) { return cp != '\t'; }), "a?b");
}

TEST(GlyphSafeText, WithoutAFontTheTextStaysAsItIs)
{
    const std::string broken = "x\xC3(\x80\xE6\x97";
    EXPECT_EQ(glyphSafeText(broken, GlyphTest{}), broken);
}

}  // namespace
