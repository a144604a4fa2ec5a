#pragma once
// Small operations on the application's state that several parts of the
// program share. All run on the main thread except queueMediaSelection.

#include "common/upscale_size.h"

#include <string>
#include <utility>
#include <vector>

// Highlights off; with resetMouse the pointer is parked off-screen, with
// hideCursor the system cursor is hidden in fullscreen.
void resetControlHover(bool resetMouse, bool hideCursor);
// The play control's icon from the player's or the slideshow's state.
void updatePlayControlIcon();
// The size a picture is upscaled to for the current "Upscale Resolution" text.
std::pair<int, int> upscaleTargetSize(int w, int h);
void clearAudioView();
int showConvertedCoverArt();
// The shown item is the disc or file open in the title menu or the player.
bool isCurrentItemOpen();
// Hands a media selection to the next frame; any thread.
void queueMediaSelection(const std::vector<std::string>& paths);
void stopVideoDepth(bool leave3D, bool dropDepthTexture);
