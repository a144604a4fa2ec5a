/*
 * Turns a control id and a size class into an anchored position, a size and a hover area, tests
 * the pointer against them, and converts slider knob offsets into strength, depth and parallax.
 * Placements are in UI units and know nothing of the window; the two pointer tests bring in its
 * size and scale. applyControlMetrics ties this to the control list and has to run again when the
 * size class changes, because it stores the track sizes in the controls.
 */
#include "layout/control_placement.h"

#include "layout/controls.h"
#include "layout/theme.h"
#include "layout/video_bar_placement.h"

#include <algorithm>
#include <cmath>

namespace {

// Offsets come before anchors here, as in the arguments of placed, while ControlLayout declares
// its anchors first.
struct Corner {
    float offsetX, offsetY, anchorX, anchorY;
};

ControlLayout placed(float w, float h, float offsetX, float offsetY, float anchorX, float anchorY, Corner min,
                     Corner max)
{
    ControlLayout l;
    l.width = w;
    l.height = h;
    l.offsetX = offsetX;
    l.offsetY = offsetY;
    l.anchorX = anchorX;
    l.anchorY = anchorY;
    l.hitMinOffsetX = min.offsetX;
    l.hitMinOffsetY = min.offsetY;
    l.hitMinAnchorX = min.anchorX;
    l.hitMinAnchorY = min.anchorY;
    l.hitMaxOffsetX = max.offsetX;
    l.hitMaxOffsetY = max.offsetY;
    l.hitMaxAnchorX = max.anchorX;
    l.hitMaxAnchorY = max.anchorY;
    return l;
}

}  // namespace

ToolbarMetrics toolbarMetrics(int sizeClass)
{
    ToolbarMetrics m;
    m.buttonSize = UiTheme::toolbarButtonSize(sizeClass);
    m.gap = UiTheme::toolbarButtonGap(sizeClass);
    m.margin = UiTheme::toolbarMargin(sizeClass);
    m.groupGap = UiTheme::toolbarGroupGap(sizeClass);
    m.smallSize = UiTheme::smallControlSize(sizeClass);
    m.sliderSpacing = UiTheme::settingsSliderSpacing(sizeClass);
    // With a button of 40 and a gap of 10, step is 50 and rowOffset 60.
    m.step = m.buttonSize + m.gap;
    m.rowOffset = m.buttonSize + 2 * m.gap;
    return m;
}

// Has to list the same ids as the switch in controlPlacement: an id named only here would be given
// the all-zero layout by applyControlMetrics.
bool hasControlPlacement(int id)
{
    switch (id) {
    case IdLoading: case IdMinimize: case IdFullscreen: case IdOpen: case IdDisc: case IdBatch:
    case IdSave: case IdTrackSelection: case IdOptions: case IdSettings: case IdBack: case IdForward:
    case IdStereo3D: case IdStrength: case IdDepth: case IdOffset: case IdPlay: case IdHelp: case IdClose:
        return true;
    default:
        return false;
    }
}

ControlLayout controlPlacement(int id, int sizeClass)
{
    const ToolbarMetrics m = toolbarMetrics(sizeClass);
    const float S = m.buttonSize, g = m.gap, M = m.margin, G = m.groupGap, K = m.smallSize;
    const float D = m.sliderSpacing, step = m.step, T = m.rowOffset;

    // The two button groups at the top corners, the strip along the bottom
    // edge, and the two columns of buttons: the outer one at the window's
    // edge, the inner one a button and a gap further in.
    const Corner topLeftMin{0, G, 0, 0}, topLeftMax{3 * step, G + 3 * step, 0, 0};
    const Corner topRightMin{-3 * step, G, 1, 0}, topRightMax{0, G + 3 * step, 1, 0};
    const Corner bandMin{0, -2 * T, 0, 1}, bandMax{0, 0, 1, 1};
    const Corner bottomLeftMin{0, -2 * T, 0, 1}, bottomLeftMax{4 * step, -G, 0, 1};
    // With S 40, g 10, M 8 and G 20 the inner column lies 116 from the edge and the outer one 50;
    // the rows lie at 68 and 156, which is two button sizes and a margin apart.
    const float inner = S + step + g + 2 * M;
    const float upperRow = G + M + S, lowerRow = G + 2 * M + 3 * S;
    const float sliderRow = -10 - K;

    switch (id) {
    // Near the loading control means anywhere in the window except the lowest G units.
    case IdLoading: return placed(S, S, 0, 0, 0.5f, 0.5f, {0, 0, 0, 0}, {0, -G, 1, 1});
    case IdMinimize: return placed(S, S, -inner, upperRow, 1, 0, topRightMin, topRightMax);
    case IdFullscreen: return placed(S, S, -inner, lowerRow, 1, 0, topRightMin, topRightMax);
    case IdOpen: return placed(S, S, step, upperRow, 0, 0, topLeftMin, topLeftMax);
    case IdDisc: return placed(S, S, step, lowerRow, 0, 0, topLeftMin, topLeftMax);
    case IdBatch: return placed(S, S, inner, lowerRow, 0, 0, topLeftMin, topLeftMax);
    case IdSave: return placed(S, S, inner, upperRow, 0, 0, topLeftMin, topLeftMax);
    // Shares the place and hover area of the batch button, so moving that one moves both.
    case IdTrackSelection: return controlPlacement(IdBatch, sizeClass);
    case IdOptions: return placed(S, S, step, -T, 0, 1, bottomLeftMin, bottomLeftMax);
    case IdSettings: return placed(S, S, inner, -T, 0, 1, bottomLeftMin, bottomLeftMax);
    // Back and forward react along a whole side of the window, 4 steps wide, less G at the top and
    // bottom.
    case IdBack: return placed(S, S, step, 0, 0, 0.5f, {0, G, 0, 0}, {4 * step, -G, 0, 1});
    case IdForward: return placed(S, S, -step, 0, 1, 0.5f, {-4 * step, G, 1, 0}, {0, -G, 1, 1});
    case IdStereo3D: return placed(S, S, 0, -T, 0.5f, 1, bandMin, bandMax);
    case IdStrength: return placed(K, K, -D, sliderRow, 0.5f, 1, bandMin, bandMax);
    case IdDepth: return placed(K, K, 0, sliderRow, 0.5f, 1, bandMin, bandMax);
    case IdOffset: return placed(K, K, D, sliderRow, 0.5f, 1, bandMin, bandMax);
    case IdPlay: return placed(S, S, -step, -T, 1, 1, {-3 * step, -2 * T, 1, 1}, {0, -G, 1, 1});
    case IdHelp: return placed(S, S, -step, lowerRow, 1, 0, topRightMin, topRightMax);
    case IdClose: return placed(S, S, -step, upperRow, 1, 0, topRightMin, topRightMax);
    // The hover area of an unknown id has no extent, and controlHit leaves out the borders, so it
    // is never hit.
    default: return ControlLayout{};
    }
}

