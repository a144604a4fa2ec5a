/*
 * Prepares the text shown for controls: a slider's label with its percentage, and a copy of a
 * UTF-8 text reduced to what the font can draw. For the latter, glyphSafeText sizes each sequence
 * by its lead byte, decodes it and checks its range before it asks the glyph test.
 */
#include "ui/control_info_text.h"

#include <cmath>

int sliderPercent(float knobOffset, float trackLength)
{
    // Written as a negation so that a NaN length also gives 0.
    if (!(trackLength > 0)) return 0;
    // The offset counts from the middle of the track: on a length of 100, -50 gives 0%, 0 gives
    // 50% and 25 gives 75%.
    const double t = static_cast<double>(knobOffset) / trackLength + 0.5;
    if (!(t >= 0)) return 0;  // before the start (or not a number)
    if (t > 1) return 100;
    return static_cast<int>(std::floor(100.0 * t));
}

std::string sliderInfoText(const std::string& tooltip, float knobOffset, float trackLength)
{
    return tooltip + " : " + std::to_string(sliderPercent(knobOffset, trackLength)) + "%";
}

namespace {

// The length of the sequence a lead byte starts, 0 for a byte that cannot
// start one (a continuation byte or 0xF8..0xFF).
size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Rejects overlong forms: C0 80 decodes to 0, which needs one byte, not two.
bool inRange(uint32_t codePoint, size_t length)
{
    switch (length) {
    case 1: return true;
    case 2: return codePoint > 127;
    case 3: return codePoint > 2047;
    default: return codePoint >= 0x10000 && codePoint <= 0x10FFFF;
    }
}

}  // namespace

std::string glyphSafeText(const std::string& text, const GlyphTest& hasGlyph)
{
    if (!hasGlyph) return text;
    static constexpr unsigned char leadMasks[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = sequenceLength(lead);
        if (length == 0) {
            // A byte that cannot start a sequence is dropped without a '?'.
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text is dropped too.
        if (i + length > text.size()) break;
        // The mask keeps the lead's payload bits, and each further byte adds six: C3 A9 gives 3,
        // then 3 * 64 + 0x29 = 0xE9.
        uint32_t codePoint = lead & leadMasks[length];
        bool wellFormed = true;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) wellFormed = false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (wellFormed && inRange(codePoint, length) && hasGlyph(codePoint)) {
            out.append(text, i, length);
        } else {
            out += '?';
        }
        i += length;
    }
    return out;
}
