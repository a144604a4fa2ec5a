#pragma once
// The video bar's rules apart from the player and the controls: where the
// seek knob sits for a position, the chapter ticks and the snap to them, the
// volume slider's snapping at its ends, how often a drag may scrub, and the
// export format's place in the "Export Format" menu.

#include <vector>

// Scrubbing seeks while the seek bar is dragged come at most this often.
inline constexpr double scrubInterval = 0.075;

// Knob offset of a seek bar of `length` for a position: at the position's
// share of the duration (clamped to the track), at the track's start when
// the duration is not positive.
float seekKnobOffset(double position, double duration, float length);

// Chapter ticks along the seek bar: each chapter start's share of the
// duration, clamped to 0..1, in chapter order; none without a positive
// duration.
std::vector<double> chapterMarkPositions(const std::vector<double>& chapterStarts, double duration);

// The volume a knob stands for, with the knob moved to the end it snaps to:
// within 1 % of either end (or past it) the volume is 0 or 1 and the knob
// sits at that end; a track without length gives 0.
struct VolumeKnob {
    double volume = 0;
    float knobOffset = 0;
};
VolumeKnob volumeForKnob(float knobOffset, float length);

// A seek-bar position 0..1 moved to the nearest chapter start within 8
// pixels of the bar (chapter starts as fractions, bar length in pixels).
double snapToNearestChapter(double x, const std::vector<double>& chapterFractions, float barLengthPixels);

// Whether a drag step at `now` may scrub again after the one at `lastScrubAt`.
bool scrubDue(double now, double lastScrubAt);

// The place of a StereoFormat id in the "Export Format" menu (ids 1, 2, 3,
// 5, 6, 7, 8 in that order); 0 for an id not offered there.
int exportFormatPosition(int stereoFormatId);
// The menu's label at that place ("Anaglyph" ... "Light Field").
const char* exportFormatMenuLabel(int position);
