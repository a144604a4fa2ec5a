#pragma once
// Encoders of exported pictures. Each takes a surface of any pixel format
// (alpha is dropped) and a file path, and returns false with the reason in the
// SDL error on failure. They write through FileReplacement: the file at the
// path (or a symbolic link there) is replaced in one step by a rename once the
// new file is whole, and a failed write leaves it as it was.

#include <SDL3/SDL_surface.h>

// Baseline JPEG, quality 90, through SDL_image.
bool writeJpeg(SDL_Surface* surface, const char* path);

// JPEG XL through libjxl: sRGB, 8 bits, visually lossless (distance 1.0),
// effort 5, written in 64 KiB pieces.
bool writeJpegXl(SDL_Surface* surface, const char* path);

// AVIF through libavif: 8-bit YUV 4:4:4, full range, sRGB signalling, colour
// quantizer 6 (what quality 90 maps to).
bool writeAvif(SDL_Surface* surface, const char* path);
