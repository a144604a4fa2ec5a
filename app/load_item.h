#pragma once
// Turning the current media item into what the window shows, and the
// operations that belong to what is loaded.

#include <SDL3/SDL_surface.h>

#include <string>

struct MediaItem;

// 0 when shown or loading started; 1 for no item or a player failure;
// otherwise the renderer's result (2 decode failed, 3 too large, 4 upload).
// An item whose drive or ISO image must be asked what it holds returns 0 at
// once with "Reading Disc..." shown; serveItemDetection finishes it.
int loadCurrentItem();
// The current item waits for its drive or image to answer.
bool itemDetectionPending();
// Once per frame: when the answer for the waiting item is in (or its
// deadline has passed), loads the item with it and returns true. A
// detection whose item is no longer the current one is dropped.
bool serveItemDetection();
// The 3D layout a picture item is shown with: its name's tag, else the
// layout known for the item, else the forced one.
int pictureFormatOf(const MediaItem& item);
// On a worker (the pre-load thread): the decoded picture at the resolution it
// is shown with, super-resolved when small and upscaled (or reduced) to the
// "Upscale Resolution" text read beforehand on the main thread, unless it is
// colour plus depth. Returns the picture to use; the given one has then been
// destroyed if another was made. The GPU pass is handed to the main thread.
// With `keepSource` an upscale keeps the picture it was made from
// (sourceOfUpscaled), for a depth conversion that starts from it.
SDL_Surface* preparePictureForShow(SDL_Surface* picture, int format, const std::string& resolutionText,
                                   bool keepSource = false);
// On a worker: the same for a picture already shown as decoded, when the
// super-resolution model enlarges it; otherwise the picture is destroyed and
// null returned (the one on screen stays).
SDL_Surface* enlargePictureForShow(SDL_Surface* picture, int format, const std::string& resolutionText);
// A small picture shown as decoded (the main thread never runs the
// super-resolution model) waits for its enlarged copy: the pre-load thread
// makes it (startNeighbourPreload) before it pre-loads a neighbour.
bool enlargementAwaited();
// After the pre-load of the current item was adopted: shows the enlarged copy
// in place of the picture on screen when it still shows the awaited file. True
// when an enlargement was awaited (it has ended now, shown or not to be had),
// so that the neighbour pre-load may follow.
bool showEnlargedPicture();
// No video controls, 3D off and its panel closed, the content laid out flat.
void leaveToFlatView();
void reportVideoLoadError(const std::string& error, const char* fallbackMessage);
// The reason a video failed, in the log and the session log (the message
// on screen is short).
void logVideoFailure(const std::string& error);
// The user text for a player error: "Encrypted Disc Not Supported" when the
// error names encryption or copy protection, else the fallback.
std::string videoErrorMessage(const std::string& error, const char* fallbackMessage);
void toggle3D();
void selectDisplayModeAt(int index);
void seekVideo(bool scrub, double seconds);
void resetVideoDepthQueues(bool holdAudio, bool dropDepthTexture);
