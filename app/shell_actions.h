#pragma once
// The actions of the on-screen controls, the open-file and folder dialogs
// they show and the dialogs' result callbacks.

#include <SDL3/SDL_dialog.h>

#include <atomic>
#include <functional>
#include <string>

// Gives every control in controlList its action (the video bar's sliders
// excepted). Start-up calls it once, before the first refreshControls.
void attachControlActions();

// How the program shows SDL's dialogs: SDL_ShowOpenFileDialog and
// SDL_ShowOpenFolderDialog. Tests put functions in their place that answer
// with a chosen path through the same callbacks.
struct DialogCalls {
    std::function<void(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                       const SDL_DialogFileFilter* filters, int count, const char* defaultLocation, bool allowMany)>
        openFile;
    std::function<void(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                       const char* defaultLocation, bool allowMany)>
        openFolder;
};
extern DialogCalls dialogCalls;
// The open-file dialog's four filters: "All Media", "Just Images", "Just
// Videos", "Just Audio".
extern const SDL_DialogFileFilter mediaFileFilters[4];

// A file or folder dialog is showing. Set (with uiBusy) when one opens, so
// that a second press opens none; cleared when its answer arrives (files) or
// is taken (folders).
extern std::atomic<bool> dialogOpen;

// The Open control (37): the open-file dialog for several media files.
void openMediaFilesAction();
// The Disc (44, purpose 0) and Batch (20, purpose 1) controls: the folder
// dialog; the frame loop acts on the chosen folder by batchFolderMode.
void openFolderAction(int purpose);
// Runs on SDL's dialog thread: folderDialogResult := the first chosen folder,
// "ERROR" when the dialog failed or nothing was chosen; a failed dialog is
// also logged with SDL's error and noted for takeDialogFailure. Matches
// SDL_DialogFileCallback.
void SDLCALL onFolderChosen(void* userdata, const char* const* filelist, int filter);
// The folder dialog's answer, when one has arrived: moves it out of
// folderDialogResult and closes the dialog (dialogOpen and uiBusy cleared).
// False while no answer is waiting.
bool takeFolderDialogResult(std::string& folder);
// True once after a dialog callback was told that no dialog could be shown
// (the frame loop then says so); false otherwise.
bool takeDialogFailure();

// Play/pause of the open video, or the slideshow on/off (control 35).
void playControlAction();
// Opens a disc's title list over the playing title, or returns to the movie
// while the list is shown (control 45; Escape in the title menu too).
void trackSelectionAction();
// Back to the remembered title and position of movieResume (the frame loop
// resumes it once the title menu hands over the choice).
void returnToMovie();

// The play control's icon (control 35, or the first control when it is
// missing): 36 while playing, else 35.
void setPlayControlIcon(bool playing);

// Runs on SDL's dialog thread: queues the chosen pictures, videos and audio
// files (others are dropped silently) and clears uiBusy and dialogOpen in
// every case. An empty (cancelled) list only clears them; a null (failed)
// one is also logged with SDL's error and noted for takeDialogFailure.
// Matches SDL_DialogFileCallback.
void SDLCALL openFileDialogCallback(void* userdata, const char* const* filelist, int filter);
