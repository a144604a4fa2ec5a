/*
 * Turns CPU pictures into RGBA8 textures the renderer can sample, usually with a mip chain made on
 * the CPU. uploadSurface is the general path: check, fill a transfer buffer, record a copy,
 * submit, then swap the caller's slot. uploadPictureTexture first tries work done ahead, the
 * neighbour's texture and then the prepared upload, before falling back to it. Staged uploads keep
 * their resources in the caller's struct and record into the caller's command buffer. The prepared
 * upload, the neighbour and the surface-freeing thread are single file-level objects used without
 * a lock. The blur textures are filled from CPU pixels or by GPU blits.
 */
#include "render/background_cache.h"
#include "render/texture_upload.h"

#include "common/thread_name.h"
#include "render/background_fade.h"
#include "render/gpu_helpers.h"
#include "render/image_header.h"
#include "render/mip_chain.h"
#include "render/renderer.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

Uint32 mipLevelCount(Uint32 width, Uint32 height)
{
    // The longer side decides, since the chain goes on until both sides are 1. For 1920 x 1080 the
    // side halves ten times (1920, 960, ... 15, 7, 3, 1), which gives 11 levels.
    Uint32 side = width > height ? width : height;
    Uint32 levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

namespace {

void releaseGpuTexture(SDL_GPUDevice* device, SDL_GPUTexture* texture)
{
    if (texture && device) SDL_ReleaseGPUTexture(device, texture);
}

}  // namespace

void releaseTexture(SDL_GPUDevice* device, SDL_GPUTexture*& slot)
{
    releaseGpuTexture(device, slot);
    // Nulled even when there was no device to release with, so the slot never keeps a stale
    // pointer.
    slot = nullptr;
}

namespace {

SDL_GPUTexture* createRgbaTexture(SDL_GPUDevice* device, Uint32 width, Uint32 height, Uint32 levels,
                                  const char* name)
{
    // COLOR_TARGET is needed besides SAMPLER because the clear pass, the blits and SDL's mipmap
    // generation write to the texture by rendering.
    return createGpuTexture(device, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                            SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width, height, levels,
                            name);
}

// Writes rows [first, last) of the surface into dst as packed (pitch 4 x
// width) ABGR8888 rows; false when the conversion failed.
bool writeRowRange(Uint8* dst, const SDL_Surface* surface, int first, int last)
{
    const size_t rowBytes = static_cast<size_t>(surface->w) * 4;
    // Source and destination both start at row `first`, but step differently: the source by its
    // pitch, the output by packed rows. Callers with separate row ranges therefore write separate
    // bytes and can run at the same time.
    const auto* src = static_cast<const Uint8*>(surface->pixels) + static_cast<size_t>(surface->pitch) * first;
    Uint8* out = dst + rowBytes * static_cast<size_t>(first);
    // Copied row by row because the surface's pitch may include padding, which the packed upload
    // layout does not have.
    if (surface->format == SDL_PIXELFORMAT_ABGR8888) {
        for (int y = first; y < last; ++y) {
            std::memcpy(out, src, rowBytes);
            out += rowBytes;
            src += surface->pitch;
        }
        return true;
    }
    return SDL_ConvertPixels(surface->w, last - first, surface->format, src, surface->pitch,
                             SDL_PIXELFORMAT_ABGR8888, out, static_cast<int>(rowBytes));
}

// A texture and a transfer buffer (room for the whole mip chain) made for
// the start picture from the size its file header gives, while the picture
// is still decoding (preparePictureUpload). Software Vulkan backs the texture
// with fresh memory that the kernel maps page by page at first touch, which
// costs as much again as the copy into it; the clear makes that happen while
// the GPU has nothing else to do. The start picture's decode may write its
// pixels and their chain straight into the mapped buffer (writtenFrom).
struct PreparedUpload {
    SDL_GPUDevice* device = nullptr;
    SDL_GPUTexture* texture = nullptr;
    SDL_GPUTransferBuffer* buffer = nullptr;
    // Non-null only while the buffer is mapped. It also tells the other functions that the
    // preparation succeeded and can still be written to.
    Uint8* mapped = nullptr;
    Uint32 width = 0;
    Uint32 height = 0;
    Uint32 levels = 1;
    // Only compared with the surface being uploaded, never followed. A match means level 0 and the
    // chain are already in the buffer.
    const SDL_Surface* writtenFrom = nullptr;
};
// There is one prepared upload at a time; preparing another discards it.
PreparedUpload prepared;

// Clears level 0 of the texture on the GPU. Not waited for.
bool clearLevelZero(SDL_GPUDevice* device, SDL_GPUTexture* texture)
{
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (!cmd) return false;
    SDL_GPUColorTargetInfo colour{};
    colour.texture = texture;
    colour.load_op = SDL_GPU_LOADOP_CLEAR;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    // The pass draws nothing: its load operation does the clear. The zeroed target info selects
    // mip level 0 and a clear colour of zeros.
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &colour, 1, nullptr);
    if (!pass) {
        SDL_CancelGPUCommandBuffer(cmd);
        return false;
    }
    SDL_EndGPURenderPass(pass);
    return SDL_SubmitGPUCommandBuffer(cmd);
}

// Generate: the chain is made with the upload.
enum class MipChain { None, Generate };

// Writes the smaller levels of a picture whose level 0 has just been written
// to `dst` (packed ABGR8888 rows) right behind it, on the CPU: a software
// GPU's blits take a large part of a second for a picture of tens of
// megapixels, the CPU a few milliseconds in bands. They are read from the
// surface's own pixels when those are RGBA8 or RGB8 bytes (an upload buffer
// may be slow to read back), else from level 0 as written.
void writeChainBehind(Uint8* dst, const SDL_Surface* surface, Uint32 levels)
{
    const int w = surface->w, h = surface->h;
    // The chain starts where the packed level 0 ends, at byte 8294400 for 1920 x 1080. The buffer
    // must have chainBytes more room behind that point.
    Uint8* chain = dst + static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    const auto* pixels = static_cast<const uint8_t*>(surface->pixels);
    const size_t pitch = static_cast<size_t>(surface->pitch);
    const int levelCount = static_cast<int>(levels);
    if (surface->format == SDL_PIXELFORMAT_ABGR8888) {
        writeMipChainBelow(pixels, w, h, pitch, 4, levelCount, chain);
    } else if (surface->format == SDL_PIXELFORMAT_RGB24) {
        writeMipChainBelow(pixels, w, h, pitch, 3, levelCount, chain);
    } else {
        // Reads the converted pixels back from the destination, so level 0 must be fully written
        // and still mapped.
        writeMipChainBelow(dst, w, h, static_cast<size_t>(w) * 4, 4, levelCount, chain);
    }
}

Uint32 chainBytes(Uint32 width, Uint32 height, Uint32 levels)
{
    return static_cast<Uint32>(mipChainBelowBytes(static_cast<int>(width), static_cast<int>(height),
                                                  static_cast<int>(levels)));
}

// Records the uploads of level 0 and of the levels below it, all packed in
// `buffer` from offset 0 (mipChainBelow's layout behind level 0).
void uploadLevels(SDL_GPUCopyPass* copy, SDL_GPUTransferBuffer* buffer, SDL_GPUTexture* texture, Uint32 width,
                  Uint32 height, Uint32 levels, bool cycle);

// Records the uploads of levels 1 .. levels - 1, packed in `buffer` from
// `offset` on (mipChainBelow's layout), into `texture`.
void uploadLevelsBelow(SDL_GPUCopyPass* copy, SDL_GPUTransferBuffer* buffer, Uint32 offset, SDL_GPUTexture* texture,
                       Uint32 width, Uint32 height, Uint32 levels)
{
    // Level 0 is the caller's business; with a single level the loop does nothing.
    for (Uint32 level = 1; level < levels; ++level) {
        const int w = mipLevelSide(static_cast<int>(width), static_cast<int>(level));
        const int h = mipLevelSide(static_cast<int>(height), static_cast<int>(level));
        SDL_GPUTextureTransferInfo source{};
        source.transfer_buffer = buffer;
        source.offset = offset;
        SDL_GPUTextureRegion region{};
        region.texture = texture;
        region.mip_level = level;
        region.w = static_cast<Uint32>(w);
        region.h = static_cast<Uint32>(h);
        region.d = 1;
        // Not cycled: cycling could give the texture new backing storage and lose the levels
        // recorded before this one.
        SDL_UploadToGPUTexture(copy, &source, &region, false);
        // The levels lie back to back without padding, so this step has to agree with the layout
        // the CPU chain was written in.
        offset += static_cast<Uint32>(w) * static_cast<Uint32>(h) * 4;
    }
}

void uploadLevels(SDL_GPUCopyPass* copy, SDL_GPUTransferBuffer* buffer, SDL_GPUTexture* texture, Uint32 width,
                  Uint32 height, Uint32 levels, bool cycle)
{
    SDL_GPUTextureTransferInfo source{};
    source.transfer_buffer = buffer;
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.w = width;
    region.h = height;
    region.d = 1;
    // Only this first copy may cycle. For a reused texture that lets draws already submitted keep
    // the old contents, and the smaller levels then follow into the same storage.
    SDL_UploadToGPUTexture(copy, &source, &region, cycle);
    if (levels > 1) uploadLevelsBelow(copy, buffer, width * height * 4, texture, width, height, levels);
}

// Returns 0, or -1 on failure. The surface stays the caller's. With `reuse` the slot's texture is
// written in place and its size is not compared, so the caller must pass a surface that matches
// it. Otherwise a new texture replaces the slot's, and only after a successful submission, so a
// failed upload leaves the old picture usable.
int uploadSurface(Renderer* r, SDL_Surface* surface, SDL_GPUTexture** slot, const char* name, bool reuse, bool wait,
                  MipChain chain)
{
    if (!r || !r->device || !surface || !surface->pixels || !slot) return -1;
    if (surface->w <= 0 || surface->h <= 0) return -1;
    // Has to come before the byte counts below, which are products in Uint32.
    if (!isImageSizeSafe(static_cast<uint64_t>(surface->w), static_cast<uint64_t>(surface->h))) return -1;
    // Each row is read for its full width, so a pitch shorter than that would make the last row
    // run past the pixels.
    if (surface->pitch < SDL_BYTESPERPIXEL(surface->format) * surface->w) return -1;

    SDL_GPUDevice* device = r->device;
    const Uint32 width = static_cast<Uint32>(surface->w);
    const Uint32 height = static_cast<Uint32>(surface->h);
    const Uint32 levels = chain != MipChain::None ? mipLevelCount(width, height) : 1;
    // Asking for reuse with an empty slot simply makes a new texture.
    const bool reusing = reuse && *slot;
    // The smaller levels of a fresh texture are made here and uploaded with
    // level 0; a reused texture keeps its own level count, and its chain is
    // left to the GPU.
    const bool cpuChain = chain == MipChain::Generate && levels > 1 && !reusing;

    SDL_GPUTexture* texture = *slot;
    if (reusing) {
        SDL_SetGPUTextureName(device, texture, name);
    } else {
        texture = createRgbaTexture(device, width, height, levels, name);
        if (!texture) return -1;
    }
    // Releases what this call made. A reused texture belongs to the slot and must survive the
    // failure.
    auto fail = [&](SDL_GPUTransferBuffer* buffer) {
        if (buffer) SDL_ReleaseGPUTransferBuffer(device, buffer);
        if (!reusing) SDL_ReleaseGPUTexture(device, texture);
        return -1;
    };

    SDL_GPUTransferBufferCreateInfo bufferInfo{};
    bufferInfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    const Uint32 levelZeroBytes = width * height * 4;
    bufferInfo.size = levelZeroBytes + (cpuChain ? chainBytes(width, height, levels) : 0);
    SDL_GPUTransferBuffer* buffer = SDL_CreateGPUTransferBuffer(device, &bufferInfo);
    if (!buffer) return fail(nullptr);

    auto* mapped = static_cast<Uint8*>(SDL_MapGPUTransferBuffer(device, buffer, false));
    if (!mapped) return fail(buffer);
    if (!writePicturePixels(mapped, surface)) {
        // The buffer is unmapped before `fail` releases it.
        SDL_UnmapGPUTransferBuffer(device, buffer);
        return fail(buffer);
    }
    // Must stay between writing level 0, which it may read, and the unmap, after which the memory
    // is gone.
    if (cpuChain) writeChainBehind(mapped, surface, levels);
    SDL_UnmapGPUTransferBuffer(device, buffer);

    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (!cmd) return fail(buffer);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    if (!copy) {
        SDL_CancelGPUCommandBuffer(cmd);
        return fail(buffer);
    }
    // A reused texture gets level 0 only and is cycled, because earlier frames may still be
    // reading it.
    uploadLevels(copy, buffer, texture, width, height, cpuChain ? levels : 1, reusing);
    SDL_EndGPUCopyPass(copy);
    // SDL allows mipmap generation only outside a pass, so it follows the end of the copy pass, in
    // the same command buffer.
    if (chain != MipChain::None && levels > 1 && !cpuChain) SDL_GenerateMipmapsForGPUTexture(cmd, texture);
    const bool submitted = wait ? submitAndWait(device, cmd) : SDL_SubmitGPUCommandBuffer(cmd);
    if (!submitted) return fail(buffer);
    // Fine straight after submitting, even without waiting: SDL puts off the actual destruction
    // until the GPU has finished with the buffer.
    SDL_ReleaseGPUTransferBuffer(device, buffer);
    if (!reusing) {
        releaseGpuTexture(device, *slot);
        *slot = texture;
    }
    return 0;
}

// The prepared upload of a surface of exactly its size; false (everything
// prepared released) when the surface does not fit or a GPU step failed.
bool uploadPrepared(SDL_Surface* surface, SDL_GPUTexture** slot, const char* name)
{
    // The decode may already have written this very surface into the buffer; then writing it again
    // is skipped.
    const bool written = prepared.writtenFrom == surface;
    const bool fits = prepared.texture && prepared.mapped && static_cast<Uint32>(surface->w) == prepared.width &&
                      static_cast<Uint32>(surface->h) == prepared.height;
    // The sizes are tested first because the mapped buffer has room for exactly the prepared size
    // and its chain.
    if (!fits || (!written && !writePictureWithMipChain(preparedPictureTarget(), surface))) {
        discardPreparedPictureUpload();
        return false;
    }
    SDL_GPUDevice* device = prepared.device;
    SDL_UnmapGPUTransferBuffer(device, prepared.buffer);
    // Forgotten at once, so that a discard on a later failure does not unmap the buffer a second
    // time.
    prepared.mapped = nullptr;

    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    SDL_GPUCopyPass* copy = cmd ? SDL_BeginGPUCopyPass(cmd) : nullptr;
    if (!copy) {
        if (cmd) SDL_CancelGPUCommandBuffer(cmd);
        discardPreparedPictureUpload();
        return false;
    }
    uploadLevels(copy, prepared.buffer, prepared.texture, prepared.width, prepared.height, prepared.levels, false);
    SDL_EndGPUCopyPass(copy);
    if (!SDL_SubmitGPUCommandBuffer(cmd)) {
        discardPreparedPictureUpload();
        return false;
    }
    SDL_ReleaseGPUTransferBuffer(device, prepared.buffer);
    prepared.buffer = nullptr;
    SDL_SetGPUTextureName(device, prepared.texture, name);
    // From here the slot owns the texture. Nulling prepared.texture and prepared.buffer keeps the
    // next discard from releasing them; the other fields keep old values until then, and the null
    // texture marks the preparation as used up.
    releaseGpuTexture(device, *slot);
    *slot = prepared.texture;
    prepared.texture = nullptr;
    return true;
}

}  // namespace

