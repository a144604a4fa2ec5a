#pragma once
// The video control bar: the seek bar, the volume slider and the audio and
// caption buttons shown while media play.

#include <string>

struct UiControl;

// The video control bar is shown (while a player is active).
extern bool videoControlsShown;
// When the last scrubbing seek of a seek-bar drag was asked for (seconds of
// videoBarClock); a press sets it one scrub interval back, so that the first
// drag step scrubs at once.
extern double lastScrubAt;
// The clock of the seek bar's scrub pacing and of the info line it shows,
// SDL's milliseconds since start in seconds; tests put their own in.
extern double (*videoBarClock)();

// Sizes the seek and volume tracks from the window, places both knobs and
// rebuilds the renderer's chapter ticks.
void layoutVideoControls();
// Ends a drag of activeControl, a seek-bar drag and a pan drag. A seek-bar
// drag seeks to the knob with commit, else the knob returns to the playing
// position; playback then resumes as it was at the press.
void endSliderDrag(bool commit);
// Shows or hides the bar (and the play control with it); hiding ends a drag
// of the seek bar or the volume slider, committing it unless a disc plays.
void showVideoControls(bool visible);
// The actions of the seek bar (40) and the volume slider (41), run for each
// press and drag step with activeControl set to the slider.
void seekBarAction();
void volumeSliderAction();
// A seek-bar position 0..1 moved to the nearest start of the open video's
// chapters within 8 pixels of the seek bar; as it is without chapters.
double snapSeekToChapter(double x);
// The info line for the seek bar: where its knob points, the duration and
// the chapter there.
std::string seekInfoText(const UiControl& seekBar);
// The label of the export format chosen under "Export Format".
const std::string& exportFormatLabel();
