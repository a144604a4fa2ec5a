#include "app/file_replacement.h"
#include "app/picture_writers.h"

#include <SDL3/SDL_error.h>
#include <SDL3_image/SDL_image.h>

bool writeJpeg(SDL_Surface* surface, const char* path)
{
    // Converted first so that the saver sees plain R, G, B bytes whatever the
    // read-back order was.
    SDL_Surface* rgb = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_RGB24);
    if (!rgb) return false;
    // The file is opened here, not by the saver, so that it is written beside
    // the target and only renamed into place once it is whole.
    FileReplacement file(path);
    if (!file.stream()) {
        SDL_DestroySurface(rgb);
        return false;
    }
    const bool saved = IMG_SaveJPG_IO(rgb, file.stream(), false, 90);
    SDL_DestroySurface(rgb);
    // The saver does not check its own writes (a full disk still reports
    // success); the commit refuses a file any of whose writes failed.
    return saved && file.commit();
}