void preparePictureUpload(Renderer& r, Uint32 width, Uint32 height)
{
    // The earlier preparation goes first, even when the new size is then refused.
    discardPreparedPictureUpload();
    if (!r.device || width == 0 || height == 0 || !isImageSizeSafe(width, height)) return;
    SDL_GPUDevice* device = r.device;
    prepared.device = device;
    prepared.width = width;
    prepared.height = height;
    prepared.levels = mipLevelCount(width, height);
    // A provisional name: uploadPrepared sets the caller's.
    prepared.texture = createRgbaTexture(device, width, height, prepared.levels, "Image Texture");
    SDL_GPUTransferBufferCreateInfo bufferInfo{};
    bufferInfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    bufferInfo.size = width * height * 4 + chainBytes(width, height, prepared.levels);
    prepared.buffer = prepared.texture ? SDL_CreateGPUTransferBuffer(device, &bufferInfo) : nullptr;
    // Stays mapped after this function returns, so that the picture can be written into it while
    // decoding. uploadPrepared or the discard unmaps it.
    prepared.mapped =
        prepared.buffer ? static_cast<Uint8*>(SDL_MapGPUTransferBuffer(device, prepared.buffer, false)) : nullptr;
    // One test covers the steps above, since a failed step leaves the later pointers null. The
    // clear is submitted now, ahead of the copy uploadPrepared submits later, so it cannot wipe
    // the picture.
    if (!prepared.mapped || !clearLevelZero(device, prepared.texture)) discardPreparedPictureUpload();
}

