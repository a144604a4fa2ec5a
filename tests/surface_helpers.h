#pragma once
// Pictures made by tests over pixel buffers of their own.

#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_surface.h>

// Destroys a test picture; a surface made over a buffer from SDL_malloc
// (SDL_CreateSurfaceFrom) frees that buffer too.
inline void destroyPicture(SDL_Surface* s)
{
    if (!s) return;
    void* pixels = (s->flags & SDL_SURFACE_PREALLOCATED) ? s->pixels : nullptr;
    SDL_DestroySurface(s);
    SDL_free(pixels);
}
