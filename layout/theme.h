#pragma once
// The interface theme: metrics per size class, the colour palette with its
// opacity levels and the colour transform for anaglyph output; beside it the
// size class itself and three small geometry helpers.

#include "common/vec2.h"
#include "layout/control_layout.h"

// Palette entries of UiTheme::color.
enum UiColorId : int {
    Black = 0,
    White = 1,
    Grey = 2,
    Accent = 3,
    Navy = 4,
};

// Opacity levels of UiTheme::color.
enum UiOpacityId : int {
    Opaque = 0,  // 1.0
    Strong = 1,  // 0.67
    Half = 2,    // 0.5
    Faint = 3,   // 0.33
};

struct UiColor {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
};

// All values are fixed tables; every instance is equal, and the getters can
// be called on an instance or on the type. Metrics are in logical pixels
// before the UI scale, indexed by size class 0, 1 or 2 (other values are
// clamped into that range).
struct UiTheme {
    static float helpFontSize(int sizeClass);
    static float infoFontSize(int sizeClass);
    static float menuFontSize(int sizeClass);
    static float menuItemWidth(int sizeClass);
    static float menuItemGap(int sizeClass);
    static float toolbarButtonSize(int sizeClass);
    static float toolbarButtonGap(int sizeClass);
    static float toolbarMargin(int sizeClass);
    static float smallControlSize(int sizeClass);
    static float sliderLength(int sizeClass);
    static float sliderThickness(int sizeClass);
    static float settingsSliderSpacing(int sizeClass);
    static float toolbarGroupGap(int sizeClass);

    // The palette colour (UiColorId) with the opacity level (UiOpacityId) as
    // alpha. Ids out of range are clamped to the nearest valid one.
    static UiColor color(int colorId, int opacityId);

    // The colour to draw so that an interface element keeps its look through
    // red-cyan glasses: both eyes' matrices, each clamped to 0..1, summed, then
    // the per-channel display gamma. Alpha passes through.
    static UiColor anaglyphUiColor(UiColor color);
};

// Sets the size class from the smaller side of a logical window size:
// up to 1200 -> 0, up to 1600 -> 1, larger -> 2.
void setUiSizeClass(float width, float height);

// The current size class; 1 until setUiSizeClass is first called, so metrics
// read during static initialisation are those of class 1.
int uiSizeClass();

// Display size of a picture fitted into the view, keeping its aspect ratio;
// a zoom below 1 leaves a margin of (1 - zoom) x the view's smaller side.
// Scales up or down; rounds to whole pixels. An empty picture or no room
// gives (0, 0).
Vec2f fitImageSize(Vec2f imageSize, Vec2f viewSize, float zoom);

// One animation step from current toward target by the fraction t; close to
// the target it moves in fixed steps of 0.003 and then lands on it exactly.
double easeToward(double current, double target, double t);

// Window position of a control in drawing coordinates (y up from the bottom
// edge). The layout measures y down from the top edge; offsets (and the extra
// offset, such as a slider's knob offset, when given) are multiplied by scale.
Vec2f layoutToPixels(float windowPixelWidth, float windowPixelHeight, const ControlLayout& layout,
                     const Vec2f* extra, Vec2f scale);