PictureUploadTarget preparedPictureTarget()
{
    // With nothing mapped the target is empty, and writePictureWithMipChain refuses a target
    // without pixels.
    if (!prepared.mapped) return {};
    return {prepared.mapped, prepared.width, prepared.height, prepared.levels};
}

void markPreparedPictureWritten(const SDL_Surface* surface)
{
    // The caller vouches that both level 0 and its chain were written: uploadPrepared then uploads
    // the buffer as it stands.
    if (prepared.mapped) prepared.writtenFrom = surface;
}

// Can be called at any time, also twice or after a half-finished preparation: each resource is
// released only if present, and the fields go back to their initial values.
void discardPreparedPictureUpload()
{
    SDL_GPUDevice* device = prepared.device;
    if (device && prepared.buffer) {
        if (prepared.mapped) SDL_UnmapGPUTransferBuffer(device, prepared.buffer);
        SDL_ReleaseGPUTransferBuffer(device, prepared.buffer);
    }
    if (device && prepared.texture) SDL_ReleaseGPUTexture(device, prepared.texture);
    prepared.device = nullptr;
    prepared.texture = nullptr;
    prepared.buffer = nullptr;
    prepared.mapped = nullptr;
    prepared.width = prepared.height = 0;
    prepared.levels = 1;
    prepared.writtenFrom = nullptr;
}

