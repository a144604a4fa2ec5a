#pragma once
// The video control bar: the seek bar, the volume slider and the audio and
// caption buttons shown while media play.

#include <string>

// Ends a drag of activeControl, a seek-bar drag and a pan drag.
void endSliderDrag(bool commit);
void showVideoControls(bool visible);
std::string exportFormatLabel();
struct UiControl;
// The info line's text while the seek bar is hovered or dragged.
std::string seekInfoText(const UiControl& seekBar);
