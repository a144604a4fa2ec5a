#pragma once
// One entry of the media list.

#include <SDL3/SDL_surface.h>

#include <cstdint>
#include <memory>
#include <string>

// The kind used when stepping through the list.
enum class MediaKind : int {
    Image = 0,
    Video = 1,
    Audio = 2,
    Other = 3,
};

struct MediaItem {
    std::string path;       // the listed file
    std::string loadPath;   // what is decoded: the file itself or its colour-plus-depth image
    std::string fileName;   // file name shown in the window title
    std::string title;      // display title (file name; quilt tags are parsed from it)
    std::string sizeText;   // file size, "3MB"
    std::string dateText;   // write time "2026-12-18", empty when unknown
    int64_t writeTime = 0;  // last write time as a file-clock count; 0 when unknown
    int stereoFormat = 11;  // StereoFormat of the item; 11 until detected
    SDL_Surface* preloadedSurface = nullptr;  // decoded by the neighbour pre-load, owned by the item
    // The colour-plus-depth picture of a conversion, handed over before its
    // file is written (loadPath names the file only once it is complete):
    // the item is shown from here meanwhile. Shared with the file's writer;
    // nobody changes its pixels.
    std::shared_ptr<SDL_Surface> convertedPicture;
};
