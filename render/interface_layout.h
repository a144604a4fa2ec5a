#pragma once
// Where the interface pass puts the controls, slider tracks, chapter ticks,
// info bar and drawn pointer, and the colours it draws them in, without the
// GPU. Positions are quad centres in interface units (window pixels, origin
// bottom-left, y up); sizes are full widths and heights.

#include "common/vec2.h"
#include "layout/control_layout.h"
#include "layout/theme.h"
#include "render/audio_screen_layout.h"

struct UiControl;

// What every element of one interface copy is scaled by: the window the
// layouts are measured in, the UI scale s and the horizontal stretch xs.
struct InterfaceScale {
    Vec2f window;  // window pixel size
    float s = 1;
    float xs = 1;
    int sizeClass = 1;
};

// The theme colours of the interface for an output mode and background:
// accent and accentSoft are mapped for red-cyan glasses in the anaglyph
// modes; the slider tracks and chapter ticks turn dark on the Light
// background.
struct InterfacePalette {
    UiColor accent;
    UiColor accentSoft;
    UiColor white;
    UiColor track;
    UiColor shade;
    UiColor black;
    UiColor chapterTick;
};
InterfacePalette interfacePalette(int outputMode, int backgroundMode);

// The colour an element takes in the depth half of Color + Depth (opaque
// white: the interface sits on one flat plane there), else its own.
UiColor inDepthHalf(const UiColor& colour, bool depthHalf);

// The track capsule of a slider: centred where its placement puts it, its
// track length and thickness scaled by (s xs, s).
InterfaceQuad sliderTrackQuad(const ControlLayout& placement, float trackLength, float trackThickness,
                              const InterfaceScale& scale);
// The stretch point r = 0.5 x height / width that makes the round slider
// texture a capsule of the quad's size (shapeParam (r, 1 - r)); 0.5 for an
// empty quad.
float capsuleStretch(const InterfaceQuad& quad);

// Whether a chapter mark at p (a fraction of the duration) gets a tick: the
// ends of the bar carry none.
bool chapterTickShown(double p);
// The tick of a mark at p on a track quad of the given thickness (UI units).
InterfaceQuad chapterTickQuad(const InterfaceQuad& track, double p, float trackThickness, float s);

// The base size b of a control: the small control size for sliders and the
// audio and caption buttons, else the toolbar button size.
float controlBaseSize(int id, int kind, int sizeClass);
// The plate and icon of a control: 2 b s square (times xs in width) where
// its placement, plus a slider's knob offset, puts it.
InterfaceQuad controlQuad(const UiControl& control, const ControlLayout& placement, const InterfaceScale& scale);

// The drawn pointer: toolbar button size x s (times xs in width), 9 units
// right of and 16 below the pointer position (window pixels, y down).
InterfaceQuad pointerQuad(Vec2f mousePosition, const InterfaceScale& scale);

// The info bar along the top edge of a W x H target and the info text in it.
InterfaceQuad infoBarQuad(float W, float H, Vec2f textSize, const InterfaceScale& scale);
InterfaceQuad infoTextQuad(float W, float H, Vec2f textSize, const InterfaceScale& scale);

// The help message under the window's centre (button + 32 units below it,
// b the toolbar button size) and the dark plate a status message shown over
// the picture lies on: the text with 16 units beside and 8 above and below.
InterfaceQuad helpTextQuad(float W, float H, Vec2f textSize, float button, const InterfaceScale& scale);
InterfaceQuad statusPlateQuad(float W, float H, Vec2f textSize, float button, const InterfaceScale& scale);
