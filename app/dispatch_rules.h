#pragma once
// The pure rules of the event dispatch: which keys do what, where the "1" key
// moves the 3D mode, when export is allowed, where the chapter keys go, when
// a release is a double click. Functions of their inputs only, so that the
// tables can be tested case by case.

#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_mouse.h>

#include <optional>
#include <string>

// None of Ctrl, Alt and GUI is held (Shift is allowed).
bool isPlainKey(SDL_Keymod mod);

// F, F11 or keypad 0, or Return with Alt held, and not a repeat: the keys that
// toggle fullscreen, also in busy mode.
bool isFullscreenKey(SDL_Keycode key, SDL_Keymod mod, bool repeat);

enum class StepDirection { None, Back, Forward };
// "a", Left, Up, keypad 4, keypad 8 step back; "d", Right, Down, keypad 2,
// keypad 6 step forward.
StepDirection stepKeyDirection(SDL_Keycode key);

// The position in displayModeTable that the "1" key makes current: the one
// after the selected mode's; the first when that is past the end, onto
// "Disabled" (the last row) or when the mode is not in the table.
int nextDisplayModePosition(int selectedMode);

struct ExportKeyState {
    bool browserShown = false;    // liveIsBrowser and firstFramePresented
    bool liveSource = false;      // liveSourceActive
    bool uiBusy = false;
    bool depthBusy = false;       // a photo depth conversion runs
    bool prefetchRunning = false;
    bool slideshowRunning = false;
    bool validItem = false;       // currentIndex names an item
    bool videoOpen = false;
    int contentFormat = 0;        // Renderer::stereoFormat
    int itemFormat = 0;           // the current item's stereoFormat (F)
    int exportFormat = 1;         // exportFormatId, the "Export Format" option's format (E)
    bool depthMapsShown = false;  // D
};
enum class ExportKeyAction {
    None,
    ExportNow,
    // Stop the slideshow (returning from the flat view), discard a running
    // pre-load and export from a deferred task.
    StopSlideshowThenExport,
};
ExportKeyAction exportKeyAction(const ExportKeyState& s);

// Where a chapter key goes: the chapter to seek to and the info message.
struct ChapterJump {
    int chapter = 0;
    std::string message;
};
// "]" / PageDown (forward) and "[" / PageUp (back) with n chapters, the
// current chapter c, the position and the start time of chapter c. Nothing
// forward from the last chapter; back goes to the previous chapter only within
// 3 s of the chapter's start, else restarts it.
std::optional<ChapterJump> chapterKeyTarget(bool forward, int count, int current, double position,
                                            double currentStart, bool audioCd);

// A left release not consumed by a control toggles maximisation when no
// control is hovered, the options menu is closed, the window is not
// fullscreen and the previous counted release (0 = none) was less than
// 0.25 s ago.
bool releaseTogglesMaximize(bool controlHovered, bool optionsOpen, bool fullscreen, double now,
                            double lastRelease);

// The wheel's vertical amount with the flipped direction undone.
double wheelAmount(float y, SDL_MouseWheelDirection direction);

// A slider press on its track: the knob position 0..1 under the pointer, with
// the track length L in pixels and its centre in pixels; 0 when L <= 0.
double sliderPressFraction(float mouseX, float trackCentre, float trackLengthPixels);

// A knob dragged by relX window units: the new knob offset, clamped to the
// track. unitsPerPixel = (displayScale / pixelRatio) x f; a drag with no
// usable scale leaves the knob where it is.
float draggedKnobOffset(float knobOffset, float relX, float displayScale, float pixelRatio, float f,
                        float trackLength);

// The status line of the one-time AI-engine hint.
std::string engineHintText(bool runtimeStarted, int activeBackend);

// The control ids that still respond to a left press in busy mode.
bool respondsInBusyMode(int controlId);