bool writePicturePixels(Uint8* dst, const SDL_Surface* surface)
{
    if (!dst || !surface || !surface->pixels || surface->w <= 0 || surface->h <= 0) return false;
    // A large picture in bands on several threads: one thread alone reaches
    // neither the memory's bandwidth nor, on fresh memory, the kernel's rate
    // of mapping pages.
    constexpr size_t bytesPerBand = size_t{4} << 20;
    const size_t bytes = static_cast<size_t>(surface->w) * 4 * static_cast<size_t>(surface->h);
    // hardware_concurrency may return 0 when the count is unknown; at least 1 keeps the upper
    // bound of the clamp from falling below its lower one.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // One band per full 4 MiB, limited by the cores and by 16. A 1920 x 1080 picture (about 8.3
    // million bytes) gets 1 band and starts no thread; 6000 x 4000 (96 million bytes) would get
    // 22, so 8 on an eight-core machine.
    const int bands = static_cast<int>(std::clamp<size_t>(bytes / bytesPerBand, 1, std::min<size_t>(cores, 16)));
    std::vector<std::thread> threads;
    // Chars rather than bools: vector<bool> packs its elements into shared bits, which threads
    // could not write independently. The vector is not resized afterwards, so pointers to its
    // elements stay valid.
    std::vector<char> bandOk(static_cast<size_t>(bands), 0);
    for (int band = 1; band < bands; ++band) {
        // Multiplying before dividing makes the bands meet without gap or overlap: 10 rows in 4
        // bands split at 0, 2, 5, 7 and 10.
        const int first = surface->h * band / bands;
        const int last = surface->h * (band + 1) / bands;
        char* ok = &bandOk[static_cast<size_t>(band)];
        try {
            threads.emplace_back([=] {
                nameThisThread("TextureRows");
                *ok = writeRowRange(dst, surface, first, last);
            });
        } catch (const std::system_error&) {
            *ok = writeRowRange(dst, surface, first, last);  // no thread to be had: write it here
        }
    }
    // The calling thread writes band 0 itself, which is why the loop starts at 1.
    bandOk[0] = writeRowRange(dst, surface, 0, surface->h / bands);
    // The joins must come before the results are read, and before returning, since the threads use
    // the caller's surface and buffer.
    for (std::thread& thread : threads) thread.join();
    return std::all_of(bandOk.begin(), bandOk.end(), [](char ok) { return ok != 0; });
}

