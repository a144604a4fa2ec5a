#pragma once
// The info line shown while the seek bar is hovered or dragged: where the
// knob points, the length of the media and, with chapters, which one.

#include <string>

struct SeekInfo {
    double duration = 0;  // seconds; not positive for a source without length
    // The knob's relative place along the track (offset / length + 0.5);
    // below 0 or past 1 when the knob is off the track, and negative when
    // the track has no length.
    double t = 0;
    bool audioOnly = false;
    bool audioCd = false;     // chapters are an audio CD's tracks
    int chapterCount = 0;     // 0: no chapters
    int chapterIndex = 0;     // the chapter (0-based) at seekInfoSeconds
};

// The relative place of a knob for the info line: -1 when the track has no
// length, else offset / length + 0.5, unclamped.
double seekInfoFraction(float knobOffset, float trackLength);

// The time the knob points at: 0 before the track, the duration past it,
// else t x duration, never negative.
double seekInfoSeconds(double duration, double t);

// Whole seconds as "h:mm:ss" (withHours) or "m:ss"; a non-positive time
// formats as zero.
std::string formatSeekTime(double seconds, bool withHours);

// "Video Location : 4:07 / 9:00", "Audio Location : " for audio-only media,
// and " (Chapter 2 of 5)" or, for an audio CD, " (Track 2 of 5)" after it.
// Hours are shown for media of an hour or more.
std::string seekInfoText(const SeekInfo& info);
