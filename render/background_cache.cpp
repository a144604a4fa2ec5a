#include "render/background_cache.h"

#include "render/gpu_helpers.h"
#include "render/quad_draw.h"
#include "render/renderer.h"
#include "render/texture_upload.h"

bool backgroundCacheEnabled = true;

namespace {

// The last write into each blur texture, by a count of all writes. A
// texture not found here (never noted, or pushed out by newer ones) has no
// kept fill that counts.
struct WriteStamp {
    SDL_GPUTexture* texture = nullptr;
    uint64_t write = 0;
};
std::array<WriteStamp, 4> writeStamps{};
uint64_t writeCount = 0;

uint64_t lastWrite(SDL_GPUTexture* texture)
{
    for (const WriteStamp& stamp : writeStamps) {
        if (texture && stamp.texture == texture) return stamp.write;
    }
    return 0;
}

struct KeptFill {
    SDL_GPUTexture* texture = nullptr;  // owned, the target's size and format
    int width = 0, height = 0;
    SDL_GPUTextureFormat format = SDL_GPU_TEXTUREFORMAT_INVALID;
    SDL_GPUTexture* source = nullptr;  // the blur texture it shows
    uint64_t sourceWrite = 0;
    BackgroundFillKey key;
    PixelRect skipped;      // pixels not drawn (under an opaque picture); empty: none
    uint64_t lastUsed = 0;  // by a count of all uses
};
// Two for each of two layouts, so that a frame drawn in another layout now
// and then (a second window, a benchmark alternating them) keeps both.
std::array<KeptFill, 4> kept{};
uint64_t fillsDrawn = 0;
uint64_t useCount = 0;

// A layout whose two fills are both missing (the first frame in it: a new
// window size, fullscreen, other cells) gets them over several frames: the
// frame makes the current blur texture's, and the next one's follows
// nextFillDelayFrames frames later, the current's standing in for it until then.
// A whole fill costs a software rasteriser about as long as a frame, and
// two in one frame made it miss its presentation; the frames between show
// the cross-fade's current blur alone.
struct DeferredFill {
    bool pending = false;
    BackgroundFillKey key;
    SDL_GPUTexture* current = nullptr;
    SDL_GPUTexture* next = nullptr;
    uint64_t due = 0;  // the count of prepareBackgroundFills calls at which it is made
};
DeferredFill deferredFill;
uint64_t prepareCalls = 0;

bool standsInForNext(const BackgroundFillKey& key, SDL_GPUTexture* current, SDL_GPUTexture* next)
{
    const DeferredFill& d = deferredFill;
    return d.pending && d.current == current && d.next == next && d.key == key;
}

// Whether `outer` holds every pixel of `inner`; an empty rectangle holds none.
bool containsRect(const PixelRect& outer, const PixelRect& inner)
{
    if (inner.width <= 0 || inner.height <= 0) return true;
    if (outer.width <= 0 || outer.height <= 0) return false;
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The kept fill of `key` drawn from the last write of `source`, whatever
// pixels it skipped; null when there is none.
KeptFill* matchingFill(const BackgroundFillKey& key, SDL_GPUTexture* source)
{
    const uint64_t write = lastWrite(source);
    if (write == 0) return nullptr;
    for (KeptFill& fill : kept) {
        if (fill.texture && fill.source == source && fill.sourceWrite == write && fill.key == key) return &fill;
    }
    return nullptr;
}

// The kept fill of `key` and `source` that holds every pixel outside
// `unread`; null when there is none.
KeptFill* keptFillOf(const BackgroundFillKey& key, SDL_GPUTexture* source, const PixelRect& unread)
{
    KeptFill* fill = matchingFill(key, source);
    if (!fill || !containsRect(unread, fill->skipped)) return nullptr;
    fill->lastUsed = ++useCount;
    return fill;
}

// The slot to draw a new fill into: one not `taken` by the other fill the
// frame needs, an empty one first, else the one used longest ago.
KeptFill* spareFill(const KeptFill* taken)
{
    KeptFill* spare = nullptr;
    for (KeptFill& fill : kept) {
        if (&fill == taken) continue;
        if (!spare || (spare->source && (!fill.source || fill.lastUsed < spare->lastUsed))) spare = &fill;
    }
    return spare;
}

bool makeFill(SDL_GPUDevice* device, SDL_GPUCommandBuffer* cmd, SDL_GPUTextureFormat format, KeptFill& fill,
              const BackgroundFillKey& key, const PixelRect& unread, SDL_GPUTexture* source,
              SDL_GPUTexture* contentTexture, const VertexUniforms& vertex,
              const std::array<ImageFragmentUniforms, MaxBackgroundFillCells>& fragments)
{
    fill.source = nullptr;
    if (fill.texture && (fill.width != key.width || fill.height != key.height || fill.format != format)) {
        releaseTexture(device, fill.texture);
    }
    if (!fill.texture) {
        SDL_GPUTextureCreateInfo info{};
        info.type = SDL_GPU_TEXTURETYPE_2D;
        info.format = format;
        info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER;
        info.width = static_cast<Uint32>(key.width);
        info.height = static_cast<Uint32>(key.height);
        info.layer_count_or_depth = 1;
        info.num_levels = 1;
        fill.texture = SDL_CreateGPUTexture(device, &info);
        if (!fill.texture) return false;
        fill.width = key.width;
        fill.height = key.height;
        fill.format = format;
    }
    const float black[4] = {0, 0, 0, 1};
    SDL_GPURenderPass* pass = beginClearedPass(cmd, fill.texture, black);
    if (!pass) return false;
    bindQuadPipeline(pass, imageBackgroundPipeline);
    SDL_GPUTexture* textures[4] = {contentTexture, source, source, contentTexture};
    bindQuadTextures(pass, textures, 4);
    // The pixels under an opaque picture are left out: the bands around it
    // are drawn under a scissor each, the quad's mapping unchanged, so they
    // hold what the whole fill would there.
    const bool banded = key.cellCount == 1 && unread.width > 0 && unread.height > 0;
    const Bands bands = banded ? bandsAround(unread, key.width, key.height) : Bands{};
    // The cells in the order the frame draws them, so that where two of
    // them share a column of pixels the fill holds what the frame would.
    for (int i = 0; i < key.cellCount; ++i) {
        const BackgroundFillCell& cell = key.cells[i];
        const SDL_GPUViewport viewport{cell.x, cell.y, cell.width, cell.height, 0.0f, 1.0f};
        SDL_SetGPUViewport(pass, &viewport);
        ImageFragmentUniforms block = fragments[i];
        block.backgroundPass = 1;
        block.opacity = 1;
        block.blurFade = 0;
        if (!banded) {
            drawQuadWith(cmd, pass, vertex, &block, sizeof block);
            continue;
        }
        for (int b = 0; b < bands.count; ++b) {
            const PixelRect& band = bands.rects[b];
            const SDL_Rect scissor{band.x, band.y, band.width, band.height};
            SDL_SetGPUScissor(pass, &scissor);
            drawQuadWith(cmd, pass, vertex, &block, sizeof block);
        }
    }
    SDL_EndGPURenderPass(pass);
    fill.source = source;
    fill.sourceWrite = lastWrite(source);
    fill.key = key;
    fill.skipped = banded ? unread : PixelRect{};
    fill.lastUsed = ++useCount;
    ++fillsDrawn;
    return true;
}

}  // namespace

void noteBlurTextureWritten(SDL_GPUTexture* blurTexture)
{
    if (!blurTexture) return;
    WriteStamp* slot = &writeStamps[0];
    for (WriteStamp& stamp : writeStamps) {
        if (stamp.texture == blurTexture) {
            slot = &stamp;
            break;
        }
        if (stamp.write < slot->write) slot = &stamp;
    }
    *slot = {blurTexture, ++writeCount};
}

bool prepareBackgroundFills(SDL_GPUDevice* device, SDL_GPUCommandBuffer* cmd, SDL_GPUTextureFormat format,
                            const BackgroundFillKey& key, const PixelRect& unread, SDL_GPUTexture* current,
                            SDL_GPUTexture* next, SDL_GPUTexture* contentTexture, const VertexUniforms& vertex,
                            const std::array<ImageFragmentUniforms, MaxBackgroundFillCells>& fragments)
{
    if (!device || !cmd || !imageBackgroundPipeline || !imageBackgroundKeptPipeline || !current || !next || !contentTexture) return false;
    if (key.cellCount <= 0 || key.cellCount > MaxBackgroundFillCells) return false;
    if (key.width <= 0 || key.height <= 0 || format == SDL_GPU_TEXTUREFORMAT_INVALID) return false;
    if (lastWrite(current) == 0 || lastWrite(next) == 0) return false;
    // A fill of the right blur texture that skipped pixels this frame reads
    // is drawn again in its own slot; after a blur refresh the new current
    // texture is the old next one, whose fill is kept: only the new next
    // texture's fill is drawn.
    const auto bringUpToDate = [&](SDL_GPUTexture* source, const KeptFill* other) -> KeptFill* {
        if (KeptFill* fill = keptFillOf(key, source, unread)) return fill;
        KeptFill* slot = matchingFill(key, source);
        if (!slot) slot = spareFill(other);
        if (!makeFill(device, cmd, format, *slot, key, unread, source, contentTexture, vertex, fragments)) return nullptr;
        return slot;
    };
    ++prepareCalls;
    KeptFill* currentFill = keptFillOf(key, current, unread);
    if (!currentFill) {
        currentFill = bringUpToDate(current, matchingFill(key, next));
        if (!currentFill) return false;
        if (next != current && !keptFillOf(key, next, unread)) {
            deferredFill = {true, key, current, next, prepareCalls + nextFillDelayFrames};
            return true;
        }
    }
    if (next == current || keptFillOf(key, next, unread)) return true;
    if (standsInForNext(key, current, next) && prepareCalls < deferredFill.due) return true;
    deferredFill.pending = false;
    return bringUpToDate(next, currentFill) != nullptr;
}

bool keptBackgroundFills(const BackgroundFillKey& key, const PixelRect& unread, SDL_GPUTexture* current,
                         SDL_GPUTexture* next, SDL_GPUTexture*& currentFill, SDL_GPUTexture*& nextFill)
{
    const KeptFill* a = keptFillOf(key, current, unread);
    const KeptFill* b = keptFillOf(key, next, unread);
    if (a && !b && standsInForNext(key, current, next)) b = a;
    if (!a || !b) return false;
    currentFill = a->texture;
    nextFill = b->texture;
    return true;
}

uint64_t backgroundFillsDrawn()
{
    return fillsDrawn;
}

void releaseBackgroundFills(SDL_GPUDevice* device)
{
    for (KeptFill& fill : kept) {
        if (fill.texture) releaseTexture(device, fill.texture);
        fill = {};
    }
    deferredFill = {};
}
