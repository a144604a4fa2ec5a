#pragma once
// The views of a converted photo in an anaglyph mode, drawn once per change.
//
// A colour-plus-depth picture's two views are synthesised per pixel by a
// search of many depth reads. For a still picture they change only with the
// picture, the 3D settings, the eyes, its placement or the target's size,
// while frames are drawn for other reasons too: its fade-in, the blurred
// background's cross-fade, the controls. So the views are drawn into a
// texture of the target's size when one of those changes, and each frame
// draws that texture at the content's opacity with the plain program.

#include "render/uniforms.h"

#include <SDL3/SDL_gpu.h>

#include <cstdint>

struct Renderer;

// What the cached views were drawn from: the picture (the texture and the
// count of pictures shown, since a new picture may reuse the texture), the
// target's size and the content draw's two uniform blocks, less what only
// blends the result (opacity) or draws the background.
struct ViewCacheKey {
    const SDL_GPUTexture* picture = nullptr;
    uint64_t pictureGeneration = 0;
    int width = 0;
    int height = 0;
    VertexUniforms vertex{};
    ImageFragmentUniforms fragment{};
};

ViewCacheKey makeViewCacheKey(const SDL_GPUTexture* picture, uint64_t pictureGeneration, int width, int height,
                              const VertexUniforms& vertex, const ImageFragmentUniforms& fragment);
bool sameViewCacheKey(const ViewCacheKey& a, const ViewCacheKey& b);

// Whether a frame's content comes from the cache: one view filling the
// target, in Natural or Vivid Color, of a still picture (one that showImage
// uploaded and nothing replaced since) whose views are synthesised from its
// colour and depth.
bool frameUsesViewCache(int cellCount, int drawMode, int sourceFormat, bool hasDepthTexture, bool stillPicture,
                        int exportDepthLayout);

// The texture showImage last uploaded a picture into, and the count of
// pictures shown; a video upload forgets the texture.
void noteStillPictureShown(SDL_GPUTexture* texture);
void forgetStillPicture();
bool isStillPicture(const SDL_GPUTexture* texture);
uint64_t stillPictureGeneration();

// Draws the views into the cache (its own render pass, before the frame's)
// when `key` differs from what it holds. False when the cache could not be
// made; the frame then draws the views itself.
bool refreshViewCache(SDL_GPUDevice* device, SDL_GPUTextureFormat format, SDL_GPUCommandBuffer* cmd,
                      const ViewCacheKey& key, SDL_GPUTexture* const textures[4]);
// Draws the cached views over the whole target at `opacity`, inside the
// frame's pass (its viewport the whole target).
void drawViewCache(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float opacity);
void releaseViewCache(SDL_GPUDevice* device);
// How many times the views were drawn into the cache.
uint64_t viewCacheRefreshes();
