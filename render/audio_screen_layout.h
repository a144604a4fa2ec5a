#pragma once
// Where the audio screen's pieces go, without the GPU: the faint disc that
// stands in for a missing cover and the row of level bars under the cover.

#include "common/vec2.h"
#include "render/level_meter.h"

#include <array>

// One quad of the interface: its centre and full size in interface units
// (origin bottom-left, y up).
struct InterfaceQuad {
    Vec2f centre;
    Vec2f size;
};

// The part of the window one copy of the interface is drawn into and what
// the meter's baseline depends on.
struct AudioScreenView {
    float viewportWidth = 0, viewportHeight = 0;  // vw, vh in viewport pixels
    float sx = 1, sy = 1;                         // viewport lengths to interface units
    Vec2f windowPixelSize;
    bool withoutCover = false;
    bool stereoEnabled = false;
    float panY = 0;  // pixels
    float windowAspect = 1, contentAspect = 1;
    float zoom = 1;
    float coverFactor = 0;  // share of the target the cover takes at zoom 1
};

struct AudioPlaceholderLayout {
    InterfaceQuad disc;
    InterfaceQuad icon;
};

// The disc in the window centre, as wide as the smaller side of the view
// but at most 256 viewport pixels, with the music icon at half that size.
AudioPlaceholderLayout layoutAudioPlaceholder(const AudioScreenView& view);

struct LevelMeterMetrics {
    float step = 0;       // from one bar's centre to the next
    float halfWidth = 0;  // half the width of the row
    float barWidth = 0;
};

// The row of 40 bars spans 70 % of the view's width, but no more than 256
// viewport pixels (a step of 6.4); a bar is half a step wide, at most 2.
LevelMeterMetrics levelMeterMetrics(float viewportWidth);

// The height (viewport pixels from the bottom) the bars stand on: 176 below
// the centre without a cover; 88 in 3D output (the cover fills the view);
// else 48 below the cover's lower edge as pan, zoom and the cover factor put
// it. Never below 88 nor above the middle of the view.
float levelMeterBaseline(const AudioScreenView& view);

// The 40 bars centred on the baseline, 2 units tall at rest and 36 at a
// level of 1.
std::array<InterfaceQuad, levelBarCount> layoutLevelBars(const AudioScreenView& view, const LevelBars& values);
