#pragma once
// The blurred background under every cell of the content grid, kept in
// target-sized textures: the fill of the current blur texture and of the
// next, each holding the background of every cell in its place (for up to
// two layouts at once). The blur textures change only when the blur is refreshed (about
// every 0.67 s of a video) or a picture arrives, but the fill reads each of
// them with a manual trilinear filter (16 texel reads per pixel); from the
// kept fills a frame takes two reads per pixel and the cross-fade between
// them. A kept fill is remade when its blur texture is written, or the
// target, the content's aspect, the cells or their draw modes change.
//
// Under an opaque picture the frame reads nothing of the fills: a fill made
// for such a frame is drawn only in the bands around the picture, and drawn
// again whole when a frame needs the pixels under it (the picture fading, a
// translucent frame). Once the grid's pipeline exists, cells on whole pixels
// (all but a quilt's, a depth map's, and Free View's in an odd-sized window)
// need no fill: their background is drawn as a grid straight from the blur
// textures (render/background_grid.h).

#include "render/background_bands.h"
#include "render/uniforms.h"

#include <SDL3/SDL_gpu.h>

#include <array>
#include <cstdint>

// One cell of the grid: where its background lies (a viewport in target
// pixels) and how its view is drawn.
struct BackgroundFillCell {
    float x = 0, y = 0, width = 0, height = 0;
    int drawMode = 0;
    bool operator==(const BackgroundFillCell&) const = default;
};

constexpr int MaxBackgroundFillCells = 4;

// What the fill of one blur texture depends on besides that texture.
struct BackgroundFillKey {
    int width = 0, height = 0;
    float targetAspect = 0, contentAspect = 0;
    int sourceFormat = 0, hasDepthTexture = 0;
    float quiltColumns = 0, quiltRows = 0;
    int cellCount = 0;
    std::array<BackgroundFillCell, MaxBackgroundFillCells> cells{};
    bool operator==(const BackgroundFillKey&) const = default;
};

// How many frames after a new layout's first (which draws the current blur
// texture's fill) the next blur texture's fill is drawn (prepareBackgroundFills).
inline constexpr int nextFillDelayFrames = 3;

// Cleared to draw every background straight from the blur textures (to
// compare the two, or to measure the fill's share).
extern bool backgroundCacheEnabled;

// Every write into a blur texture is noted here; a fill made before it is stale.
void noteBlurTextureWritten(SDL_GPUTexture* blurTexture);

// Before the frame's render pass: makes sure the kept fills of `current` and
// `next` hold the fill described by `key`, each cell drawn in its viewport
// with `vertex` and its entry of `fragments` (the background pass's blocks)
// into textures of `format`, everywhere but in `unread` (the pixels under an
// opaque picture of a single cell over the whole target; empty when the
// frame reads every pixel). Where neither is up to date (a frame in a new
// layout), only the current one's is drawn now and the next one's a few
// calls later: one whole fill a frame. False when they could not be made;
// the frame then draws the fill itself.
bool prepareBackgroundFills(SDL_GPUDevice* device, SDL_GPUCommandBuffer* cmd, SDL_GPUTextureFormat format,
                            const BackgroundFillKey& key, const PixelRect& unread, SDL_GPUTexture* current,
                            SDL_GPUTexture* next, SDL_GPUTexture* contentTexture, const VertexUniforms& vertex,
                            const std::array<ImageFragmentUniforms, MaxBackgroundFillCells>& fragments);

// The kept fills of `current` and `next` for `key`, when both are up to date
// everywhere but in `unread`; while the next one's is put off
// (prepareBackgroundFills), the current one's stands in for it.
bool keptBackgroundFills(const BackgroundFillKey& key, const PixelRect& unread, SDL_GPUTexture* current,
                         SDL_GPUTexture* next, SDL_GPUTexture*& currentFill, SDL_GPUTexture*& nextFill);

// How many fills have been drawn into the kept textures so far.
uint64_t backgroundFillsDrawn();

void releaseBackgroundFills(SDL_GPUDevice* device);
