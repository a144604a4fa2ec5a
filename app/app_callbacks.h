#pragma once
// The four SDL main callbacks of the program.

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_init.h>

SDL_AppResult appInit(int argc, char** argv);
SDL_AppResult appIterate();
SDL_AppResult appEvent(SDL_Event* event);
void appQuit(SDL_AppResult result);
SDL_HitTestResult windowHitTest(SDL_Window* window, const SDL_Point* point, void* data);
