#pragma once
// Display texts cut to a size: the title line of a media item shortened to a
// pixel width, and texts cut to a byte count without splitting a UTF-8
// character.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Pixel width of a text in the font the caller draws with.
using TextMeasure = std::function<float(std::string_view)>;

// The title line "<fileName> [<W>x<H>] <sizeText>" for content of width x
// height (written as integers, truncated toward zero). When it is wider than
// maxWidth it is shortened with "...": the file name alone while "..." plus the
// bracket and size still fit, else the whole line; the empty string when not
// even "..." fits. A null measure (no font) never shortens.
std::string formatMediaTitle(const std::string& fileName, const std::string& sizeText, float width,
                             float height, float maxWidth, const TextMeasure* measure);

// Length of the longest prefix of text of at most maxBytes bytes that does not
// end inside a UTF-8 character.
size_t utf8PrefixBytes(std::string_view text, size_t maxBytes);

// text itself when it has at most maxBytes bytes, else its first keepBytes
// bytes (fewer when that would split a UTF-8 character) followed by "...".
std::string shortenForDisplay(std::string_view text, size_t maxBytes, size_t keepBytes);
