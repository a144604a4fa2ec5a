// The three SDL main callbacks after start-up, shared by every executable
// that runs the application (each defines its own SDL_AppInit).
#include <SDL3/SDL_init.h>

#include "app/app_callbacks.h"

// SDL's runner finds them by their C names.
extern "C" {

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

}  // extern "C"
