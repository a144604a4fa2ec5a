#include "render/title_line.h"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr std::string_view ellipsis = "...";

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A content dimension as a decimal integer, truncated toward zero. Printed
// from the float itself so that no value can overflow an integer type.
std::string dimensionText(float value)
{
    return fmt::format("{:.0f}", std::trunc(static_cast<double>(value)) + 0.0);
}

// Byte offsets at which source may be cut: 0 and every offset at which a
// UTF-8 character ends, increasing.
std::vector<size_t> cutPoints(std::string_view source)
{
    std::vector<size_t> cuts;
    cuts.reserve(source.size() + 1);
    cuts.push_back(0);
    for (size_t offset = 1; offset <= source.size(); ++offset) {
        if (offset == source.size() || !isContinuationByte(source[offset])) {
            cuts.push_back(offset);
        }
    }
    return cuts;
}

}  // namespace

std::string formatMediaTitle(const std::string& fileName, const std::string& sizeText, float width,
                             float height, float maxWidth, const TextMeasure* measure)
{
    const std::string suffix = " [" + dimensionText(width) + "x" + dimensionText(height) + "] " + sizeText;
    const std::string full = fileName + suffix;
    if (measure == nullptr || !*measure || (*measure)(full) <= maxWidth) {
        return full;
    }
    const TextMeasure& measureWidth = *measure;
    if (measureWidth(ellipsis) > maxWidth) {
        return {};
    }

    // Keep the bracket and size when they fit with the dots; otherwise cut
    // into the whole line.
    std::string tail = std::string(ellipsis) + suffix;
    std::string_view source = fileName;
    if (measureWidth(tail) > maxWidth) {
        tail = std::string(ellipsis);
        source = full;
    }

    // Longest prefix (at a character boundary) whose candidate still fits.
    // The empty prefix is known to fit from the checks above.
    const std::vector<size_t> cuts = cutPoints(source);
    const auto candidate = [&](size_t index) {
        std::string text(source.substr(0, cuts[index]));
        text += tail;
        return text;
    };
    // Signed indices: a failing candidate at index 0 (a measure that is not
    // monotonic) must end the search instead of wrapping around.
    std::ptrdiff_t answer = 0;
    if (cuts.size() > 1) {
        std::ptrdiff_t lo = 0;
        std::ptrdiff_t hi = static_cast<std::ptrdiff_t>(cuts.size()) - 1;
        std::ptrdiff_t end = static_cast<std::ptrdiff_t>(cuts.size());
        for (;;) {
            const std::ptrdiff_t mid = lo + (end - lo) / 2;
            if (measureWidth(candidate(static_cast<size_t>(mid))) <= maxWidth) {
                if (mid >= hi) {
                    answer = mid;
                    break;
                }
                lo = mid;
            } else {
                hi = mid - 1;
                if (lo >= hi) {
                    answer = lo;
                    break;
                }
                end = mid;
            }
        }
    }
    return candidate(static_cast<size_t>(answer));
}

size_t utf8PrefixBytes(std::string_view text, size_t maxBytes)
{
    if (maxBytes >= text.size()) {
        return text.size();
    }
    size_t length = maxBytes;
    while (length > 0 && isContinuationByte(text[length])) {
        --length;
    }
    return length;
}

std::string shortenForDisplay(std::string_view text, size_t maxBytes, size_t keepBytes)
{
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    std::string shortened(text.substr(0, utf8PrefixBytes(text, keepBytes)));
    shortened += ellipsis;
    return shortened;
}
