/*
 * Divides the window width by the UI scale, takes off the parts of fixed size and gives the rest
 * to the seek track. The placement then walks the same parts from the bar's left end and shifts
 * each centre by half the bar width, so both functions must count the same spans and gaps.
 */
#include "layout/video_bar_placement.h"

#include "layout/control_placement.h"
#include "layout/controls.h"
#include "layout/theme.h"

#include <algorithm>

VideoBarMetrics videoBarLayout;

VideoBarMetrics videoBarMetrics(int sizeClass, float windowPixelWidth, float uiScale, bool halfWidth)
{
    const float u = std::max(0.01f, uiScale);
    const float h = halfWidth ? 0.5f : 1.0f;
    const float K = UiTheme::smallControlSize(sizeClass);
    const float L = UiTheme::sliderLength(sizeClass);
    VideoBarMetrics bar;
    bar.controlSize = K;
    bar.rowOffset = toolbarMetrics(sizeClass).rowOffset;
    bar.buttonSpan = 2 * K;
    bar.gap = 0.75f * UiTheme::toolbarMargin(sizeClass);
    bar.volumeLength = 1.4f * bar.buttonSpan;
    const float B = bar.buttonSpan, g = bar.gap, V = bar.volumeLength;
    // The inner max keeps the upper bound from falling below B, which std::clamp requires.
    const float raw = std::clamp((windowPixelWidth / u - 2 * bar.rowOffset) * h, B, std::max(B, 12 * L * h));
    // At the floor, 6.4 B + 3 g less V = 1.4 B, 4 B and 3 g leaves exactly B. The 4 B are one span
    // each for the seek bar, volume slider and two buttons.
    bar.seekLength = std::max(std::max(raw, 6.4f * B + 3 * g) - V - 2 * B - 2 * B - 3 * g, B);
    bar.width = bar.seekLength + V + 4 * B + 3 * g;
    return bar;
}

ControlLayout videoBarPlacement(int id, const VideoBarMetrics& bar)
{
    const float B = bar.buttonSpan, g = bar.gap;
    const float seekSpan = bar.seekLength + B;
    const float volumeSpan = bar.volumeLength + B;
    float centre = 0;
    switch (id) {
    case IdVideoSeek: centre = seekSpan / 2; break;
    case IdVideoVolume: centre = seekSpan + g + volumeSpan / 2; break;
    case IdVideoAudio: centre = seekSpan + g + volumeSpan + g + B / 2; break;
    case IdVideoCaption: centre = seekSpan + g + volumeSpan + g + B + g + B / 2; break;
    default: return ControlLayout{};
    }
    ControlLayout l;
    l.width = bar.controlSize;
    l.height = bar.controlSize;
    l.offsetX = centre - bar.width / 2;
    l.offsetY = -10 - bar.controlSize;
    l.anchorX = 0.5f;
    l.anchorY = 1;
    // The bottom band: a full-width strip two rows high along the bottom edge.
    l.hitMinOffsetY = -2 * bar.rowOffset;
    l.hitMinAnchorY = 1;
    l.hitMaxAnchorX = 1;
    l.hitMaxAnchorY = 1;
    return l;
}
