#pragma once
// The pointer over the main window: whether it lies on a slider's track, and
// whether the system cursor shows (in fullscreen it hides with the controls).
// Main thread.

struct UiControl;

// The pointer lies on the track of a slider (its hit area is twice as thick);
// the horizontal offsets count sx times and the vertical ones sy times.
bool isMouseOverSlider(const UiControl& control, float sx, float sy);
// In fullscreen with the pointer over the window and allowHide, the system
// cursor is hidden (and the renderer's cursorHidden set); otherwise shown.
void updateCursorVisibility(bool allowHide);
