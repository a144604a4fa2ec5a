// The render mode as the interface sets it, and the help and info messages.
#include "ui/ui_services.h"

#include "layout/theme.h"
#include "render/content_layout.h"
#include "render/native_display.h"
#include "render/renderer.h"
#include "render/text_texture.h"
#include "ui/ui_globals.h"

#include <SDL3/SDL_timer.h>

void setRenderMode(int mode)
{
    renderMode = mode;
    renderer.outputMode = mode;
    // Choosing Light Field after the start-up probe looks for the displays again.
    if (mode == OutputLightField && !lenticularProbePending) closeNativeOutput(renderer, true);
    updateContentLayout(renderer);
}

void showHelpMessage(const std::string& text)
{
    renderTextTexture(renderer, text, helpFont, &helpTexture, helpTextSize, "Help Texture");
    statusMessageVisible = true;
    statusMessageTime = SDL_GetTicks() / 1000.0;
}

void showInfoMessage(const std::string& text)
{
    renderer.infoLine = text;
    renderTextTexture(renderer, text, infoFont, &infoTexture, infoTextSize, "Info Texture");
    infoMessageVisible = true;
    infoMessageTime = SDL_GetTicks() / 1000.0;
    infoFadeTarget = 1.0f;
}
