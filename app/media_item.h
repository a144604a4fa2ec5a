#pragma once
// One entry of the media list.

#include <SDL3/SDL_surface.h>

#include <cstdint>
#include <filesystem>
#include <string>

enum class MediaKind : int {
    Picture = 0,
    Video = 1,
    Audio = 2,
    Disc = 3,
};

struct MediaItem {
    std::string path;       // the listed file
    std::string loadPath;   // what is decoded: the file itself or its colour-plus-depth image
    std::string fileName;   // file name shown in the window title
    std::string title;      // display title (file name; quilt tags are parsed from it)
    std::string sizeText;   // file size, "3MB"
    std::string dateText;   // write time, empty when unknown
    std::filesystem::file_time_type writeTime{};
    int stereoFormat = 11;  // StereoFormat of the item; 11 until detected
    MediaKind kind = MediaKind::Picture;
    SDL_Surface* preloadedSurface = nullptr;  // decoded by the neighbour pre-load, owned by the item
};
