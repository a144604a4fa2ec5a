/*
 * Works out the quads of the audio screen by plain arithmetic on an AudioScreenView, keeping no
 * state between calls. Sizes, bar positions and the baseline are computed in viewport pixels and
 * multiplied by sx and sy only when a quad is written. The bars take their spacing from
 * levelMeterMetrics and their height from levelMeterBaseline, so both must return unscaled values.
 */
#include "render/audio_screen_layout.h"

#include <algorithm>

AudioPlaceholderLayout layoutAudioPlaceholder(const AudioScreenView& view)
{
    const float d = std::min({view.viewportWidth, view.viewportHeight, 256.0f});
    const Vec2f centre{view.windowPixelSize.x * 0.5f, view.windowPixelSize.y * 0.5f};
    AudioPlaceholderLayout layout;
    layout.disc = {centre, {d * view.sx, d * view.sy}};
    layout.icon = {centre, {0.5f * d * view.sx, 0.5f * d * view.sy}};
    return layout;
}

LevelMeterMetrics levelMeterMetrics(float viewportWidth)
{
    const float m = 0.7f * viewportWidth;
    LevelMeterMetrics metrics;
    // The cap applies from a width of about 366. Below it, a width of 200 gives m = 140, a step of
    // 3.5 and bars 1.75 wide.
    if (m >= 256.0f) {
        metrics.step = 6.4f;
        metrics.halfWidth = 128.0f;
    } else {
        metrics.step = m / levelBarCount;
        metrics.halfWidth = m * 0.5f;
    }
    metrics.barWidth = std::min(2.0f, metrics.step * 0.5f);
    return metrics;
}

float levelMeterBaseline(const AudioScreenView& view)
{
    const float vh = view.viewportHeight;
    float y0 = 0;
    if (view.withoutCover) {
        y0 = vh * 0.5f - 176.0f;
    } else if (view.stereoEnabled) {
        y0 = 88.0f;
    } else {
        // The cover's height on screen: fitted into the view, zoomed and
        // shrunk by the cover factor.
        const float fit = view.contentAspect > 0 ? std::min(1.0f, view.windowAspect / view.contentAspect) : 1.0f;
        const float coverHeight = vh * fit * view.zoom * view.coverFactor;
        const float sy = view.sy > 0 ? view.sy : 1.0f;
        // With vh 1000, a fitted cover 300 high and no pan, this is 500 - 150 - 48 = 302.
        y0 = vh * 0.5f - view.panY / sy - 0.5f * coverHeight - 48.0f;
    }
    // The middle is applied last and wins in a low view: at vh 120 the result is 60, not 88.
    return std::min(std::max(y0, 88.0f), vh * 0.5f);
}

std::array<InterfaceQuad, levelBarCount> layoutLevelBars(const AudioScreenView& view, const LevelBars& values)
{
    const LevelMeterMetrics metrics = levelMeterMetrics(view.viewportWidth);
    const float y0 = levelMeterBaseline(view);
    const float left = view.viewportWidth * 0.5f - metrics.halfWidth;
    std::array<InterfaceQuad, levelBarCount> bars;
    for (int i = 0; i < levelBarCount; ++i) {
        // The half step makes x a bar's centre and keeps the row symmetric.
        const float x = left + (static_cast<float>(i) + 0.5f) * metrics.step;
        const float height = 34.0f * values[static_cast<size_t>(i)] + 2.0f;
        bars[static_cast<size_t>(i)] = {{x * view.sx, y0 * view.sy}, {metrics.barWidth * view.sx, height * view.sy}};
    }
    return bars;
}
