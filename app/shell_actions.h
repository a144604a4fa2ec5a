#pragma once
// The actions of the seven controls that belong to the application core
// and the open-file dialog's result callback.

#include <SDL3/SDL_dialog.h>

// Gives controls 8 (Fullscreen), 21 (Export), 28 (2D/3D), 2 (Previous),
// 3 (Next), 35 (Play) and 45 (Track Selection) in controlList their actions.
// Start-up calls it once, before the first refreshControls.
void attachControlActions();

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
// files (others are dropped silently) and clears uiBusy in every case. A null
// (failed) or empty (cancelled) list only clears uiBusy. Matches
// SDL_DialogFileCallback.
void SDLCALL openFileDialogCallback(void* userdata, const char* const* filelist, int filter);
