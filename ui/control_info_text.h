#pragma once
// The pieces of the info line that follow from a control: a slider's value in
// percent and track labels made drawable with the info font.

#include <cstdint>
#include <functional>
#include <string>

// A slider's knob as a whole percent: 0 without a track (length not
// positive) or before its start, 100 past its end, else the integer part of
// 100 x (offset / length + 0.5).
int sliderPercent(float knobOffset, float trackLength);
// The info line of a slider: its tooltip, " : ", its percent and "%".
std::string sliderInfoText(const std::string& tooltip, float knobOffset, float trackLength);

// Whether the info font draws a code point.
using GlyphTest = std::function<bool(uint32_t codePoint)>;
// A text (a track label) made drawable with the info font, read as UTF-8:
// each well-formed character is kept when the font has its glyph and becomes
// "?" when it has not; a sequence with a malformed continuation byte or an
// out-of-range code point becomes "?"; a byte that cannot start a sequence is
// dropped; a sequence cut off by the end of the text ends the result. Without
// a glyph test (no info font) the text comes back unchanged.
std::string glyphSafeText(const std::string& text, const GlyphTest& hasGlyph);