// Anchors scale with the window and offsets with the UI scale, horizontal ones also with
// horizontalFactor. In a window 1920 wide at scale 1 and factor 0.5, an area starting 150 left of
// the right edge begins at 1920 - 75 = 1845.
bool controlHit(const ControlLayout& l, float windowW, float windowH, float uiScale, float pointerX,
                float pointerY, float horizontalFactor)
{
    const float sx = horizontalFactor * uiScale;
    const float minX = l.hitMinAnchorX * windowW + sx * l.hitMinOffsetX;
    const float minY = l.hitMinAnchorY * windowH + uiScale * l.hitMinOffsetY;
    const float maxX = l.hitMaxAnchorX * windowW + sx * l.hitMaxOffsetX;
    const float maxY = l.hitMaxAnchorY * windowH + uiScale * l.hitMaxOffsetY;
    return pointerX > minX && pointerX < maxX && pointerY > minY && pointerY < maxY;
}

bool pointerOverControl(const ControlLayout& l, float knobX, float knobY, float windowW, float windowH,
                        float uiScale, float pointerX, float pointerY, float horizontalFactor)
{
    const float s = horizontalFactor;
    const float cx = uiScale * s * (l.offsetX + knobX) + windowW * l.anchorX;
    const float cy = uiScale * (l.offsetY + knobY) + windowH * l.anchorY;
    // Weighting dy by the factor makes the area an ellipse squeezed like the horizontal offsets:
    // with width 40, scale 1 and factor 0.5 it reaches 20 sideways and 40 up and down. The reach
    // is the full width, not half of it, and the border counts as inside.
    const float dx = pointerX - cx, dy = s * (pointerY - cy);
    const float radius = uiScale * s * l.width;
    return dx * dx + dy * dy <= radius * radius;
}

SliderTrack panelSliderTrack(int sizeClass)
{
    return SliderTrack{UiTheme::sliderLength(sizeClass), UiTheme::sliderThickness(sizeClass)};
}

void applyControlMetrics(std::vector<UiControl>& controls, int sizeClass)
{
    const SliderTrack track = panelSliderTrack(sizeClass);
    for (UiControl& control : controls) {
        if (hasControlPlacement(control.id)) {
            const int id = control.id;
            // Only the id is captured, so the function does not depend on where the control is
            // stored, and it asks for the size class at each call instead of keeping the one
            // passed in.
            control.placement = [id] { return controlPlacement(id, uiSizeClass()); };
        } else if (control.id >= IdVideoSeek && control.id <= IdVideoCaption) {
            // The video bar's controls sit where the bar's last layout put them.
            const int id = control.id;
            control.placement = [id] { return videoBarPlacement(id, videoBarLayout); };
        }
        if (control.panelSlider) {
            // Keep the knob where it was along the track, so the value it
            // stands for does not change with the track's length.
            if (control.sliderLength > 0 && std::isfinite(control.knobOffset)) {
                // Must come before sliderLength is overwritten. A knob at 30 on a track of 200
                // moves to 45 on one of 300, and both give the fraction 0.65. A control without a
                // length yet keeps its offset.
                control.knobOffset *= track.length / control.sliderLength;
            }
            control.sliderLength = track.length;
            control.sliderThickness = track.thickness;
        } else if (control.id == IdVideoSeek || control.id == IdVideoVolume) {
            // These two take only the thickness from the panel track; their length is left alone.
            control.sliderThickness = track.thickness;
        }
    }
}

double sliderFraction(float knobOffset, float trackLength)
{
    if (!(trackLength > 0)) return 0.0;
    if (!std::isfinite(knobOffset)) return 0.5;
    return std::clamp(static_cast<double>(knobOffset) / trackLength + 0.5, 0.0, 1.0);
}

double strengthForKnob(float knobOffset, float trackLength)
{
    // Runs from 0.1 to 0.9, with 0.5 at the middle of the track.
    return 0.1 + 0.8 * sliderFraction(knobOffset, trackLength);
}

double depthForKnob(float knobOffset, float trackLength)
{
    // Runs from 0.25 to 0.75, so a knob three quarters along gives 0.625.
    return 0.25 + 0.5 * sliderFraction(knobOffset, trackLength);
}

// Returns the fraction together with a value that falls as the knob moves right, from 0.02 at the
// left end to 0 at the right; three quarters along it is 0.005.
ParallaxValue parallaxForKnob(float knobOffset, float trackLength)
{
    const double t = sliderFraction(knobOffset, trackLength);
    return ParallaxValue{t, (1.0 - t) / 50.0};
}
