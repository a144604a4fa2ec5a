/*
 * Builds the seek bar's info line from the knob's position. The fraction is left unclamped, so
 * seekInfoSeconds can tell a knob off either end from one on the track.
 */
#include "ui/seek_info_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

double seekInfoFraction(float knobOffset, float trackLength)
{
    if (!(trackLength > 0)) return -1;
    return static_cast<double>(knobOffset) / trackLength + 0.5;
}

double seekInfoSeconds(double duration, double t)
{
    // Infinity and NaN give 0 too, so an infinite t never reaches the duration branch.
    if (!std::isfinite(t) || t < 0) return 0;
    if (t > 1) return duration;
    // For example, 0.25 of 540 seconds is 135, shown as 2:15.
    const double e = std::min(duration, t * duration);
    return e > 0 ? e : 0;
}

std::string formatSeekTime(double seconds, bool withHours)
{
    // Testing before the cast keeps NaN and infinity out of the integer conversion; fractions are
    // cut, not rounded.
    const int64_t whole = std::isfinite(seconds) && seconds > 0 ? static_cast<int64_t>(seconds) : 0;
    if (withHours) return fmt::format("{}:{:02}:{:02}", whole / 3600, whole % 3600 / 60, whole % 60);
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

std::string seekInfoText(const SeekInfo& info)
{
    const double d = info.duration;
    // The duration decides for both times, so they share one format.
    const bool hours = d >= 3600;
    std::string text = info.audioOnly ? "Audio Location : " : "Video Location : ";
    text += formatSeekTime(seekInfoSeconds(d, info.t), hours);
    text += " / ";
    text += formatSeekTime(d, hours);
    if (info.chapterCount > 0) {
        text += fmt::format("{}{} of {})", info.audioCd ? " (Track " : " (Chapter ", info.chapterIndex + 1,
                            info.chapterCount);
    }
    return text;
}
