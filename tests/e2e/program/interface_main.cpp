// The program as the end-to-end tests of the on-screen interface run it: the
// same application, which also writes to the developer log each text it
// renders into a text texture ("Shown text: ..."), so that a test that sees
// the info line appear on screen can also read what it says.
// STELVANO_TEST_SLIDESHOW_DELAY, in seconds, replaces the "Slideshow Delay"
// choice (8 s at the least), so that a test sees a slideshow's steps in a
// few seconds.
// STELVANO_TEST_FOLDER_DIALOG stands in for the user at the folder dialog:
// the dialog answers at once with that folder ("Folder dialog answered:
// ..." in the developer log) instead of showing.
#define SDL_MAIN_USE_CALLBACKS 1
#include <SDL3/SDL_main.h>

#include "app/app_callbacks.h"
#include "app/shell_actions.h"
#include "render/text_texture.h"
#include "ui/ui_globals.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>

#include <string>

namespace {

std::string loggedText;

// The texts rendered since the last look; one rendered and replaced within
// the same frame is not seen, but a tooltip stays at least a frame.
void logShownText()
{
    if (lastRenderedText == loggedText) return;
    loggedText = lastRenderedText;
    SDL_Log("Shown text: %s", loggedText.c_str());
}

// The folder dialog answered with `folder` through the program's own callback.
void answerFolderDialogWith(const std::string& folder)
{
    dialogCalls.openFolder = [folder](SDL_DialogFileCallback callback, void* userdata, SDL_Window*, const char*,
                                      bool) {
        SDL_Log("Folder dialog answered: %s", folder.c_str());
        const char* const list[] = {folder.c_str(), nullptr};
        callback(userdata, list, -1);
    };
}

}  // namespace

SDL_AppResult SDL_AppInit(void** appstate, int argc, char** argv)
{
    *appstate = nullptr;
    if (const char* folder = SDL_getenv("STELVANO_TEST_FOLDER_DIALOG")) answerFolderDialogWith(folder);
    const SDL_AppResult result = appInit(argc, argv);
    if (const char* delay = SDL_getenv("STELVANO_TEST_SLIDESHOW_DELAY")) slideshowDelay = SDL_atof(delay);
    logShownText();
    return result;
}

SDL_AppResult SDL_AppIterate(void*)
{
    const SDL_AppResult result = appIterate();
    logShownText();
    return result;
}

SDL_AppResult SDL_AppEvent(void*, SDL_Event* event)
{
    const SDL_AppResult result = appEvent(event);
    logShownText();
    return result;
}

void SDL_AppQuit(void*, SDL_AppResult result)
{
    appQuit(result);
}
