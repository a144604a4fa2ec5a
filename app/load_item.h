#pragma once
// Turning the current media item into what the window shows, and the
// operations that belong to what is loaded.

#include <SDL3/SDL_surface.h>

#include <string>

struct MediaItem;

// 0 when shown or loading started; 1 for no item or a player failure;
// otherwise the renderer's result (2 decode failed, 3 too large, 4 upload).
int loadCurrentItem();
// The 3D layout a picture item is shown with: its name's tag, else the
// layout known for the item, else the forced one.
int pictureFormatOf(const MediaItem& item);
// The decoded picture at the resolution it is shown with: super-resolved when
// small and upscaled (or reduced) to the chosen upscale resolution, unless it
// is colour plus depth. Returns the picture to use; the given one has then
// been destroyed if another was made. Any thread: the GPU pass is handed to
// the main thread from a worker.
SDL_Surface* preparePictureForShow(SDL_Surface* picture, int format);
// The same with the "Upscale Resolution" text read beforehand on the main
// thread, for a worker. With `keepSource` an upscale keeps the picture it was
// made from (sourceOfUpscaled), for a depth conversion that starts from it.
SDL_Surface* preparePictureForShow(SDL_Surface* picture, int format, const std::string& resolutionText,
                                   bool keepSource = false);
void reportVideoLoadError(const std::string& error, const char* fallbackMessage);
// The user text for a player error: "Encrypted Disc Not Supported" when the
// error names encryption or copy protection, else the fallback.
std::string videoErrorMessage(const std::string& error, const char* fallbackMessage);
void toggle3D();
void selectDisplayModeAt(int index);
void seekVideo(bool scrub, double seconds);
void resetVideoDepthQueues(bool holdAudio, bool dropDepthTexture);
