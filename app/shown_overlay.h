#pragma once
// What the overlays of a frame show: the status or persistent message and
// its text, the info line and whether the loading indicator is due. The
// frame loop takes it when it draws and again at the end of the iteration:
// the steps after the draw (message time-outs, export results, a failed
// conversion, the folder dialog's answer) change it, and a loop that then
// slept would keep the old frame, a message that has ended among it, on
// screen until the next input.

#include <string>

struct ShownOverlay {
    bool statusMessage = false;
    double statusShownAt = 0;  // a new message at the same visibility
    bool persistentMessage = false;
    std::string helpText;      // the text the "Help Texture" holds
    bool infoLine = false;
    bool loadingDue = false;   // the loading indicator's target

    bool operator==(const ShownOverlay&) const = default;
};

// The loading indicator is due: a conversion runs or a step waits for its
// item, and no slideshow runs.
bool loadingIndicatorDue();

// The overlay state of the application as it is now.
ShownOverlay shownOverlayNow();