bool writePictureWithMipChain(const PictureUploadTarget& target, const SDL_Surface* surface)
{
    // The size has to match exactly and is checked before the first byte is written, because the
    // target carries no byte count of its own.
    if (!target.pixels || !surface || target.width != static_cast<Uint32>(surface->w) ||
        target.height != static_cast<Uint32>(surface->h) || !writePicturePixels(target.pixels, surface)) {
        return false;
    }
    if (target.levels > 1) writeChainBehind(target.pixels, surface, target.levels);
    return true;
}

int uploadSurfaceTexture(Renderer* r, SDL_Surface* surface, SDL_GPUTexture** slot, const char* name, bool reuse,
                         bool wait, bool mipmaps)
{
    return uploadSurface(r, surface, slot, name, reuse, wait, mipmaps ? MipChain::Generate : MipChain::None);
}

int uploadPictureCopyTexture(Renderer& r, SDL_Surface* surface, SDL_GPUTexture** slot, const char* name)
{
    // Unlike uploadPictureTexture this waits for the GPU and takes neither the neighbour's texture
    // nor the prepared upload.
    return uploadSurface(&r, surface, slot, name, false, true, MipChain::Generate);
}

bool beginStagedPictureUpload(Renderer& r, Uint32 width, Uint32 height, const char* name, StagedPictureUpload& upload)
{
    // The same device and size let the texture and buffer of the last upload serve again; `name`
    // is then not applied.
    const bool keep = upload.texture && upload.buffer && upload.device == r.device && upload.width == width &&
                      upload.height == height;
    if (!keep) {
        releaseStagedPictureUpload(upload);
        if (!r.device || width == 0 || height == 0 || !isImageSizeSafe(width, height)) return false;
        SDL_GPUDevice* device = r.device;
        upload.device = device;
        upload.width = width;
        upload.height = height;
        upload.texture = createRgbaTexture(device, width, height, mipLevelCount(width, height), name);
        SDL_GPUTransferBufferCreateInfo bufferInfo{};
        bufferInfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
        // Level 0 and, behind it, the smaller levels made on the CPU, as the
        // picture on screen gets them.
        bufferInfo.size = width * height * 4 + chainBytes(width, height, mipLevelCount(width, height));
        // Created only if the texture was, so the checks below need to look at the last step
        // alone.
        upload.buffer = upload.texture ? SDL_CreateGPUTransferBuffer(device, &bufferInfo) : nullptr;
    }
    // Recording an upload unmaps the buffer, so a kept one is mapped again here. One that is still
    // mapped is used as it is.
    if (upload.buffer && !upload.pixels) {
        upload.pixels = static_cast<Uint8*>(SDL_MapGPUTransferBuffer(upload.device, upload.buffer, false));
    }
    // Catches a failure in any step above. Releasing resets the struct, so the next attempt starts
    // from nothing.
    if (!upload.pixels) {
        releaseStagedPictureUpload(upload);
        return false;
    }
    return true;
}

