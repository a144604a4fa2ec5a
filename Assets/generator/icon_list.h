/*
 * Turns the text of an icon list into validated entries, one per sheet cell, without touching
 * fonts or images. parseIconList cuts the text into lines and drops comments, then splitWords cuts
 * a line into words and the parse helpers check each word strictly and write into an IconEntry.
 * The helpers report success as a bool and may leave a half-written value behind on failure, so
 * parseIconList stops there and discards that entry. A caller has to look at the error text before
 * using the entries.
 */
#pragma once
// The list of icon-sheet cells (Assets/icons.txt): which glyph of the icon
// font goes into which cell, and how it is drawn. Pure text parsing, shared by
// the asset generator and its tests.
//
// Format, one icon a line, '#' starts a comment:
//     index  glyph-name  codepoint  [scale=F] [mirror] [offset=DX,DY] [colour=RRGGBB]

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace icon_list {

inline constexpr int gridSize = 8;
inline constexpr int cellCount = gridSize * gridSize;
inline constexpr float maxScale = 1.5f;  // a 96 px em at 1.5 still leaves a margin in a 128 px cell
inline constexpr int maxOffset = 32;     // pixels; a quarter of a cell

struct IconEntry {
    // Cells count row by row from the top left when the sheet is drawn: index 10 is column 2, row
    // 1.
    int index = 0;
    std::string name;
    std::uint32_t codepoint = 0;
    float scale = 1.0f;
    bool mirror = false;
    int offsetX = 0, offsetY = 0;  // pixels right and down from the centred place
    std::uint8_t red = 255, green = 255, blue = 255;
    int line = 0;  // line number in the list, for messages
};

// After a failure the entries still hold the icons read before the bad line.
struct IconList {
    std::vector<IconEntry> entries;  // in file order
    std::string error;               // empty when the whole list was read
};

namespace detail {

// The words are views into the given text, so that text must outlive them. Carriage return counts
// as a blank, which lets files with Windows line ends parse the same.
inline std::vector<std::string_view> splitWords(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r')) {
            ++pos;
        }
        std::size_t end = pos;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r') {
            ++end;
        }
        // Trailing blanks leave an empty word at the end of the text, which is not stored.
        if (end > pos) {
            words.push_back(text.substr(pos, end - pos));
        }
        pos = end;
    }
    return words;
}

// Succeeds only if the number uses up the entire word, so "12x" fails although from_chars would
// read 12. Overflow fails too.
template <typename T>
bool parseWhole(std::string_view word, T& value, int base = 10)
{
    if (word.empty()) {
        return false;
    }
    const char* first = word.data();
    const char* last = word.data() + word.size();
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<T>) {
        result = std::from_chars(first, last, value);
        (void)base;
    } else {
        // from_chars would take a minus for a signed type. Refusing signs here leaves them to
        // parseOffset and makes "--5" fail there.
        if (*first == '-' || *first == '+') {
            return false;
        }
        result = std::from_chars(first, last, value, base);
    }
    return result.ec == std::errc() && result.ptr == last;
}

inline bool parseCodepoint(std::string_view word, std::uint32_t& codepoint)
{
    // from_chars does not accept a prefix in base 16, so it is cut off first: "U+F101" becomes
    // "F101", which is 61697.
    if (word.size() > 2 && (word.substr(0, 2) == "U+" || word.substr(0, 2) == "u+" ||
                            word.substr(0, 2) == "0x" || word.substr(0, 2) == "0X")) {
        word.remove_prefix(2);
    }
    // Unicode ends at U+10FFFF; the surrogate halves are no characters.
    return word.size() <= 6 && parseWhole(word, codepoint, 16) && codepoint > 0 &&
           codepoint <= 0x10FFFF && !(codepoint >= 0xD800 && codepoint <= 0xDFFF);
}

inline bool parseColour(std::string_view word, IconEntry& entry)
{
    // The exact length rules out short forms such as "FFF", which would otherwise parse as a small
    // number.
    if (word.size() != 6) {
        return false;
    }
    std::uint32_t rgb = 0;
    if (!parseWhole(word, rgb, 16)) {
        return false;
    }
    // The casts keep the low eight bits: FF8000 gives red 255, green 128, blue 0.
    entry.red = static_cast<std::uint8_t>(rgb >> 16);
    entry.green = static_cast<std::uint8_t>(rgb >> 8);
    entry.blue = static_cast<std::uint8_t>(rgb);
    return true;
}

