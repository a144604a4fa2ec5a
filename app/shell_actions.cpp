/*
 * Binds the on-screen controls to functions and runs the file and folder dialogs, whose answers
 * come back through callbacks. Claiming a dialog sets dialogOpen and uiBusy; a file answer is
 * queued and releases the claim inside its callback, while a folder answer waits in
 * folderDialogResult until takeFolderDialogResult collects it and releases the claim. Because the
 * callbacks may run on another thread, what they report crosses over in atomics, a string behind a
 * mutex and the media selection queue. Track selection stores the movie's state in movieResume
 * before it reloads the disc with its title list, and returnToMovie hands the stored title back to
 * the menu.
 */
#include "app/shell_actions.h"

#include "app/app_state.h"
#include "app/dialog_answer.h"
#include "app/event_handlers.h"
#include "app/export_image.h"
#include "app/fullscreen.h"
#include "app/load_item.h"
#include "app/navigation.h"
#include "app/settings_file.h"
#include "app/state_helpers.h"
#include "app/title_browser_records.h"
#include "common/frame_loop_wake.h"
#include "common/session_log.h"
#include "disc/disc_title_menu.h"
#include "layout/controls.h"
#include "player/video_player.h"
#include "render/renderer.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_video.h>
#include <fmt/format.h>

#include <mutex>
#include <string>
#include <vector>

DialogCalls dialogCalls{
    [](SDL_DialogFileCallback callback, void* userdata, SDL_Window* window, const SDL_DialogFileFilter* filters,
       int count, const char* defaultLocation, bool allowMany) {
        SDL_ShowOpenFileDialog(callback, userdata, window, filters, count, defaultLocation, allowMany);
    },
    [](SDL_DialogFileCallback callback, void* userdata, SDL_Window* window, const char* defaultLocation,
       bool allowMany) { SDL_ShowOpenFolderDialog(callback, userdata, window, defaultLocation, allowMany); },
};

// SDL reads the filters while the dialog is up, after the call that showed it has returned, so
// they need static storage. The first entry is the union of the other three: an extension added
// below belongs there too. The filters merely narrow what the dialog lists; openFileDialogCallback
// tests the chosen paths again.
const SDL_DialogFileFilter mediaFileFilters[4] = {
    {"All Media",
     "jpg;jpeg;jpe;jfif;jif;jps;png;pns;tga;bmp;dib;tif;tiff;ico;cur;qoi;avif;avifs;jxl;webp;mp4;m4v;mov;mkv;webm;"
     "avi;wmv;mpeg;mpg;vob;ifo;iso;bdmv;BDMV;ssif;m2ts;ts;gif;aac;flac;m4a;mp3;oga;ogg;opus;wav;cda"},
    {"Just Images", "jpg;jpeg;jpe;jfif;jif;jps;png;pns;tga;bmp;dib;tif;tiff;ico;cur;qoi;avif;avifs;jxl;webp"},
    {"Just Videos", "mp4;m4v;mov;mkv;webm;avi;wmv;mpeg;mpg;vob;ifo;iso;bdmv;BDMV;ssif;m2ts;ts;gif"},
    {"Just Audio", "aac;flac;m4a;mp3;oga;ogg;opus;wav;cda"},
};

std::atomic<bool> dialogOpen{false};

namespace {

// Set by a callback and cleared by takeDialogFailure; two failures before one take merge into a
// single message.
std::atomic<bool> dialogFailed{false};

// No dialog could be shown: the reason goes to the event log now, on the
// thread that holds SDL's error, and the message waits for the frame loop.
void noteDialogFailure(const char* dialog)
{
    SessionLog::write("ERROR", "file_dialog", dialogFailureDetail(dialog, SDL_GetError()));
    dialogFailed = true;
    // Comes after the flag is set, so the woken loop finds it.
    wakeFrameLoop();
}

// Claims the one dialog; false while another is showing.
bool claimDialog()
{
    // The exchange tests and sets in one step, so a second press finds true and leaves without
    // touching uiBusy.
    if (dialogOpen.exchange(true)) return false;
    uiBusy = true;
    return true;
}

// Undoes claimDialog. A claim that never gets here would keep every later dialog from opening.
void closeDialog()
{
    dialogOpen = false;
    uiBusy = false;
}

void minimizeAction()
{
    if (renderer.window) SDL_MinimizeWindow(renderer.window);
}

void tooltipsAction()
{
    tooltipsShown = !tooltipsShown;
    saveSettings();
}

void fullscreenControlAction()
{
    // A running conversion owns the GPU; switching the swapchain under it is
    // refused, except in busy mode where the control must stay usable.
    if (depthConversionBusy && !busyModeActive()) return;
    // The state is read from the window's own flags, so the toggle stays right when fullscreen was
    // changed by other means. Without a window this is false and fullscreen is requested.
    const bool fullscreen = renderer.window && (SDL_GetWindowFlags(renderer.window) & SDL_WINDOW_FULLSCREEN);
    applyFullscreen(!fullscreen);
}

void openTitleListOverMovie()
{
    cancelDragInProgress();
    stopSlideshowRestoringMode();
    // Must be filled while the disc path, title and player position still describe the movie; the
    // lines below reset the title and load the item again.
    movieResume = MovieResume{openDiscPath, chosenDiscTitle, videoPlayer.position(), videoPlayer.isPlaying(),
                              stereoEnabled, false};
    titleListRequested = true;  // the menu must not choose a title by itself
    noteTitleListRequested();
    chosenDiscTitle = -1;
    // A nonzero result is a failed load: the record is dropped so that no later step returns to a
    // movie from it.
    if (loadCurrentItem() != 0) movieResume = MovieResume{};
}

}  // namespace

