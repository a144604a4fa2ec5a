/*
 * Eases level bars exponentially toward their targets.
 */
#include "render/level_meter.h"

#include <cmath>

LevelBars levelValues{};
LevelBars levelTargets{};

void advanceLevelBars(LevelBars& values, const LevelBars& targets, double dt, bool shown)
{
    if (!shown) {
        values.fill(0.0f);
        return;
    }
    // With a steady target, two half-length frames move a bar as far as one whole frame; 1/60 s
    // closes about 39% of a rise, 18% of a fall.
    const double rise = 1.0 - std::exp(-30.0 * dt);
    const double fall = 1.0 - std::exp(-12.0 * dt);
    for (int i = 0; i < levelBarCount; ++i) {
        const double v = values[i], t = targets[i];
        values[i] = static_cast<float>(v + (t - v) * (t > v ? rise : fall));
    }
}
