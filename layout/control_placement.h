#pragma once
// Where each toolbar, side and 3D-panel control sits for a size class, the
// pointer test against a control's hit area, the sliders' track sizes and
// the values the 3D-panel sliders stand for.

#include "layout/control_layout.h"

#include <vector>

struct UiControl;

// Toolbar metrics of a size class (UI units): button size S, gap g, margin M,
// group gap G, small control size K, 3D slider spacing D, step = S + g and
// the row offset T = S + 2g.
struct ToolbarMetrics {
    float buttonSize = 0;
    float gap = 0;
    float margin = 0;
    float groupGap = 0;
    float smallSize = 0;
    float sliderSpacing = 0;
    float step = 0;
    float rowOffset = 0;
};
ToolbarMetrics toolbarMetrics(int sizeClass);

// True for the controls whose place controlPlacement gives (every control of
// the list except the video bar, which is laid out from the window width).
bool hasControlPlacement(int id);

// The placement and hit area of a control in a size class; an all-zero
// layout for an id without one.
ControlLayout controlPlacement(int id, int sizeClass);

// Whether a pointer in window pixels (y down from the top edge) lies in the
// control's hit area: each corner sits at anchor x window size + uiScale x
// offset, the horizontal offsets times horizontalFactor (2 while SBS Full is
// shown fullscreen, where the interface is drawn in both halves). The edges
// count as outside.
bool controlHit(const ControlLayout& layout, float windowW, float windowH, float uiScale, float pointerX,
                float pointerY, float horizontalFactor = 1.0f);

// Whether the pointer is over the control itself: within a circle of radius
// uiScale x s x width around its centre (its position plus the knob offset),
// with vertical distances counted s times, s the horizontal factor.
bool pointerOverControl(const ControlLayout& layout, float knobX, float knobY, float windowW, float windowH,
                        float uiScale, float pointerX, float pointerY, float horizontalFactor = 1.0f);

// Track length and thickness of the three 3D-panel sliders (UI units).
struct SliderTrack {
    float length = 0;
    float thickness = 0;
};
SliderTrack panelSliderTrack(int sizeClass);

// Sets every control's placement function (reading the size class current at
// each call) and the sliders' track sizes for the size class: the 3D-panel
// sliders get the theme's length and thickness with their knobs kept at the
// same relative position; the video bar's sliders get the thickness (their
// length comes from the bar's layout).
void applyControlMetrics(std::vector<UiControl>& controls, int sizeClass);

// The knob's relative position t = offset / length + 0.5, clamped to 0..1;
// 0 when the length is not positive, 0.5 for a knob offset that is not a
// number.
double sliderFraction(float knobOffset, float trackLength);

// The 3D-panel sliders' values from their knob: stereo strength 0.1..0.9,
// depth range 0.25..0.75, parallax position t with offset (1 - t) / 50.
double strengthForKnob(float knobOffset, float trackLength);
double depthForKnob(float knobOffset, float trackLength);
struct ParallaxValue {
    double position = 0;
    double offset = 0;
};
ParallaxValue parallaxForKnob(float knobOffset, float trackLength);
