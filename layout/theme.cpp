/*
 * Supplies the interface's sizes and colours, and the arithmetic for fitting images, easing values
 * and placing controls. setUiSizeClass stores a class from 0 to 2 that uiSizeClass returns. The
 * metric functions do not read that stored value; the caller passes a class, so a change takes
 * effect when the caller asks again. The remaining functions depend only on their arguments and
 * the constant tables.
 */
#include "layout/theme.h"

#include "layout/anaglyph_matrices.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using SizeTable = std::array<float, 3>;

// Metrics by size class 0, 1, 2.
constexpr SizeTable helpFontSizes{28, 30, 34};
constexpr SizeTable infoFontSizes{20, 22, 26};
constexpr SizeTable menuFontSizes{14, 20, 26};
constexpr SizeTable menuItemWidths{128, 150, 228};
constexpr SizeTable menuItemGaps{2.5f, 2.5f, 2.5f};
constexpr SizeTable toolbarButtonSizes{40, 48, 58};
constexpr SizeTable toolbarButtonGaps{28, 32, 40};
constexpr SizeTable toolbarMargins{8, 16, 22};
constexpr SizeTable smallControlSizes{22, 24, 26};
constexpr SizeTable sliderLengths{130, 140, 170};
constexpr SizeTable sliderThicknesses{8, 8, 12};
constexpr SizeTable settingsSliderSpacings{192, 192, 232};
constexpr SizeTable toolbarGroupGaps{24, 24, 24};

struct Rgb {
    float r, g, b;
};

// A colour id is an index into this list, so reordering the rows changes the colour behind
// existing ids.
constexpr std::array<Rgb, 5> palette{{
    {0, 0, 0},             // Black
    {1, 1, 1},             // White
    {0.84f, 0.84f, 0.84f}, // Grey
    {0.996f, 0.11f, 0.408f},  // Accent
    {0.09f, 0.15f, 0.23f},    // Navy
}};

constexpr std::array<float, 4> opacities{1.0f, 0.67f, 0.5f, 0.33f};

constexpr std::array<float, 3> displayGammas{1.6f, 0.8f, 1.0f};

// Constant-initialised: valid before any dynamic initialiser runs.
int currentSizeClass = 1;

// Clamping happens while the index is still signed, so -1 reads the first column and 5 the last
// instead of running outside the table.
float metric(const SizeTable& table, int sizeClass)
{
    return table[static_cast<size_t>(std::clamp(sizeClass, 0, 2))];
}

// The same rule for a table of any length: color(9, 9) gives the last palette row, Navy, at
// opacity 0.33.
template <size_t N, typename T>
const T& clampedEntry(const std::array<T, N>& table, int index)
{
    return table[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(N) - 1))];
}

// Each component is limited to 0..1 before the two eyes are added. This also keeps negative sums
// away from std::pow, which returns NaN for a negative base with a fractional exponent.
std::array<float, 3> clampedProduct(const AnaglyphMatrix& m, const std::array<float, 3>& v)
{
    std::array<float, 3> out{};
    for (size_t row = 0; row < 3; ++row) {
        const float value = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2];
        out[row] = std::clamp(value, 0.0f, 1.0f);
    }
    return out;
}

}  // namespace

float UiTheme::helpFontSize(int sizeClass) { return metric(helpFontSizes, sizeClass); }
float UiTheme::infoFontSize(int sizeClass) { return metric(infoFontSizes, sizeClass); }
float UiTheme::menuFontSize(int sizeClass) { return metric(menuFontSizes, sizeClass); }
float UiTheme::menuItemWidth(int sizeClass) { return metric(menuItemWidths, sizeClass); }
float UiTheme::menuItemGap(int sizeClass) { return metric(menuItemGaps, sizeClass); }
float UiTheme::toolbarButtonSize(int sizeClass) { return metric(toolbarButtonSizes, sizeClass); }
float UiTheme::toolbarButtonGap(int sizeClass) { return metric(toolbarButtonGaps, sizeClass); }
float UiTheme::toolbarMargin(int sizeClass) { return metric(toolbarMargins, sizeClass); }
float UiTheme::smallControlSize(int sizeClass) { return metric(smallControlSizes, sizeClass); }
float UiTheme::sliderLength(int sizeClass) { return metric(sliderLengths, sizeClass); }
float UiTheme::sliderThickness(int sizeClass) { return metric(sliderThicknesses, sizeClass); }
float UiTheme::settingsSliderSpacing(int sizeClass) { return metric(settingsSliderSpacings, sizeClass); }
float UiTheme::toolbarGroupGap(int sizeClass) { return metric(toolbarGroupGaps, sizeClass); }

