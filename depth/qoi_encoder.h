#pragma once
// QOI encoding of RGBA pictures (Debian's single-header qoi.h, compiled here
// once under names of this program's own).

// Encodes width x height tightly packed RGBA pixels (R, G, B, A bytes) as
// QOI with 4 channels and colour space 0 (sRGB with linear alpha). Returns a
// buffer from SDL_malloc that the caller frees with SDL_free, its size in
// `length`; null (length 0) when the encoder fails.
void* encodeQoiRgba(const void* pixels, int width, int height, int& length);
