/*
 * Lower-cases a code and scans a fixed table for it from the front; a miss hands back the
 * lower-cased code.
 */
#include "common/language_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace {
struct LanguageName {
    std::string_view code;
    std::string_view name;
};

// Raise the count with each added row: more rows than the count do not compile.
constexpr std::array<LanguageName, 32> languageNames{{
    {"eng", "English"},    {"en", "English"},    {"spa", "Spanish"},   {"es", "Spanish"},
    {"fra", "French"},     {"fre", "French"},    {"fr", "French"},     {"deu", "German"},
    {"ger", "German"},     {"de", "German"},     {"ita", "Italian"},   {"it", "Italian"},
    {"por", "Portuguese"}, {"pt", "Portuguese"}, {"rus", "Russian"},   {"ru", "Russian"},
    {"jpn", "Japanese"},   {"ja", "Japanese"},   {"kor", "Korean"},    {"ko", "Korean"},
    {"zho", "Chinese"},    {"chi", "Chinese"},   {"zh", "Chinese"},    {"nld", "Dutch"},
    {"dut", "Dutch"},      {"nl", "Dutch"},      {"pol", "Polish"},    {"pl", "Polish"},
    {"tur", "Turkish"},    {"tr", "Turkish"},    {"und", "Unknown"},   {"", "Unknown"},
}};

std::string lowerCase(std::string text)
{
    // Taking unsigned char keeps bytes above 127 from reaching tolower as negative values, which
    // would be undefined.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
}  // namespace

std::string languageNameForCode(const std::string& code)
{
    const std::string lower = lowerCase(code);
    for (const LanguageName& entry : languageNames) {
        if (entry.code == lower) return std::string(entry.name);
    }
    // "SWE" has no row, for example, and comes back as "swe".
    return lower;
}
