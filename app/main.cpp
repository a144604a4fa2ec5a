// Entry point: SDL's main-callback runner calls SDL_AppInit, then the other
// three callbacks (app/main_callbacks.cpp), all on the main thread.
#define SDL_MAIN_USE_CALLBACKS 1
#include <SDL3/SDL_main.h>

#include "app/app_callbacks.h"

SDL_AppResult SDL_AppInit(void** appstate, int argc, char** argv)
{
    *appstate = nullptr;
    return appInit(argc, argv);
}
