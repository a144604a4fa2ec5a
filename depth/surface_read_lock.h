#pragma once
// Locks a surface that needs it (RLE) while its pixels are read.

#include <SDL3/SDL_surface.h>

class SurfaceReadLock {
public:
    explicit SurfaceReadLock(SDL_Surface* surface) : surface_(SDL_MUSTLOCK(surface) ? surface : nullptr)
    {
        locked_ = !surface_ || SDL_LockSurface(surface_);
        if (!locked_) surface_ = nullptr;
    }
    ~SurfaceReadLock()
    {
        if (surface_) SDL_UnlockSurface(surface_);
    }
    SurfaceReadLock(const SurfaceReadLock&) = delete;
    SurfaceReadLock& operator=(const SurfaceReadLock&) = delete;

    // False when the surface needed a lock and SDL refused it.
    bool ok() const { return locked_; }

private:
    SDL_Surface* surface_;
    bool locked_ = false;
};
