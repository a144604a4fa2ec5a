#pragma once
// What the application core and the renderer ask of the user interface.

#include "ui/ai_engine.h"
#include "ui/controls_state.h"
#include "ui/guide_overlay.h"
#include "ui/options_menu.h"
#include "ui/video_bar.h"

#include <string>

void setRenderMode(int mode);
void showHelpMessage(const std::string& text);
// The info line ("Info Texture"), for example a chapter number.
void showInfoMessage(const std::string& text);
