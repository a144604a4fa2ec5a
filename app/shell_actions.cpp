#include "app/shell_actions.h"

#include "app/app_state.h"
#include "app/event_handlers.h"
#include "app/export_image.h"
#include "app/fullscreen.h"
#include "app/load_item.h"
#include "app/navigation.h"
#include "app/settings_file.h"
#include "app/state_helpers.h"
#include "common/session_log.h"
#include "disc/disc_title_menu.h"
#include "player/video_player.h"
#include "render/renderer.h"
#include "ui/controls.h"
#include "ui/ui_services.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace {

void fullscreenControlAction()
{
    // A running conversion owns the GPU; switching the swapchain under it is
    // refused, except in busy mode where the control must stay usable.
    if (depthConversionBusy && !busyModeActive()) return;
    const bool fullscreen = renderer.window && (SDL_GetWindowFlags(renderer.window) & SDL_WINDOW_FULLSCREEN);
    applyFullscreen(!fullscreen);
}

void openTitleListOverMovie()
{
    cancelDragInProgress();
    stopSlideshowRestoringMode();
    movieResume = MovieResume{openDiscPath, chosenDiscTitle, videoPlayer.position(), videoPlayer.isPlaying(),
                              stereoEnabled, false};
    titleListRequested = true;  // the menu must not choose a title by itself
    chosenDiscTitle = -1;
    if (loadCurrentItem() != 0) movieResume = MovieResume{};
}

}  // namespace

void setPlayControlIcon(bool playing)
{
    if (UiControl* play = findControl(controlList, IdPlay)) play->icon = IdPlay + (playing ? 1 : 0);
}

void playControlAction()
{
    if (discTitleMenu.isReady() || liveSourceActive) return;
    if (!videoOpen) {
        toggleSlideshow(!slideshowRunning);
        return;
    }
    videoPlayer.setPlaying(!videoPlayer.isPlaying());
    setPlayControlIcon(videoPlayer.isPlaying());
}

void returnToMovie()
{
    movieResume.valid = true;
    discTitleMenu.chooseTitle(movieResume.title);
}

void trackSelectionAction()
{
    if (!isCurrentItemOpen()) return;
    if (discTitleMenu.isOpen()) {
        if (isCurrentItemOpen()) returnToMovie();
        return;
    }
    openTitleListOverMovie();
}

void attachControlActions()
{
    for (UiControl& control : controlList) {
        switch (control.id) {
        case IdFullscreen: control.action = fullscreenControlAction; break;
        case IdSave: control.action = [] { exportCurrentImage(); }; break;
        case IdStereo3D: control.action = [] { toggle3D(); }; break;
        case IdBack: control.action = [] { stepBack(false); }; break;
        case IdForward: control.action = [] { stepForward(false); }; break;
        case IdPlay: control.action = playControlAction; break;
        case IdTrackSelection: control.action = trackSelectionAction; break;
        case IdVideoAudio: control.action = [] { videoPlayer.cycleAudioTrack(); }; break;
        case IdVideoCaption: control.action = [] { videoPlayer.cycleCaptionTrack(); }; break;
        case IdVideoSeek: control.action = seekBarAction; break;
        case IdVideoVolume: control.action = volumeSliderAction; break;
        // The 3D-settings sliders set their parameter from the knob's position.
        case IdStrength: control.action = [] { applySliderMapping("Separation"); }; break;
        case IdDepth: control.action = [] { applySliderMapping("Depth"); }; break;
        case IdOffset: control.action = [] { applySliderMapping("Parallax"); }; break;
        default: break;
        }
    }
}

void SDLCALL openFileDialogCallback(void*, const char* const* filelist, int)
{
    if (filelist && *filelist) {
        std::vector<std::string> kept;
        for (const char* const* file = filelist; *file; ++file) {
            const std::string path = *file;
            if (isImageFile(path) || isVideoOrAudioFile(path)) kept.push_back(path);
        }
        if (!kept.empty()) {
            SessionLog::write("INFO", "media_selection_queued", fmt::format("source=dialog count={}", kept.size()));
            queueMediaSelection(kept);
        }
    }
    uiBusy = false;
}
