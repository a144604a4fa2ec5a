#pragma once
// The video control bar's sizes and the placement of its four controls (seek
// bar, volume slider, audio and caption buttons), centred along the bottom
// edge of the window.

#include "layout/control_layout.h"

// Bar metrics in UI units: the button span B, the gap between elements, the
// volume and seek track lengths and the bar's total width.
struct VideoBarMetrics {
    float buttonSpan = 0;
    float gap = 0;
    float volumeLength = 0;
    float seekLength = 0;
    float width = 0;
    float controlSize = 0;  // the small control size K
    float rowOffset = 0;    // the toolbar's row offset T
};

// The bar for a window windowPixelWidth pixels wide at a UI scale (at least
// 0.01 counts); halfWidth for output that shows the interface at half width
// (SBS Full in fullscreen). The seek track is at least B long and the bar at
// least 6.4 B + 3 gaps wide; at most 12 slider lengths (halved) are used.
VideoBarMetrics videoBarMetrics(int sizeClass, float windowPixelWidth, float uiScale, bool halfWidth);

// The bar as layoutVideoControls last sized it; the placements of controls
// 40 to 43 read it (all zero before the first layout).
extern VideoBarMetrics videoBarLayout;

// Placement of control 40, 41, 42 or 43 on a bar; an all-zero layout for
// any other id.
ControlLayout videoBarPlacement(int id, const VideoBarMetrics& bar);
