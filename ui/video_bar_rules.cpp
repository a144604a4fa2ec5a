/*
 * Computes slider positions, snapping, scrub pacing and menu places from the arguments alone,
 * without player, controls or changeable shared state. Knob offsets run from minus half the track
 * length to plus half, matching fractions 0 to 1. Divisions by a duration or length come after a
 * test that it is positive.
 */
#include "ui/video_bar_rules.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Ids have a gap, so an id is no index: id 5 is at place 3, "SBS Half". Both tables must keep the
// same order and length.
constexpr int exportFormatIds[] = {1, 2, 3, 5, 6, 7, 8};
constexpr const char* exportFormatLabels[] = {"Anaglyph", "Color + Depth", "SBS Full",    "SBS Half",
                                              "Free View", "Free View LRL", "Light Field"};

}  // namespace

float seekKnobOffset(double position, double duration, float length)
{
    if (!(duration > 0)) return -0.5f * length;
    // The finite test comes first because clamp would let NaN through. Position 30 of 120 on a
    // length of 400 gives -100.
    const double share = std::isfinite(position) ? std::clamp(position / duration, 0.0, 1.0) : 0.0;
    return static_cast<float>((share - 0.5) * length);
}

std::vector<double> chapterMarkPositions(const std::vector<double>& chapterStarts, double duration)
{
    std::vector<double> marks;
    if (!(duration > 0)) return marks;
    marks.reserve(chapterStarts.size());
    for (double start : chapterStarts) marks.push_back(std::clamp(start / duration, 0.0, 1.0));
    return marks;
}

VolumeKnob volumeForKnob(float knobOffset, float length)
{
    const double t = length > 0 ? static_cast<double>(knobOffset) / length + 0.5 : 0.0;
    if (!(length > 0) || !(t > 0.01)) return {0.0, -0.5f * length};
    if (t >= 0.99) return {1.0, 0.5f * length};
    return {t, knobOffset};
}

double snapToNearestChapter(double x, const std::vector<double>& chapterFractions, float barLengthPixels)
{
    if (!(barLengthPixels > 0)) return x;
    // Starts as the reach, then shrinks to the closest distance found. The strict comparison
    // leaves out a chapter exactly at the reach, and the earlier one wins a tie.
    double best = 8.0 / barLengthPixels;
    double result = x;
    for (double c : chapterFractions) {
        c = std::clamp(c, 0.0, 1.0);
        const double d = std::fabs(x - c);
        if (d < best) {
            result = c;
            best = d;
        }
    }
    return result;
}

bool scrubDue(double now, double lastScrubAt)
{
    // Clock readings are whole milliseconds in seconds: 75 ms counts in full
    // though the difference of two such doubles may fall a hair short.
    return now - lastScrubAt >= scrubInterval - 1e-9;
}

int exportFormatPosition(int stereoFormatId)
{
    const auto found = std::find(std::begin(exportFormatIds), std::end(exportFormatIds), stereoFormatId);
    return found == std::end(exportFormatIds) ? 0 : static_cast<int>(found - std::begin(exportFormatIds));
}

const char* exportFormatMenuLabel(int position)
{
    if (position < 0 || position >= static_cast<int>(std::size(exportFormatLabels))) position = 0;
    return exportFormatLabels[position];
}
