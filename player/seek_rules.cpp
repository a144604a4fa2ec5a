#include "player/seek_rules.h"

#include <algorithm>
#include <cmath>

double clampSeekTarget(double seconds, double duration, bool discTitle)
{
    if (std::isnan(seconds)) return 0;
    if (!(duration > 0)) return seconds;
    double target = std::clamp(seconds, 0.0, duration);
    if (discTitle && duration > 1.0) target = std::min(target, duration - 1.0);
    return target;
}

double discSeekBackoff(double requested, bool stereoDecoder)
{
    if (requested >= 0) return requested;
    return stereoDecoder ? 0.0 : blurayDefaultBackoff;
}

DiscRetry discRetryFor(double until, bool dvd)
{
    // A DVD's time map is coarse: start 30 s early. A Blu-ray keeps its target
    // and lands 8 s before it.
    if (dvd) return {std::max(0.0, until - 30.0), 0.0};
    return {until, 8.0};
}
