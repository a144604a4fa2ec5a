#pragma once
// What the application core and the renderer ask of the user interface.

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

// The options menu and the guide overlay are drawn by the interface pass;
// until they exist these keep their state empty.
void resetMenuTextAtlas();
void renderMenuTextures(Renderer& renderer);
void layoutOptionsMenu(Renderer& renderer);
namespace GuideOverlay {
void open(int page);
void release();
}  // namespace GuideOverlay
