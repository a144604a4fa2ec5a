// Entry point: SDL's main-callback runner calls these four functions on the main thread.
#define SDL_MAIN_USE_CALLBACKS 1
#include <SDL3/SDL_main.h>

#include "app/app_callbacks.h"

SDL_AppResult SDL_AppInit(void** appstate, int argc, char** argv)
{
    *appstate = nullptr;
    return appInit(argc, argv);
}

SDL_AppResult SDL_AppIterate(void*)
{
    return appIterate();
}

SDL_AppResult SDL_AppEvent(void*, SDL_Event* event)
{
    return appEvent(event);
}

void SDL_AppQuit(void*, SDL_AppResult result)
{
    appQuit(result);
}
