/*
 * Computes the interface's colours and quads from the arguments and the theme, keeping no state
 * between calls. Control and track centres come from layoutToPixels, while the pointer, info bar
 * and messages are placed directly from the window or target size. The horizontal stretch xs goes
 * into widths and horizontal offsets, never into heights.
 */
#include "render/interface_layout.h"

#include "layout/controls.h"
#include "render/renderer.h"

#include <algorithm>

InterfacePalette interfacePalette(int outputMode, int backgroundMode)
{
    InterfacePalette p;
    p.accent = UiTheme::color(Accent, Opaque);
    p.accentSoft = UiTheme::color(Accent, Strong);
    if (outputMode == OutputNaturalColor || outputMode == OutputVividColor) {
        p.accent = UiTheme::anaglyphUiColor(p.accent);
        p.accentSoft = UiTheme::anaglyphUiColor(p.accentSoft);
    }
    p.white = UiTheme::color(White, Opaque);
    p.shade = UiTheme::color(Black, Strong);
    p.black = UiTheme::color(Black, Opaque);
    const bool light = backgroundMode == 2;
    p.track = light ? UiColor{0.18f, 0.18f, 0.18f, 0.33f} : UiTheme::color(Grey, Faint);
    p.chapterTick = light ? UiColor{0, 0, 0, 0.75f} : UiColor{1, 1, 1, 0.75f};
    return p;
}

UiColor inDepthHalf(const UiColor& colour, bool depthHalf)
{
    return depthHalf ? UiColor{1, 1, 1, 1} : colour;
}

InterfaceQuad sliderTrackQuad(const ControlLayout& placement, float trackLength, float trackThickness,
                              const InterfaceScale& scale)
{
    const Vec2f factor{scale.s * scale.xs, scale.s};
    InterfaceQuad q;
    q.centre = layoutToPixels(scale.window.x, scale.window.y, placement, nullptr, factor);
    q.size = {trackLength * factor.x, trackThickness * factor.y};
    return q;
}

float capsuleStretch(const InterfaceQuad& quad)
{
    // Written as negated comparisons so that a NaN size also returns here, before the division.
    if (!(quad.size.x > 0) || !(quad.size.y > 0)) return 0.5f;
    // A 200 x 10 quad gives 0.025; one taller than wide is held at 0.5.
    return std::min(0.5f, 0.5f * quad.size.y / quad.size.x);
}

bool chapterTickShown(double p)
{
    // In a one-hour video this drops marks within 3.6 seconds of either end.
    return p > 0.001 && p < 0.999;
}

InterfaceQuad chapterTickQuad(const InterfaceQuad& track, double p, float trackThickness, float s)
{
    InterfaceQuad q;
    // A track 600 wide centred at 400 starts at 100, so p = 0.25 puts the tick at 250.
    const float left = track.centre.x - 0.5f * track.size.x;
    q.centre = {left + static_cast<float>(p) * track.size.x, track.centre.y};
    // trackThickness must be unscaled, since s is applied here. The tick stands s above and below
    // the track, and the 1.5 minimum keeps it visible when s is small.
    q.size = {std::max(1.5f, 2 * s), 2 * s + s * trackThickness};
    return q;
}

float controlBaseSize(int id, int kind, int sizeClass)
{
    if (kind == ControlSlider || id == IdVideoAudio || id == IdVideoCaption) return UiTheme::smallControlSize(sizeClass);
    return UiTheme::toolbarButtonSize(sizeClass);
}

InterfaceQuad controlQuad(const UiControl& control, const ControlLayout& placement, const InterfaceScale& scale)
{
    const Vec2f factor{scale.s * scale.xs, scale.s};
    // Other kinds get a zero offset, whatever their knobOffset holds.
    const Vec2f knob{control.kind == ControlSlider ? control.knobOffset : 0.0f, 0.0f};
    const float b = controlBaseSize(control.id, control.kind, scale.sizeClass);
    InterfaceQuad q;
    q.centre = layoutToPixels(scale.window.x, scale.window.y, placement, &knob, factor);
    q.size = {2 * b * scale.s * scale.xs, 2 * b * scale.s};
    return q;
}

InterfaceQuad pointerQuad(Vec2f mousePosition, const InterfaceScale& scale)
{
    const float b = UiTheme::toolbarButtonSize(scale.sizeClass);
    InterfaceQuad q;
    // The mouse's y runs down and the quad's runs up: at s = 1 in a window 1080 high, y = 100
    // gives 1080 - 100 - 16 = 964.
    q.centre = {mousePosition.x + 9 * scale.s * scale.xs, scale.window.y - mousePosition.y - 16 * scale.s};
    q.size = {b * scale.s * scale.xs, b * scale.s};
    return q;
}

InterfaceQuad infoBarQuad(float W, float H, Vec2f textSize, const InterfaceScale& scale)
{
    // textSize.y is added without s, so it must already be in pixels. At s = 1, text 20 high gives
    // a bar from H - 28 to H + 4, around text from H - 24 to H - 4.
    return InterfaceQuad{{W * 0.5f, H - 12 * scale.s}, {W * scale.xs, 12 * scale.s + textSize.y}};
}

InterfaceQuad infoTextQuad(float W, float H, Vec2f textSize, const InterfaceScale& scale)
{
    return InterfaceQuad{{W * 0.5f, H - 14 * scale.s}, {textSize.x * scale.xs, textSize.y}};
}

InterfaceQuad helpTextQuad(float W, float H, Vec2f textSize, float button, const InterfaceScale& scale)
{
    return InterfaceQuad{{W * 0.5f, H * 0.5f - (button + 32) * scale.s}, {textSize.x * scale.xs, textSize.y}};
}

InterfaceQuad statusPlateQuad(float W, float H, Vec2f textSize, float button, const InterfaceScale& scale)
{
    const InterfaceQuad text = helpTextQuad(W, H, textSize, button, scale);
    // The text width already includes xs, so only the padding is multiplied by it here.
    return InterfaceQuad{text.centre, {text.size.x + 32 * scale.s * scale.xs, text.size.y + 16 * scale.s}};
}
