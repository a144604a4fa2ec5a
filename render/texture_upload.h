#pragma once
// Uploads of pictures and text to GPU textures, and the two small blurred
// copies of the content that the background is drawn from.

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_surface.h>

struct Renderer;

// Replaces the texture in `slot` with the surface's pixels (ABGR8888). With
// `reuse` and an existing texture the texture is kept and uploaded with
// cycling; with `wait` the call returns once the GPU has the pixels. The slot
// keeps its old texture on any failure. 0 on success, -1 on failure.
int uploadSurfaceTexture(Renderer* renderer, SDL_Surface* surface, SDL_GPUTexture** slot, const char* name,
                         bool reuse, bool wait, bool mipmaps);
// Text labels and title pages: a fresh texture with its full mip chain, waited
// for. 0 on success, -1 when any GPU step failed (the slot is then empty).
int uploadTextureWithMipmaps(Renderer& renderer, SDL_Surface* surface, SDL_GPUTexture** slot, const char* name);
// Refreshes the 32 x 32 blur textures from level 0 of `source`.
void updateBlurTextures(Renderer* renderer, SDL_GPUTexture* source, unsigned width, int height, bool nextOnly,
                        bool wait);
// floor(log2(max(width, height))) + 1
Uint32 mipLevelCount(Uint32 width, Uint32 height);
// Releases a texture and empties its slot.
void releaseTexture(SDL_GPUDevice* device, SDL_GPUTexture*& slot);
