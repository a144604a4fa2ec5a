#pragma once
// AVIF pictures, decoded with libavif directly (the SDL_image build here has
// no AVIF support).

#include <SDL3/SDL_surface.h>

#include <string>

// The first image of an AVIF file as an ABGR8888 surface (caller owns it), or
// null with the reason in the SDL error.
SDL_Surface* decodeAvifFile(const std::string& path);
