#pragma once
// Uploads of pictures and text to GPU textures, and the two small blurred
// copies of the content that the background is drawn from.

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_surface.h>

struct Renderer;

// Replaces the texture in `slot` with the surface's pixels (ABGR8888, or
// converted to it). With `reuse` and an existing texture the texture is kept
// and uploaded with cycling; with `wait` the call returns once the GPU has the
// pixels. With `mipmaps` a fresh texture's chain is made on the CPU
// (mip_chain.h) and uploaded with it, a reused one's on the GPU. The slot
// keeps its old texture on any failure. 0 on success, -1 on failure.
int uploadSurfaceTexture(Renderer* renderer, SDL_Surface* surface, SDL_GPUTexture** slot, const char* name,
                         bool reuse, bool wait, bool mipmaps);
// The picture on screen (in any pixel format SDL converts to ABGR8888): a
// fresh texture with its whole mip chain, made on the CPU with the upload
// (writeMipChainBelow), so that the first frame that shows the picture reads
// its smaller levels without waiting for GPU blits, which on a software GPU
// take far longer. Not waited for. 0 on success, -1 on failure (the slot
// keeps its old texture).
int uploadPictureTexture(Renderer& renderer, SDL_Surface* surface, SDL_GPUTexture** slot, const char* name);
// A fresh texture holding a picture exactly as uploadPictureTexture makes the
// picture on screen, chain and all, so that a draw from it gives the very
// pixels a draw from the picture on screen gives. Made here and waited for.
// 0 on success, -1 on failure (the slot keeps its old texture).
int uploadPictureCopyTexture(Renderer& renderer, SDL_Surface* surface, SDL_GPUTexture** slot, const char* name);
// The upload of uploadPictureCopyTexture taken apart, so that no step waits
// and the copy of the pixels can run on another thread: begin makes the
// texture (room for the full chain) and a mapped transfer buffer; the pixels
// and the smaller levels of their chain are then written to it
// (writeStagedPicture), on any thread; record unmaps the buffer and records
// the upload of every level into a command buffer, which gives the texture
// uploadPictureCopyTexture gives. Texture and buffer stay
// with the record for the next picture of the same size (a batch of photos
// from one camera), once the GPU is done with the last one: giving back and
// making again a hundred megabytes of a software GPU's memory costs tens of
// milliseconds in whichever frame SDL frees it. Main thread only, apart from
// the writing of the pixels.
struct StagedPictureUpload {
    SDL_GPUDevice* device = nullptr;
    SDL_GPUTexture* texture = nullptr;
    SDL_GPUTransferBuffer* buffer = nullptr;
    Uint8* pixels = nullptr;  // mapped from begin until recorded or released
    Uint32 width = 0;
    Uint32 height = 0;
};
// Maps the buffer for a new picture, keeping the texture and buffer when they
// are of this size, else making new ones (the old ones given back). False
// (nothing left to release) when the size is not a safe picture size or a GPU
// step failed. Only once the GPU has run what was recorded from the last
// picture may a new one be begun.
bool beginStagedPictureUpload(Renderer& renderer, Uint32 width, Uint32 height, const char* name,
                              StagedPictureUpload& upload);
// Records the upload into `cmd` (outside any pass). False when no copy pass
// could be begun.
bool recordStagedPictureUpload(SDL_GPUCommandBuffer* cmd, StagedPictureUpload& upload);
// Gives texture and buffer back (the GPU keeps them until its work with them
// is done); safe on an empty record.
void releaseStagedPictureUpload(StagedPictureUpload& upload);
// Writes a picture of the upload's size and its mip chain into the mapped
// buffer; any thread, between begin and record. false when the surface does
// not fit or a conversion failed.
bool writeStagedPicture(const StagedPictureUpload& upload, const SDL_Surface* surface);
// Makes the texture and the transfer buffer for a picture of this size ready
// ahead of its pixels (the start picture, sized from its file header while it
// decodes); the next uploadPictureTexture of a picture of exactly this size
// uses them, any other discards them.
void preparePictureUpload(Renderer& renderer, Uint32 width, Uint32 height);
// Releases what preparePictureUpload made, if it is still unused.
void discardPreparedPictureUpload();
// Where the prepared upload takes the start picture's pixels (packed
// ABGR8888 rows, width x height, then the `levels` - 1 smaller levels of its
// mip chain), for its decode to write them there itself
// (writePictureWithMipChain); no pixels when nothing is prepared. Valid until
// the upload or discardPreparedPictureUpload.
struct PictureUploadTarget {
    Uint8* pixels = nullptr;
    Uint32 width = 0;
    Uint32 height = 0;
    Uint32 levels = 1;
};
PictureUploadTarget preparedPictureTarget();
// Records that `surface`'s pixels and chain have been written to that
// target, so that its uploadPictureTexture copies nothing more.
void markPreparedPictureWritten(const SDL_Surface* surface);
// Writes a surface's pixels as packed ABGR8888 rows (converted from other
// formats), a large picture in bands on several threads. false when a
// conversion failed.
bool writePicturePixels(Uint8* dst, const SDL_Surface* surface);
// Writes a surface of the target's size into it: its pixels (as
// writePicturePixels) and the smaller levels of its chain behind them. false
// when the surface does not fit or a conversion failed.
bool writePictureWithMipChain(const PictureUploadTarget& target, const SDL_Surface* surface);
// Uploads the picture likely to be shown next (the pre-loaded neighbour) to a
// texture of its own with its whole mip chain, made as the picture on screen
// gets it, while the current picture is still looked at; the
// uploadPictureTexture of that very surface then takes this texture instead
// of uploading and making levels at the moment of the step. One at a time: a
// new one replaces the last. The surface is marked (a property of its own),
// so that another surface that happens to get the same address never takes
// it. Not waited for. 0 on success, -1 on failure.
int prepareNeighbourTexture(Renderer& renderer, SDL_Surface* surface);
// Releases that texture, if it is still unused.
void discardNeighbourTexture();
// Text labels and title pages: a fresh texture with its full mip chain, waited
// for. 0 on success, -1 when any GPU step failed (the slot is then empty).
int uploadTextureWithMipmaps(Renderer& renderer, SDL_Surface* surface, SDL_GPUTexture** slot, const char* name);
// Destroys a surface, a large one on a thread of its own: giving that much
// memory back to the kernel takes a while, which a new picture's first frame
// need not wait for.
void destroySurfaceSoon(SDL_Surface* surface);
// Waits until the surfaces given to destroySurfaceSoon are gone.
void finishSurfaceDestruction();
// Refreshes both blur textures (the next one alone with `nextOnly`) from a
// picture's pixels (in any format SDL converts to ABGR8888) as
// updateBlurTextures makes them from its texture, without a GPU blit. Not
// waited for. -1 (the textures unchanged) when a step failed.
int updateBlurTexturesFromPicture(Renderer* renderer, const SDL_Surface* picture, bool nextOnly = false);
// The blur textures: square, this many texels a side at the top level, with
// a mip chain below.
inline constexpr int kBlurTextureSide = 32;
inline constexpr int kBlurTextureLevels = 6;

// Refreshes the blur textures from level 0 of `source`.
void updateBlurTextures(Renderer* renderer, SDL_GPUTexture* source, unsigned width, int height, bool nextOnly,
                        bool wait);
// floor(log2(max(width, height))) + 1
Uint32 mipLevelCount(Uint32 width, Uint32 height);
// Releases a texture and empties its slot.
void releaseTexture(SDL_GPUDevice* device, SDL_GPUTexture*& slot);
