#pragma once
// The controls kept in step with the application state: output modes as the
// interface switches them, the 3D toggle and settings panel, the options
// menu's toggle, the relayout after a resize and the refresh of every control.

struct ControlStateSnapshot;

// The 3D settings panel (the three sliders) is open. (Whether the video
// control bar is shown, videoControlsShown, is kept by showVideoControls.)
extern bool settingsPanelOpen;

// Turns 3D output on or off (the application's and the renderer's flag), with
// the 2D/3D control, and the settings panel only while 3D is on.
void set3DEnabled(bool on);
// Applies the effective render mode for a source format (from the selected
// display mode and the 3D flag).
void applySourceFormat(int stereoFormat);
// Reads the main window's fullscreen flag into the application and the
// renderer, updates the fullscreen control and re-applies the source format
// for the fullscreen-only modes.
void syncFullscreenState();
// Recomputes every control's tooltip, state-dependent icon, visibility and
// hover state, controlHovered and the info line; nothing while the guide
// overlay is open.
void refreshControls();
// What the visibility rules read, taken from the application's state now.
ControlStateSnapshot takeControlStateSnapshot();
// Makes an output mode current; with select it is also the mode that the
// internal flat view returns to.
void setDisplayMode(int mode, bool select);
// Opens the options menu when closed, closes it when open (closing applies
// the deferred options, asks for the depth work they need and saves the
// settings).
void toggleOptionsPanel();
// The 3D settings control (19): opens the panel when closed, closes it when open.
void toggle3DSettingsPanel();
// Control 28's icon and tooltip from the 3D flag and the display mode.
void update3DToggleControl();
// Control 8's icon and tooltip from the fullscreen flag.
void updateFullscreenControl();
void close3DSettingsPanel();
// After a change of window pixel size or display scale: the size class, the
// fonts, the options menu's texts and layout, the controls' metrics, and the
// help message rendered again at the new size.
void relayoutUi();