// Splits at the first comma, so "3,-4" gives 3 and -4, while "1,2,3" fails because "2,3" is not a
// whole number.
inline bool parseOffset(std::string_view word, IconEntry& entry)
{
    const std::size_t comma = word.find(',');
    if (comma == std::string_view::npos) {
        return false;
    }
    auto parseSigned = [](std::string_view text, int& value) {
        bool negative = false;
        if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
            negative = text[0] == '-';
            text.remove_prefix(1);
        }
        // The limit is checked on the magnitude before the sign is applied, so the range is -32 to
        // 32.
        if (!parseWhole(text, value) || value > maxOffset) {
            return false;
        }
        value = negative ? -value : value;
        return true;
    };
    return parseSigned(word.substr(0, comma), entry.offsetX) && parseSigned(word.substr(comma + 1), entry.offsetY);
}

inline std::string lineError(int line, std::string_view what)
{
    return "line " + std::to_string(line) + ": " + std::string(what);
}

}  // namespace detail

// Reads the whole list; on the first bad line it stops and names it in `error`.
inline IconList parseIconList(std::string_view text)
{
    using namespace detail;
    IconList list;
    bool used[cellCount] = {};
    int lineNumber = 0;
    std::size_t pos = 0;
    // Each pass moves past the line break, or one past the end after the last line, which ends the
    // loop.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;

        // The cut comes before any word is read, so a colour cannot be written with a leading '#':
        // "colour=#FF0000" shrinks to "colour=" and fails.
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        const std::vector<std::string_view> words = splitWords(line);
        if (words.empty()) {
            continue;
        }
        if (words.size() < 3) {
            list.error = lineError(lineNumber, "expected 'index name codepoint'");
            return list;
        }

        IconEntry entry;
        entry.line = lineNumber;
        if (!parseWhole(words[0], entry.index) || entry.index < 0 || entry.index >= cellCount) {
            list.error = lineError(lineNumber, "index '" + std::string(words[0]) + "' is not a cell 0.." +
                                                   std::to_string(cellCount - 1));
            return list;
        }
        // The range check above must come first, as the index addresses this array.
        if (used[entry.index]) {
            list.error = lineError(lineNumber, "cell " + std::to_string(entry.index) + " is listed twice");
            return list;
        }
        used[entry.index] = true;
        entry.name = std::string(words[1]);
        if (!parseCodepoint(words[2], entry.codepoint)) {
            list.error = lineError(lineNumber, "'" + std::string(words[2]) + "' is not a hexadecimal codepoint");
            return list;
        }

        // Options may come in any order, and a repeated one overrides the earlier value.
        for (std::size_t i = 3; i < words.size(); ++i) {
            const std::string_view option = words[i];
            if (option == "mirror") {
                entry.mirror = true;
            } else if (option.substr(0, 6) == "scale=") {
                // Written as a negated comparison so that "nan", which from_chars accepts, is
                // refused as well.
                if (!parseWhole(option.substr(6), entry.scale) || !(entry.scale > 0.0f) ||
                    entry.scale > maxScale) {
                    // The limit is spelled out in this text and has to change together with
                    // maxScale.
                    list.error = lineError(lineNumber, "scale must be a number above 0 and at most 1.5");
                    return list;
                }
            } else if (option.substr(0, 7) == "offset=") {
                if (!parseOffset(option.substr(7), entry)) {
                    // The 32 here likewise follows maxOffset.
                    list.error = lineError(lineNumber, "offset must be two whole numbers DX,DY of at most 32");
                    return list;
                }
            } else if (option.substr(0, 7) == "colour=") {
                if (!parseColour(option.substr(7), entry)) {
                    list.error = lineError(lineNumber, "colour must be six hexadecimal digits RRGGBB");
                    return list;
                }
            } else {
                list.error = lineError(lineNumber, "unknown option '" + std::string(option) + "'");
                return list;
            }
        }
        list.entries.push_back(std::move(entry));
    }
    return list;
}

}  // namespace icon_list
