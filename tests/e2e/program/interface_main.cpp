// The program as the end-to-end tests of the on-screen interface run it: the
// same application, which also writes to the developer log each text it
// renders into a text texture ("Shown text: ..."), so that a test that sees
// the info line appear on screen can also read what it says.
// STELVANO_TEST_SLIDESHOW_DELAY, in seconds, replaces the "Slideshow Delay"
// choice (8 s at the least), so that a test sees a slideshow's steps in a
// few seconds.
#define SDL_MAIN_USE_CALLBACKS 1
#include <SDL3/SDL_main.h>

#include "app/app_callbacks.h"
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

}  // namespace

SDL_AppResult SDL_AppInit(void** appstate, int argc, char** argv)
{
    *appstate = nullptr;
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
