#pragma once
// Off-screen render of the content in an export layout (export_layout.h)
// into exportTexture, and its read-back into a surface. Main thread only;
// each call waits on a fence of its own, so its result is complete on return
// and the frame being drawn is not disturbed.

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_surface.h>

struct Renderer;

// Size and format of exportTexture while it holds a rendering (0 x 0 when
// it holds none).
extern Uint32 exportTextureWidth;
extern Uint32 exportTextureHeight;
extern SDL_GPUTextureFormat exportTextureFormat;

// Draws `renderer`'s content in the layout of `exportFormat` (a StereoFormat
// id) with the Image pipeline, from `colour` (null: the picture on screen,
// imageTexture). 0 when exportTexture holds the new rendering; -1 when the
// export is refused (nothing logged) or a GPU step failed (logged).
int renderExport(Renderer* renderer, int exportFormat, SDL_GPUTexture* colour);

// The rendering in exportTexture as a new surface owned by the caller, in
// the pixel format that matches the texture's (ARGB8888 for the usual
// B8G8R8A8 swapchain). exportTexture is released once its pixels are read;
// on a failure before that it stays for a later attempt. Null on failure,
// with a log line.
SDL_Surface* readbackExport(Renderer* renderer);