bool recordStagedPictureUpload(SDL_GPUCommandBuffer* cmd, StagedPictureUpload& upload)
{
    SDL_GPUDevice* device = upload.device;
    if (!device || !upload.texture || !upload.buffer) return false;
    // The buffer must be unmapped before the copy reads it. With `pixels` null, writeStagedPicture
    // fails until beginStagedPictureUpload maps it again.
    if (upload.pixels) SDL_UnmapGPUTransferBuffer(device, upload.buffer);
    upload.pixels = nullptr;
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    if (!copy) return false;
    uploadLevels(copy, upload.buffer, upload.texture, upload.width, upload.height,
                 mipLevelCount(upload.width, upload.height), false);
    // Only recorded: the caller owns the command buffer and submits it. Texture and buffer stay in
    // `upload`, also when this function returns false.
    SDL_EndGPUCopyPass(copy);
    return true;
}

bool writeStagedPicture(const StagedPictureUpload& upload, const SDL_Surface* surface)
{
    return writePictureWithMipChain(
        PictureUploadTarget{upload.pixels, upload.width, upload.height, mipLevelCount(upload.width, upload.height)},
        surface);
}

void releaseStagedPictureUpload(StagedPictureUpload& upload)
{
    SDL_GPUDevice* device = upload.device;
    if (device && upload.buffer) {
        if (upload.pixels) SDL_UnmapGPUTransferBuffer(device, upload.buffer);
        SDL_ReleaseGPUTransferBuffer(device, upload.buffer);
    }
    if (device && upload.texture) releaseGpuTexture(device, upload.texture);
    // Resetting the whole struct makes a second call harmless. A caller that has taken over the
    // texture must null upload.texture first, or it is released here.
    upload = StagedPictureUpload{};
}

namespace {

// The texture made ahead for the pre-loaded neighbour, and the mark its
// surface carries.
struct NeighbourTexture {
    SDL_GPUDevice* device = nullptr;
    SDL_GPUTexture* texture = nullptr;
    // The surface with this number in its properties is the one the texture was made from. A
    // number is used rather than the surface's address because a later surface can be allocated at
    // the address of a freed one.
    Sint64 mark = 0;
} neighbour;
constexpr const char* neighbourMarkProperty = "stelvano.neighbour_texture";

bool takeNeighbourTexture(Renderer& r, SDL_Surface* surface, SDL_GPUTexture** slot, const char* name)
{
    if (!neighbour.texture || neighbour.device != r.device) return false;
    const SDL_PropertiesID props = SDL_GetSurfaceProperties(surface);
    // A surface without the property reads as 0, which matches no texture because marks start at
    // 1.
    if (!props || SDL_GetNumberProperty(props, neighbourMarkProperty, 0) != neighbour.mark) return false;
    SDL_SetGPUTextureName(r.device, neighbour.texture, name);
    releaseGpuTexture(r.device, *slot);
    *slot = neighbour.texture;
    neighbour.texture = nullptr;
    // The texture has moved to the slot, so the surface must no longer claim one.
    SDL_ClearProperty(props, neighbourMarkProperty);
    return true;
}

}  // namespace

int prepareNeighbourTexture(Renderer& r, SDL_Surface* surface)
{
    // Only one neighbour is kept, and the previous one is given up even if this call then fails.
    discardNeighbourTexture();
    if (!r.device || !surface || !surface->pixels) return -1;
    // Fetched before the upload: a surface that cannot carry a mark could never be matched to its
    // texture, and the work would be wasted.
    const SDL_PropertiesID props = SDL_GetSurfaceProperties(surface);
    if (!props) return -1;
    SDL_GPUTexture* texture = nullptr;
    if (uploadSurface(&r, surface, &texture, "Neighbour Image Texture", false, false, MipChain::Generate) != 0) {
        return -1;
    }
    static Sint64 marks = 0;
    neighbour.device = r.device;
    neighbour.texture = texture;
    // Pre-increment, so the first mark is 1 and 0 stays free for "no mark".
    neighbour.mark = ++marks;
    // An unmarked surface could not claim the texture later, so the texture is dropped.
    if (!SDL_SetNumberProperty(props, neighbourMarkProperty, neighbour.mark)) {
        discardNeighbourTexture();
        return -1;
    }
    return 0;
}

void discardNeighbourTexture()
{
    if (neighbour.device && neighbour.texture) SDL_ReleaseGPUTexture(neighbour.device, neighbour.texture);
    neighbour = {};
}

int uploadPictureTexture(Renderer& r, SDL_Surface* surface, SDL_GPUTexture** slot, const char* name)
{
    if (!r.device || !surface || !surface->pixels || !slot) return -1;
    // The cheapest case comes first: the pixels are already uploaded and only the pointer changes
    // hands. Whatever was prepared for a decode is then not needed.
    if (takeNeighbourTexture(r, surface, slot, name)) {
        discardPreparedPictureUpload();
        return 0;
    }
    if (prepared.texture && prepared.device == r.device && uploadPrepared(surface, slot, name)) return 0;
    // Clears a preparation made for another device; one that uploadPrepared rejected is already
    // gone and this does nothing.
    discardPreparedPictureUpload();
    return uploadSurface(&r, surface, slot, name, false, false, MipChain::Generate);
}

