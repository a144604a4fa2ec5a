#include "app/picture_writers.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3_image/SDL_image.h>

#include <string>

bool writeJpeg(SDL_Surface* surface, const char* path)
{
    // Converted first so that the saver sees plain R, G, B bytes whatever the
    // read-back order was.
    SDL_Surface* rgb = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_RGB24);
    if (!rgb) return false;
    // The file is opened here, not by the saver, so that only a file this call
    // created is removed when the encoding fails.
    SDL_IOStream* out = SDL_IOFromFile(path, "wb");
    if (!out) {
        SDL_DestroySurface(rgb);
        return false;
    }
    bool saved = IMG_SaveJPG_IO(rgb, out, false, 90);
    SDL_DestroySurface(rgb);
    // The saver does not check its own writes (a full disk still reports
    // success), so the stream's error state is checked as well, before a
    // flush, which clears it.
    if (saved && (SDL_GetIOStatus(out) == SDL_IO_STATUS_ERROR || !SDL_FlushIO(out)))
        saved = SDL_SetError("Could not write JPEG image: %s", std::string(SDL_GetError()).c_str());
    const std::string reason = saved ? std::string() : std::string(SDL_GetError());
    const bool closed = SDL_CloseIO(out);
    if (saved && closed) return true;
    const std::string error = saved ? std::string(SDL_GetError()) : reason;
    SDL_RemovePath(path);
    SDL_SetError("%s", error.c_str());
    return false;
}
