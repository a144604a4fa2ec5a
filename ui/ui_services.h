#pragma once
// What the application core and the renderer ask of the user interface.

#include <SDL3/SDL_events.h>

#include <string>

struct Renderer;

void set3DEnabled(bool on);
// Applies the effective render mode for a source format (from the selected
// display mode and the 3D flag).
void applySourceFormat(int stereoFormat);
void setRenderMode(int mode);
void syncFullscreenState();
void showHelpMessage(const std::string& text);
void refreshControls();
void updateAiEngineOptions();
// The info line ("Info Texture"), for example a chapter number.
void showInfoMessage(const std::string& text);
// Makes an output mode current; with select it is also the mode that the
// internal flat view returns to.
void setDisplayMode(int mode, bool select);
// Opens the options menu when closed, closes it when open (closing applies
// the deferred options and saves the settings).
void toggleOptionsPanel();
// Ends a drag of activeControl, a seek-bar drag and a pan drag.
void endSliderDrag(bool commit);
void showVideoControls(bool visible);
void update3DToggleControl();
void updateFullscreenControl();
void close3DSettingsPanel();
void scrollMenu(float delta);
// Recomputes the controls' metrics for the current size class.
void relayoutUi();
std::string exportFormatLabel();

// The options menu and the guide overlay are drawn by the interface pass;
// until they exist these keep their state empty.
void resetMenuTextAtlas();
void renderMenuTextures(Renderer& renderer);
void layoutOptionsMenu(Renderer& renderer);
namespace GuideOverlay {
void open(int page);
void release();
// 1 when the overlay closed itself, 2 when a stored choice changed, else 0.
int handleEvent(const SDL_Event& event, SDL_Window* window);
}  // namespace GuideOverlay