UiColor UiTheme::color(int colorId, int opacityId)
{
    const Rgb& rgb = clampedEntry(palette, colorId);
    return UiColor{rgb.r, rgb.g, rgb.b, clampedEntry(opacities, opacityId)};
}

UiColor UiTheme::anaglyphUiColor(UiColor color)
{
    const std::array<float, 3> rgb{color.r, color.g, color.b};
    const std::array<float, 3> left = clampedProduct(anaglyphLeftMatrix, rgb);
    const std::array<float, 3> right = clampedProduct(anaglyphRightMatrix, rgb);
    std::array<float, 3> out{};
    for (size_t channel = 0; channel < 3; ++channel) {
        // Adds what the two eyes contribute, then bends each channel by its own gamma: a sum of
        // 0.5 becomes about 0.65 in red, 0.42 in green and stays 0.5 in blue. Alpha passes through
        // unchanged.
        out[channel] = std::pow(left[channel] + right[channel], 1.0f / displayGammas[channel]);
    }
    return UiColor{out[0], out[1], out[2], color.a};
}

void setUiSizeClass(float width, float height)
{
    // The shorter side decides, so turning a window on its side keeps its class. 1920 x 1080 gives
    // 0, 2560 x 1440 gives 1 and 3840 x 2160 gives 2; sides of exactly 1200 and 1600 belong to the
    // lower class.
    const float side = std::min(width, height);
    if (side <= 1200) {
        currentSizeClass = 0;
    } else if (side <= 1600) {
        currentSizeClass = 1;
    } else {
        currentSizeClass = 2;
    }
}

int uiSizeClass()
{
    return currentSizeClass;
}

Vec2f fitImageSize(Vec2f imageSize, Vec2f viewSize, float zoom)
{
    // The same margin comes off both dimensions. Zoom 0.9 in a 1000 x 800 view removes 80 and
    // leaves 920 x 720; a 3:2 image is then limited by the width and becomes 920 x 613.
    const float margin = (1.0f - zoom) * std::min(viewSize.x, viewSize.y);
    const float availableW = viewSize.x - margin;
    const float availableH = viewSize.y - margin;
    // Written as a negated "all positive" test so that NaN is rejected too. It also protects the
    // divisions below from a zero height.
    if (!(imageSize.x > 0 && imageSize.y > 0 && availableW > 0 && availableH > 0)) {
        return Vec2f{0, 0};
    }
    const float aspect = imageSize.x / imageSize.y;
    if (aspect >= availableW / availableH) {
        return Vec2f{std::round(availableW), std::round(availableW / aspect)};
    }
    return Vec2f{std::round(availableH * aspect), std::round(availableH)};
}

double easeToward(double current, double target, double t)
{
    // A step longer than the whole distance (a long frame after a stall, the
    // first frame of the run) lands on the target instead of overshooting it.
    t = std::clamp(t, 0.0, 1.0);
    // Blending alone would only creep toward the target, so within 0.03 a fixed step of 0.003 is
    // added. From 0.96 toward 1 with t = 0.5 the blend gives 0.98 and the result is 0.983. Once
    // less than 0.003 remains, the exact target is returned, so a caller can detect the end by
    // equality.
    const double c = (1.0 - t) * current + t * target;
    if (std::abs(c - target) >= 0.03) {
        return c;
    }
    const double direction = (target > c) ? 1.0 : (target < c) ? -1.0 : 0.0;
    const double stepped = c + 0.003 * direction;
    if (std::abs(stepped - target) < 0.003) {
        return target;
    }
    return stepped;
}

Vec2f layoutToPixels(float windowPixelWidth, float windowPixelHeight, const ControlLayout& layout,
                     const Vec2f* extra, Vec2f scale)
{
    // Anchors are fractions of the window and are not scaled; offsets are. Anchor 0.5 of width
    // 1000 with offset 10 and scale 2 gives x = 520.
    float x = layout.anchorX * windowPixelWidth + layout.offsetX * scale.x;
    float y = layout.anchorY * windowPixelHeight + layout.offsetY * scale.y;
    if (extra != nullptr) {
        x += extra->x * scale.x;
        y += extra->y * scale.y;
    }
    // Layout y counts up from the bottom, the result down from the top: 30 in an 800-pixel window
    // becomes 770.
    return Vec2f{x, windowPixelHeight - y};
}
