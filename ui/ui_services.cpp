#include "ui/ui_services.h"

#include "app/app_state.h"
#include "player/video_player.h"
#include "render/content_layout.h"
#include "render/renderer.h"
#include "render/text_texture.h"
#include "ui/render_mode_choice.h"

#include <SDL3/SDL_timer.h>

extern bool statusMessageVisible;
extern double statusMessageTime;

void set3DEnabled(bool on)
{
    stereoEnabled = on;
    renderer.stereoEnabled = on;
}

void setRenderMode(int mode)
{
    renderMode = mode;
    renderer.outputMode = mode;
    updateContentLayout(renderer);
}

void applySourceFormat(int stereoFormat)
{
    RenderModeInput in;
    in.displayMode = selectedDisplayMode;
    in.sourceFormat = stereoFormat;
    in.stereoEnabled = stereoEnabled;
    in.fullscreen = isFullscreen;
    in.liveActive = liveSourceActive;
    in.playerShowsVideo = videoOpen && videoPlayer.isOpen();
    const RenderModeChoice choice = chooseRenderMode(in);
    if (choice.turn3DOff) set3DEnabled(false);
    setRenderMode(choice.renderMode);
}

void syncFullscreenState()
{
    if (renderer.window) {
        isFullscreen = (SDL_GetWindowFlags(renderer.window) & SDL_WINDOW_FULLSCREEN) != 0;
    }
    renderer.zoom = 1.0;
    renderer.pan = {0, 0};
    renderer.fullscreen = isFullscreen;
    renderer.maximized = windowMaximized;
    updateContentLayout(renderer);
    if (selectedDisplayMode == 6 || selectedDisplayMode == 7 || selectedDisplayMode == 8) {
        applySourceFormat(renderer.stereoFormat);
    }
}

void showHelpMessage(const std::string& text)
{
    renderTextTexture(renderer, text, helpFont, &helpTexture, helpTextSize, "Help Texture");
    statusMessageVisible = true;
    statusMessageTime = SDL_GetTicks() / 1000.0;
}

void refreshControls() {}
void updateAiEngineOptions() {}
void resetMenuTextAtlas() {}
void renderMenuTextures(Renderer&) {}
void layoutOptionsMenu(Renderer&) {}

namespace GuideOverlay {
void open(int) {}
void release() {}
}  // namespace GuideOverlay