void setPlayControlIcon(bool playing)
{
    if (UiControl* play = findControl(controlList, IdPlay)) play->icon = IdPlay + (playing ? 1 : 0);
}

// Without an open video the control drives the slideshow. With one, the icon is set from the
// player's state after the change, not from the state asked for.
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

// The title goes through the menu like a choice made on its page. The choice is noted at once,
// because it may already be handed over when the next frame looks.
void returnToMovie()
{
    movieResume.valid = true;
    discTitleMenu.chooseTitle(movieResume.title);
    noteTitleBrowserFrame(discTitleMenu);
}

// isCurrentItemOpen covers both directions: with the menu open it needs a movieResume record for
// this disc, otherwise a playing video with a chosen title of 0 or more.
void trackSelectionAction()
{
    if (!isCurrentItemOpen()) return;
    if (discTitleMenu.isOpen()) {
        if (isCurrentItemOpen()) returnToMovie();
        return;
    }
    openTitleListOverMovie();
}

// The claim made here is released by openFileDialogCallback, whatever the answer is.
void openMediaFilesAction()
{
    if (!claimDialog()) return;
    dialogCalls.openFile(openFileDialogCallback, nullptr, renderer.window, mediaFileFilters, 4, nullptr, true);
}

void openFolderAction(int purpose)
{
    if (!claimDialog()) return;
    // Written after the claim, so a refused press cannot change the purpose of the dialog already
    // showing.
    batchFolderMode = purpose;
    dialogCalls.openFolder(onFolderChosen, &folderDialogResult, renderer.window, nullptr, false);
}

void SDLCALL onFolderChosen(void*, const char* const* filelist, int)
{
    const DialogAnswer answer = dialogAnswer(filelist);
    if (answer == DialogAnswer::Failed) noteDialogFailure("open_folder");
    std::lock_guard<std::mutex> lock(folderDialogMutex);
    // A cancelled dialog must store something too: an empty string means that no answer has come,
    // and the claim would then never be released.
    folderDialogResult = answer == DialogAnswer::Chosen ? filelist[0] : "ERROR";
}

bool takeDialogFailure()
{
    return dialogFailed.exchange(false);
}

bool takeFolderDialogResult(std::string& folder)
{
    {
        std::lock_guard<std::mutex> lock(folderDialogMutex);
        if (folderDialogResult.empty()) return false;
        // Clearing first makes the swap leave folderDialogResult empty. Otherwise the caller's old
        // text would land there and pass for a new answer on the next call.
        folder.clear();
        folder.swap(folderDialogResult);
    }
    // Released after the answer has been taken out, so a new dialog cannot open while the old
    // answer still waits.
    closeDialog();
    return true;
}

void attachControlActions()
{
    for (UiControl& control : controlList) {
        switch (control.id) {
        case IdMinimize: control.action = minimizeAction; break;
        case IdOpen: control.action = openMediaFilesAction; break;
        case IdDisc: control.action = [] { openFolderAction(0); }; break;
        case IdBatch: control.action = [] { openFolderAction(1); }; break;
        case IdOptions: control.action = toggleOptionsPanel; break;
        case IdSettings: control.action = toggle3DSettingsPanel; break;
        case IdHelp: control.action = tooltipsAction; break;
        case IdClose: control.action = [] { quitRequested = true; }; break;
        case IdFullscreen: control.action = fullscreenControlAction; break;
        case IdSave: control.action = [] { exportCurrentImage(); }; break;
        case IdStereo3D: control.action = stereoSwitchAction; break;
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
        // Controls with other ids keep the action they have.
        default: break;
        }
    }
}

void SDLCALL openFileDialogCallback(void*, const char* const* filelist, int)
{
    if (dialogAnswer(filelist) == DialogAnswer::Failed) noteDialogFailure("open_file");
    if (filelist && *filelist) {
        std::vector<std::string> kept;
        // The list ends with a null pointer, and a cancelled dialog has that as its first entry.
        // Paths are copied because SDL frees the list when the callback returns. With three files
        // chosen of which one passes neither test, two are queued and the log says count=2.
        for (const char* const* file = filelist; *file; ++file) {
            const std::string path = *file;
            if (isImageFile(path) || isVideoOrAudioFile(path)) kept.push_back(path);
        }
        if (!kept.empty()) {
            SessionLog::write("INFO", "media_selection_queued", fmt::format("source=dialog count={}", kept.size()));
            queueMediaSelection(kept);
        }
    }
    closeDialog();
}
