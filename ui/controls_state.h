#pragma once
// The controls kept in step with the application state: output modes as the
// interface switches them, the 3D toggle and settings panel, the options
// menu's toggle, the relayout after a resize and the refresh of every control.

void set3DEnabled(bool on);
// Applies the effective render mode for a source format (from the selected
// display mode and the 3D flag).
void applySourceFormat(int stereoFormat);
void syncFullscreenState();
void refreshControls();
// Makes an output mode current; with select it is also the mode that the
// internal flat view returns to.
void setDisplayMode(int mode, bool select);
// Opens the options menu when closed, closes it when open (closing applies
// the deferred options and saves the settings).
void toggleOptionsPanel();
void update3DToggleControl();
void updateFullscreenControl();
void close3DSettingsPanel();
// Recomputes the controls' metrics for the current size class.
void relayoutUi();