int uploadTextureWithMipmaps(Renderer& r, SDL_Surface* surface, SDL_GPUTexture** slot, const char* name)
{
    if (!slot) return -1;
    // The old texture goes before the new one exists, so a failed upload leaves the slot null.
    // uploadSurface by itself would have kept the old one.
    releaseTexture(r.device, *slot);
    // The same checked path as every other upload: a fresh texture with its
    // mip chain. It is not waited for: the GPU runs submissions in order, so
    // the texture is complete before any later draw reads it, and waiting
    // would stall start-up behind every upload still queued.
    return uploadSurfaceTexture(&r, surface, slot, name, false, false, true);
}

namespace {

// The thread destroying the last large surface given to destroySurfaceSoon.
struct SurfaceDestruction {
    std::thread thread;

    ~SurfaceDestruction()
    {
        // Destroying a std::thread that is still joinable ends the program, so a running
        // destruction is waited for at exit.
        if (thread.joinable()) thread.join();
    }
};
SurfaceDestruction surfaceDestruction;

}  // namespace

// Takes ownership: the caller must not touch the surface afterwards, as another thread may be
// freeing it.
void destroySurfaceSoon(SDL_Surface* surface)
{
    if (!surface) return;
    constexpr size_t largeBytes = size_t{16} << 20;
    // There is room for one thread only, and assigning to a std::thread that is still joinable
    // would end the program. A second large surface therefore waits for the first.
    finishSurfaceDestruction();
    // Below 16 MiB it is freed on the spot. A 1920 x 1080 surface at 4 bytes a pixel is under
    // that; 6000 x 4000 is well over.
    if (static_cast<size_t>(surface->pitch) * static_cast<size_t>(surface->h) >= largeBytes) {
        try {
            surfaceDestruction.thread = std::thread([surface] {
                nameThisThread("SurfaceFree");
                SDL_DestroySurface(surface);
            });
            return;
        } catch (const std::system_error&) {
            // No thread to be had: destroy it here.
        }
    }
    SDL_DestroySurface(surface);
}

void finishSurfaceDestruction()
{
    // Does nothing when no destruction is pending, so it may be called repeatedly.
    if (surfaceDestruction.thread.joinable()) surfaceDestruction.thread.join();
}

namespace {

// Creates the blur textures that are not there yet; whether both are.
bool ensureBlurTextures(SDL_GPUDevice* device)
{
    const auto create = [&](const char* name) {
        return createRgbaTexture(device, kBlurTextureSide, kBlurTextureSide, kBlurTextureLevels, name);
    };
    // Only a missing texture is created. If one of the two fails, the other is kept and the next
    // call tries again.
    if (!blurTextureCurrent) blurTextureCurrent = create("Blur Texture Current");
    if (!blurTextureNext) blurTextureNext = create("Blur Texture Next");
    return blurTextureCurrent && blurTextureNext;
}

}  // namespace

