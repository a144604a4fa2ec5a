#pragma once
// The rules the frame loop applies each frame, as pure functions.

#include <cstdint>
#include <filesystem>
#include <string>

// Stores one frame interval in the ring of 16 and returns their mean, the
// step of every animation.
double advanceFrameTimes(double (&times)[16], int& index, double& lastTime, double now);

// The content fade's value in the frame that first shows a picture fading
// in: already one step of the fade (9 per second of the mean frame
// interval), so that this frame shows some of the picture instead of none.
double fadeInFirstStep(double frameAverage);

// Takes the whole wheel notches out of `notches` (the fraction stays for
// later) and returns the new zoom target: times 1.11 per notch in, divided
// per notch out, never below 1 nor above 4.31.
double zoomTargetAfterNotches(double zoomTarget, double& notches);

// The status message hides after 4 s when it is the long message, else after
// the time-out.
bool statusMessageExpired(double now, double shownAt, double longMessageAt, double timeout);

// Whether the message that the long message (the one-time AI-engine hint)
// covered comes back into the "Help Texture" when the long one ends: that
// message is still due (a persistent message, or the help message standing
// in for the content, such as the start screen's hint), it is known, and
// the texture still holds the long message, which nothing else replaced.
bool coveredMessageReturns(bool coveredStillDue, const std::string& covered, const std::string& helpText,
                           const std::string& longText);

// "Downloading Depth Model... 42%" with a known total (never above 100), the
// plain text without one.
std::string downloadProgressText(const std::string& text, uint64_t downloaded, uint64_t total);

// A folder name for the batch message: over 18 bytes it is cut to 15 bytes
// (never inside a UTF-8 character) and "...".
std::string batchFolderLabel(const std::string& name);

// The "Force 3D Format" item that shows a forced stereo format.
int forcedFormatMenuItem(int stereoFormat);

// The render mode for the fullscreen-only display modes (Color + Depth and
// the two side-by-side modes): the mode in fullscreen, outside it 1 for
// stereo content and 0 for flat content.
int fullscreenModeRenderMode(int selectedMode, bool fullscreen, int contentFormat);

// The hint a chosen 3D mode needs in this window, or null: Color + Depth
// and the side-by-side modes show their two views only in fullscreen ("Go
// Fullscreen to Enable 3D" in a window, maximised or not), and Light Field
// needs a lenticular display, which the one-time probe may not have found.
struct ModeHintInput {
    int selectedMode = 0;  // the output mode chosen in "3D Mode"
    bool stereoEnabled = false;
    bool fullscreen = false;
    bool lenticularProbed = false;  // the one-time display probe has run
    bool lenticularFound = false;
};
const char* modeHintText(const ModeHintInput& in);

// Which item a served step request shows.
struct StepTarget {
    bool back = false;
    bool forward = false;
    bool jump = false;
};
int chooseStepIndex(const StepTarget& request, int current, int previousSameKind, int nextSameKind, int picked,
                    int count);

// The step guard of the frame loop: strictly more than 0.25 s (3D on) or
// 0.125 s (off) since the last change, and the content fade past 0.75.
bool stepMayBeServed(double now, double lastChange, bool stereoOn, double contentFade);

// A folder chosen in the folder dialog holds a Blu-ray or a DVD: told from
// its structure alone, so that a folder named like an image is never handed
// to the disc libraries on the main thread.
bool chosenFolderIsDisc(const std::filesystem::path& folder);

// The highlight a control eases toward, and whether it is there at once
// (`at`): the loading indicator's follows whether it is due; a pressed
// control is lit at once, a hovered one eases in, any other out; the
// controls that stand out on the empty screen stay lit. A highlight at its
// target costs no frames.
struct ControlHighlight {
    double target = 0;
    bool at = false;
};
ControlHighlight controlHighlight(bool loadingIndicator, bool loadingDue, int hoverState, bool standsOut);
