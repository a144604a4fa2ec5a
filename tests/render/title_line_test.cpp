#include "render/title_line.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace {

// A font of 10 px per byte.
const TextMeasure tenPerByte = [](std::string_view text) { return 10.0f * static_cast<float>(text.size()); };

// Uneven widths per byte (3..13 px), still growing with every byte added.
const TextMeasure unevenMeasure = [](std::string_view text) {
    // The cast to unsigned char keeps each byte's width positive. Byte 0xC3 is 195, remainder 8,
    // so 11 px; as a signed char it would be -61, remainder -6, and the text would get narrower as
    // it grew.
    float width = 0;
    for (char c : text) {
        width += 3.0f + static_cast<float>(static_cast<unsigned char>(c) % 11);
    }
    return width;
};

// A cut is allowed unless the byte after it is a UTF-8 continuation byte (binary 10xxxxxx). In
// "Crème" offset 3 would split 0xC3 0xA8 and is rejected, offset 4 is accepted. The end of the
// text is tested first, and larger offsets must not be passed.
bool isCutPoint(const std::string& text, size_t offset)
{
    return offset == 0 || offset == text.size() ||
           (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// Reference result: try every prefix, keep the longest that fits.
std::string bruteForceTitle(const std::string& fileName, const std::string& suffix, float maxWidth,
                            const TextMeasure& measure)
{
    const std::string full = fileName + suffix;
    if (measure(full) <= maxWidth) return full;
    if (measure("...") > maxWidth) return "";
    std::string source = fileName;
    std::string tail = "..." + suffix;
    // When the dots and the suffix do not fit together, the suffix is no longer protected: the
    // whole line is cut from its end and only the dots are kept after it.
    if (measure(tail) > maxWidth) {
        source = full;
        tail = "...";
    }
    std::string best = tail;
    // Does not stop at the first prefix that is too wide; a longer one that fits replaces the
    // earlier best. If none fits, the bare tail remains.
    for (size_t n = 1; n <= source.size(); ++n) {
        if (isCutPoint(source, n) && measure(source.substr(0, n) + tail) <= maxWidth) {
            best = source.substr(0, n) + tail;
        }
    }
    return best;
}

TEST(FormatMediaTitle, WithoutFontIsNeverShortened)
{
    EXPECT_EQ(formatMediaTitle("holiday.jpg", "3MB", 4000, 3000, 0, nullptr), "holiday.jpg [4000x3000] 3MB");
    // Fractions of the picture size are dropped, not rounded: 1919.7 is shown as 1919.
    EXPECT_EQ(formatMediaTitle("holiday.jpg", "3MB", 1919.7f, 1080.2f, 10, nullptr),
              "holiday.jpg [1919x1080] 3MB");
    EXPECT_EQ(formatMediaTitle("", "", 0, 0, 0, nullptr), " [0x0] ");
}

TEST(FormatMediaTitle, ShortensToTheWidth)
{
    // 27 bytes in all: the suffix " [4000x3000] 3MB" is 16, "..." plus it 19.
    struct Case {
        float maxWidth;
        const char* expected;
    };
    // At 269 px there is room for 26 bytes; the 19 of the tail leave 7, "holiday". At 189 the 190
    // px tail is too wide, so 18 bytes less the dots leave 15 of the whole line, "holiday.jpg
    // [40".
    const Case cases[] = {
        {1000, "holiday.jpg [4000x3000] 3MB"},
        {270, "holiday.jpg [4000x3000] 3MB"},
        {269, "holiday... [4000x3000] 3MB"},
        {230, "holi... [4000x3000] 3MB"},
        {199, "... [4000x3000] 3MB"},
        {190, "... [4000x3000] 3MB"},
        {189, "holiday.jpg [40..."},  // suffix no longer fits: cut the whole line
        {60, "hol..."},
        {30, "..."},
        {29, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatMediaTitle("holiday.jpg", "3MB", 4000, 3000, c.maxWidth, &tenPerByte), c.expected)
            << c.maxWidth;
    }
}

TEST(FormatMediaTitle, NeverCutsInsideAUtf8Character)
{
    struct Case {
        const char* fileName;
        float maxWidth;
        const char* expected;
    };
    const Case cases[] = {
        // "Crème" : C r 0xC3 0xA8 m; room for 3 bytes of the name keeps 2.
        {"Crème brûlée.jpg", 220, "Cr... [4000x3000] 3MB"},
        {"Crème brûlée.jpg", 230, "Crè... [4000x3000] 3MB"},
        // Whole-line cut: room for 3 bytes before "..." keeps one "é".
        {"éééééééééé.jpg", 60, "é..."},
        // A four-byte character is kept whole or dropped whole.
        {"😀😀.jpg", 220, "... [4000x3000] 3MB"},
        {"😀😀.jpg", 230, "😀... [4000x3000] 3MB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatMediaTitle(c.fileName, "3MB", 4000, 3000, c.maxWidth, &tenPerByte), c.expected)
            << c.fileName << " " << c.maxWidth;
    }
}

TEST(FormatMediaTitle, FindsTheLongestFittingPrefix)
{
    const std::vector<std::string> names = {
        "holiday.jpg",
        "Crème brûlée à la maison.jpg",
        "фото_写真_😀_ünïcödé.png",
        std::string(200, 'a') + ".jpg",
        "x",
    };
    // Has to match what formatMediaTitle builds from the arguments below, or the reference would
    // shorten a different line.
    const std::string suffix = " [4000x3000] 3MB";
    for (const std::string& name : names) {
        for (const TextMeasure* measure : {&unevenMeasure, &tenPerByte}) {
            const TextMeasure& reference = *measure;
            const float fullWidth = reference(name + suffix);
            for (float maxWidth = 0; maxWidth <= fullWidth + 10; maxWidth += 1.5f) {
                int calls = 0;
                // Only the formatter gets this counting wrapper; the exhaustive search measures
                // through the plain reference, so its many calls do not count.
                const TextMeasure counted = [&](std::string_view text) {
                    ++calls;
                    return reference(text);
                };
                const std::string expected = bruteForceTitle(name, suffix, maxWidth, reference);
                EXPECT_EQ(formatMediaTitle(name, "3MB", 4000, 3000, maxWidth, &counted), expected)
                    << name << " " << maxWidth;
                // A binary search: about log2(n) measurements plus the three
                // fixed ones, not one per character.
                const int bound = 4 + static_cast<int>(std::bit_width(name.size() + suffix.size() + 1));
                // For "holiday.jpg" the line has 27 bytes; 28 needs 5 bits, so at most 9
                // measurements are allowed.
                EXPECT_LE(calls, bound) << name << " " << maxWidth;
            }
        }
    }
}

TEST(Utf8PrefixBytes, StopsBeforeAPartialCharacter)
{
    struct Case {
        const char* text;
        size_t maxBytes;
        size_t expected;
    };
    // The limit and the result are byte counts. With "a😀b" and 4 bytes the emoji would end at byte
    // 5, so only the "a" counts; a limit beyond the end gives the length of the text.
    const Case cases[] = {
        {"abc", 5, 3},
        {"abc", 3, 3},
        {"abc", 2, 2},
        {"abc", 0, 0},
        {"", 4, 0},
        {"é", 1, 0},
        {"aé", 2, 1},
        {"aé", 3, 3},
        {"€x", 1, 0},  // three-byte character
        {"€x", 2, 0},
        {"€x", 3, 3},
        {"😀", 3, 0},  // four-byte character
        {"a😀b", 4, 1},
        {"a😀b", 5, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8PrefixBytes(c.text, c.maxBytes), c.expected) << c.text << " " << c.maxBytes;
    }
}

TEST(ShortenForDisplay, FolderNamesAboveEighteenBytes)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    // Both numbers are bytes: text over 18 is cut to at most 15 and gets three dots, so the result
    // again fits in 18. "Überraschungsf" is 14 characters but 15 bytes.
    const Case cases[] = {
        {"", ""},
        {"Holiday", "Holiday"},
        {"eighteen_bytes_abc", "eighteen_bytes_abc"},      // 18: unchanged
        {"nineteen_bytes_abcd", "nineteen_bytes_..."},     // 19: 15 + "..."
        {"fourteen_bytes_é_rest", "fourteen_bytes_..."},  // é starts at byte 15: outside
        {"abcdefghijklmné_rest", "abcdefghijklmn..."},      // é spans bytes 14-15: dropped whole
        {"Überraschungsfotos 2024", "Überraschungsf..."},  // Ü is 2 bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortenForDisplay(c.text, 18, 15), c.expected) << c.text;
    }
}

}  // namespace
