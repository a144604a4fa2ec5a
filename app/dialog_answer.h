#pragma once
// What an SDL file or folder dialog answered: SDL hands its callback a null
// list when no dialog could be shown (SDL_GetError says why) and an empty
// list when the user closed it without choosing.

#include <string>

enum class DialogAnswer { Chosen, Cancelled, Failed };

// Chosen needs a first entry that is not an empty text.
DialogAnswer dialogAnswer(const char* const* filelist);

// The status message shown when no file dialog can be shown at all: the
// ways that still open media.
extern const char* const noFileDialogMessage;

// The event-log detail of a failed dialog: which dialog and SDL's reason
// (quotes in it become apostrophes so the record stays one field).
std::string dialogFailureDetail(const char* dialog, const char* reason);
