#pragma once
// The one loader of still pictures: decodes a file into an ABGR8888 surface
// within the size limits, turned upright from its EXIF orientation.

#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_thread.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using SharedSurface = std::shared_ptr<SDL_Surface>;
SharedSurface makeSharedSurface(SDL_Surface* surface);

// The decoded picture (caller owns it), or null with the SDL error set.
SDL_Surface* loadImage(const std::string& path);
// loadImage in two halves, for a caller that puts the pixels where they go
// itself: the picture as its decoder gives it, within the size limits (null
// on failure, logged as loadImage logs it) ...
SDL_Surface* decodeImage(const std::string& path);
// ... and the rest: converted to ABGR8888 and turned upright, the end of the
// decode logged. Takes the surface; null on failure.
SDL_Surface* finishDecodedImage(SDL_Surface* decoded, const std::string& path);
// Whether a decoded picture is upright already and converts to ABGR8888
// pixel by pixel (no palette, colour key or colour space to apply), so that
// SDL_ConvertPixels can write its rows straight into their destination.
bool decodedImageConvertsDirectly(SDL_Surface* decoded, const std::string& path);
unsigned readJpegExifOrientation(const char* path);
// The upright size of a picture from its header (sides exchanged for EXIF
// orientations that turn it a quarter); false when the header does not tell.
bool readImageSize(const std::string& path, uint64_t& width, uint64_t& height);
// Turns a surface upright by the decoder's "SDL.surface.rotation" property when
// it is set, else by the EXIF orientation of the file at `path` (an empty path
// skips that). Returns the surface to use: possibly a new one, in which case
// the one passed in has been destroyed.
SDL_Surface* applySurfaceOrientation(SDL_Surface* surface, const std::string& path);
// "jpeg", "png", ... for the "image_decode_start" record.
std::string decodeFormatLabel(const std::string& path);
// The path's extension without its dot when it is a known picture extension, else "other".
std::string imageFormatLabel(const std::string& path);
std::filesystem::path homeDirectory();

struct ImageLoadJob {
    std::string path;
    SDL_Surface* surface = nullptr;
    int index = -1;
    // Optional step run on the thread after a successful decode: it takes the
    // picture and returns the one to keep (destroying the given one when it
    // makes another). Lets a pre-loaded picture arrive ready to show.
    std::function<SDL_Surface*(SDL_Surface*)> prepare;
    // Set by the thread when it enters that step, which may wait a long time
    // (for a model download or run): whoever owns the job need not wait then.
    std::atomic<bool> preparing{false};
    std::atomic<unsigned char> done{0};  // set by the thread when surface is final
    // Optional call on the thread once `done` is set, for waking whoever waits.
    std::function<void()> finished;
};
SDL_Thread* startLoadImageThread(ImageLoadJob* job);