// Makes the blur level 0 and its chain on the CPU and uploads them in one submission, without
// waiting for the GPU. Returns 0, or -1 when a check or step fails. With `nextOnly` the current
// blur texture keeps its contents, though it is still created if missing.
int updateBlurTexturesFromPicture(Renderer* r, const SDL_Surface* picture, bool nextOnly)
{
    if (!r || !r->device || !picture || !picture->pixels || picture->w <= 0 || picture->h <= 0) return -1;
    if (picture->pitch < SDL_BYTESPERPIXEL(picture->format) * picture->w) return -1;
    SDL_GPUDevice* device = r->device;
    if (!ensureBlurTextures(device)) return -1;

    const int width = r->stereoFormat == 2 ? std::max(1, picture->w / 2) : picture->w;  // the colour half only
    constexpr int side = kBlurTextureSide, levels = kBlurTextureLevels;
    constexpr Uint32 levelZeroBytes = side * side * 4;
    std::vector<uint8_t> levelZero(levelZeroBytes);
    // Only the rows the samples fall on are read, converted to ABGR8888 when
    // the picture is in another format.
    std::vector<uint8_t> rowSlots[2];
    bool rowsOk = true;
    const auto* pixels = static_cast<const uint8_t*>(picture->pixels);
    const RowFetch rows = [&](int row, int slot) -> const uint8_t* {
        const uint8_t* source = pixels + static_cast<size_t>(picture->pitch) * static_cast<size_t>(row);
        // Rows already in the right format are used in place, without a copy.
        if (picture->format == SDL_PIXELFORMAT_ABGR8888) return source;
        std::vector<uint8_t>& out = rowSlots[slot];
        out.resize(static_cast<size_t>(picture->w) * 4);
        // Once a conversion fails the flag stays false and later rows are not converted. The
        // callback still returns a valid buffer, and the result is thrown away after the scaling.
        rowsOk = rowsOk && SDL_ConvertPixels(picture->w, 1, picture->format, source, picture->pitch,
                                             SDL_PIXELFORMAT_ABGR8888, out.data(), picture->w * 4);
        return out.data();
    };
    downsampleBilinearRows(rows, width, picture->h, levelZero.data(), side, side);
    if (!rowsOk) return -1;
    const std::vector<uint8_t> below = mipChainBelow({levelZero.data(), side, side, side * 4}, levels);

    SDL_GPUTransferBufferCreateInfo bufferInfo{};
    bufferInfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    bufferInfo.size = levelZeroBytes + static_cast<Uint32>(below.size());
    SDL_GPUTransferBuffer* buffer = SDL_CreateGPUTransferBuffer(device, &bufferInfo);
    if (!buffer) return -1;
    auto* mapped = static_cast<Uint8*>(SDL_MapGPUTransferBuffer(device, buffer, false));
    SDL_GPUCommandBuffer* cmd = mapped ? SDL_AcquireGPUCommandBuffer(device) : nullptr;
    SDL_GPUCopyPass* copy = cmd ? SDL_BeginGPUCopyPass(cmd) : nullptr;
    // Tested apart from the command buffer and copy pass: once mapped, the buffer must be unmapped
    // even if one of those could not be had.
    if (mapped) {
        std::memcpy(mapped, levelZero.data(), levelZeroBytes);
        std::memcpy(mapped + levelZeroBytes, below.data(), below.size());
        SDL_UnmapGPUTransferBuffer(device, buffer);
    }
    if (!copy) {
        // A command buffer has to be either submitted or cancelled, so it is not just dropped when
        // no copy pass began.
        if (cmd) SDL_CancelGPUCommandBuffer(cmd);
        SDL_ReleaseGPUTransferBuffer(device, buffer);
        return -1;
    }
    // Both textures read the same buffer, so the pixels are written once however many targets
    // there are.
    for (SDL_GPUTexture* target : {blurTextureCurrent, blurTextureNext}) {
        if (nextOnly && target != blurTextureNext) continue;
        SDL_GPUTextureTransferInfo source{};
        source.transfer_buffer = buffer;
        SDL_GPUTextureRegion region{};
        region.texture = target;
        region.w = region.h = side;
        region.d = 1;
        SDL_UploadToGPUTexture(copy, &source, &region, false);
        uploadLevelsBelow(copy, buffer, levelZeroBytes, target, side, side, levels);
        noteBlurTextureWritten(target);
    }
    SDL_EndGPUCopyPass(copy);
    const bool submitted = SDL_SubmitGPUCommandBuffer(cmd);
    SDL_ReleaseGPUTransferBuffer(device, buffer);
    return submitted ? 0 : -1;
}

// Does the same job as updateBlurTexturesFromPicture when the picture is already a texture: the
// GPU scales it and makes the chain. Failures are silent and leave the blur textures as they are.
void updateBlurTextures(Renderer* r, SDL_GPUTexture* source, unsigned width, int height, bool nextOnly, bool wait)
{
    if (!r || !r->device || !source) return;
    SDL_GPUDevice* device = r->device;
    if (!ensureBlurTextures(device)) return;

    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (!cmd) return;
    if (r->stereoFormat == 2) {
        // Halving the source width takes the left half, as the blit's source region starts at 0.
        width /= 2;  // only the colour half of a colour-plus-depth picture
    }
    auto blitInto = [&](SDL_GPUTexture* target) {
        SDL_GPUBlitInfo blit{};
        blit.source.texture = source;
        blit.source.w = width;
        blit.source.h = static_cast<Uint32>(height);
        blit.destination.texture = target;
        blit.destination.w = kBlurTextureSide;
        blit.destination.h = kBlurTextureSide;
        // The old contents need not be loaded, because the blit covers the whole square.
        blit.load_op = SDL_GPU_LOADOP_DONT_CARE;
        blit.filter = SDL_GPU_FILTER_LINEAR;
        SDL_BlitGPUTexture(cmd, &blit);
        // Must follow the blit, since the smaller levels are made from the level 0 it has just
        // written.
        SDL_GenerateMipmapsForGPUTexture(cmd, target);
        noteBlurTextureWritten(target);
    };
    // Returns before the current texture is touched; `wait` has no effect on this path.
    if (nextOnly) {
        blitInto(blurTextureNext);
        SDL_SubmitGPUCommandBuffer(cmd);
        return;
    }
    blitInto(blurTextureCurrent);
    blitInto(blurTextureNext);
    if (wait) {
        // The fade is ended only when the wait succeeded, not after a plain submission.
        if (submitAndWait(device, cmd)) {
            endBlurFade();
        }
    } else {
        SDL_SubmitGPUCommandBuffer(cmd);
    }
}
