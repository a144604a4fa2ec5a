#pragma once
// QOI encoding of RGBA pictures. A large picture is encoded in bands of rows
// on several threads; each band refers only to what the decoder has read by
// then, so the bands joined make one ordinary QOI stream.

// Encodes width x height tightly packed RGBA pixels (R, G, B, A bytes) as
// QOI with 4 channels and colour space 0 (sRGB with linear alpha). Returns a
// buffer from SDL_malloc that the caller frees with SDL_free, its size in
// `length`; null (length 0) when the encoder fails.
void* encodeQoiRgba(const void* pixels, int width, int height, int& length);
