#pragma once
// Pictures the end-to-end tests open: simple shapes whose colours tell on
// screen which part of the picture is where.

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include <array>
#include <filesystem>

namespace e2e {

// A w x h PNG whose left half is `left` and right half `right`.
inline bool writeHalvesPng(const std::filesystem::path& path, int w, int h, const std::array<int, 3>& left,
                           const std::array<int, 3>& right)
{
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ABGR8888);
    if (!s) return false;
    const SDL_Rect leftHalf{0, 0, w / 2, h}, rightHalf{w / 2, 0, w - w / 2, h};
    SDL_FillSurfaceRect(s, &leftHalf, SDL_MapSurfaceRGBA(s, left[0], left[1], left[2], 255));
    SDL_FillSurfaceRect(s, &rightHalf, SDL_MapSurfaceRGBA(s, right[0], right[1], right[2], 255));
    const bool saved = IMG_SavePNG(s, path.c_str());
    SDL_DestroySurface(s);
    return saved;
}

}  // namespace e2e
