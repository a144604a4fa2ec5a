/*
 * Draws a still picture's anaglyph views into one texture and reuses that texture until something
 * they depend on changes. A frame that passes frameUsesViewCache builds a key, hands it to
 * refreshViewCache before opening its own render pass, since passes cannot nest, and then calls
 * drawViewCache inside that pass. The cache, the still picture's texture and the counters are
 * file-wide state with no locking.
 */
#include "render/view_cache.h"

#include "render/frame_views.h"
#include "render/gpu_helpers.h"
#include "render/quad_draw.h"
#include "render/renderer.h"
#include "render/stereo_format.h"

#include <cstring>

namespace {

// `valid` is separate from `texture`: the texture can exist while its contents match no key, as
// after a refresh whose pass could not begin.
struct ViewCache {
    SDL_GPUTexture* texture = nullptr;
    SDL_GPUTextureFormat format = SDL_GPU_TEXTUREFORMAT_INVALID;
    bool valid = false;
    ViewCacheKey key;
};
ViewCache cache;

uint64_t refreshes = 0;

// Compared by address only; the texture is neither read nor released through this pointer.
SDL_GPUTexture* stillTexture = nullptr;
uint64_t stillGeneration = 0;

}  // namespace

// Puts every member that must not cause a redraw at a fixed value. During a fade-in, opacities of
// 0.3 and 0.4 both become 1.0 here, so the two frames get equal keys and the views are drawn once.
ViewCacheKey makeViewCacheKey(const SDL_GPUTexture* picture, uint64_t pictureGeneration, int width, int height,
                              const VertexUniforms& vertex, const ImageFragmentUniforms& fragment)
{
    ViewCacheKey key;
    key.picture = picture;
    key.pictureGeneration = pictureGeneration;
    key.width = width;
    key.height = height;
    key.vertex = vertex;
    key.fragment = fragment;
    // The views are drawn opaque and blended when the cache is drawn; the
    // background's members do not reach the content.
    key.fragment.opacity = 1.0f;
    key.fragment.backgroundPass = 0;
    key.fragment.blurFade = 0.0f;
    std::memset(key.fragment.padding, 0, sizeof key.fragment.padding);
    return key;
}

// The uniform blocks are compared byte by byte, so a stray difference in padding would count as a
// change; makeViewCacheKey zeroes the fragment's padding for this.
bool sameViewCacheKey(const ViewCacheKey& a, const ViewCacheKey& b)
{
    return a.picture == b.picture && a.pictureGeneration == b.pictureGeneration && a.width == b.width &&
           a.height == b.height && std::memcmp(&a.vertex, &b.vertex, sizeof a.vertex) == 0 &&
           std::memcmp(&a.fragment, &b.fragment, sizeof a.fragment) == 0;
}

bool frameUsesViewCache(int cellCount, int drawMode, int sourceFormat, bool hasDepthTexture, bool stillPicture,
                        int exportDepthLayout)
{
    const bool anaglyph = drawMode == OutputNaturalColor || drawMode == OutputVividColor;
    return cellCount == 1 && anaglyph && sourceFormat == StereoFormat::ColorDepth && !hasDepthTexture &&
           stillPicture && exportDepthLayout == 0;
}

void noteStillPictureShown(SDL_GPUTexture* texture)
{
    stillTexture = texture;
    // Counts even when the same texture is shown again, so new pixels in a reused texture still
    // change the key.
    ++stillGeneration;
}

void forgetStillPicture()
{
    // The count stays as it is, so the next picture does not get a number already used in a key.
    stillTexture = nullptr;
}

bool isStillPicture(const SDL_GPUTexture* texture)
{
    // Without the null test, a null texture would match after forgetStillPicture.
    return texture && texture == stillTexture;
}

uint64_t stillPictureGeneration()
{
    return stillGeneration;
}

bool refreshViewCache(SDL_GPUDevice* device, SDL_GPUTextureFormat format, SDL_GPUCommandBuffer* cmd,
                      const ViewCacheKey& key, SDL_GPUTexture* const textures[4])
{
    if (!imageViewsPipeline || key.width <= 0 || key.height <= 0) return false;
    if (cache.valid && sameViewCacheKey(cache.key, key)) return true;
    // Cleared before any step that can fail, so that drawViewCache draws nothing rather than views
    // of an older key.
    cache.valid = false;
    const bool sameSize = cache.key.width == key.width && cache.key.height == key.height && cache.format == format;
    if (!cache.texture || !sameSize) {
        if (cache.texture) SDL_ReleaseGPUTexture(device, cache.texture);
        // Needs both usages: colour target for the pass below, sampler for drawViewCache.
        cache.texture = createGpuTexture(device, format, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER,
                                         static_cast<Uint32>(key.width), static_cast<Uint32>(key.height), 1,
                                         "Anaglyph Views Texture");
        cache.format = format;
        if (!cache.texture) return false;
    }
    // Cleared to transparent: where the picture does not reach, the cache
    // draws nothing over the background.
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    SDL_GPURenderPass* pass = beginClearedPass(cmd, cache.texture, clear);
    if (!pass) return false;
    // The views build draws them when it is there, the general program otherwise.
    const ImageFragmentUniforms& f = key.fragment;
    const bool synthesised =
        f.exportDepthLayout == 0 && cellSynthesisesViews(f.drawMode, f.sourceFormat, f.hasDepthTexture != 0);
    bindQuadPipeline(pass, synthesised && imageSynthesisedOpaquePipeline ? imageSynthesisedOpaquePipeline
                                                                         : imageViewsPipeline);
    bindQuadTextures(pass, textures, 4);
    drawQuadWith(cmd, pass, key.vertex, &key.fragment, sizeof key.fragment);
    SDL_EndGPURenderPass(pass);
    // Recorded only once the pass has been encoded; an equal key then returns early above.
    cache.key = key;
    cache.valid = true;
    ++refreshes;
    return true;
}

void drawViewCache(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float opacity)
{
    if (!cache.valid || !cache.texture) return;
    bindQuadPipeline(pass, imagePlainPipeline);
    SDL_GPUTexture* textures[4] = {cache.texture, cache.texture, cache.texture, cache.texture};
    bindQuadTextures(pass, textures, 4);
    // One texel per target pixel: the plain program reads each texel at its
    // centre, as it was drawn.
    const VertexUniforms vertex = fullTargetBlock(1, 1, 0);
    ImageFragmentUniforms fragment = cache.key.fragment;
    // The only place the fade is applied, since the cached views were drawn at opacity 1.
    fragment.opacity = opacity;
    // The texture already holds the finished anaglyph, so the key's own draw mode must not be
    // applied a second time.
    fragment.drawMode = DrawPlain;
    drawQuadWith(cmd, pass, vertex, &fragment, sizeof fragment);
}

void releaseViewCache(SDL_GPUDevice* device)
{
    if (cache.texture && device) SDL_ReleaseGPUTexture(device, cache.texture);
    // Also clears the key and `valid`, so the next refresh makes a new texture and draws again.
    cache = ViewCache{};
}

uint64_t viewCacheRefreshes()
{
    return refreshes;
}
