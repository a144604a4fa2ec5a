#pragma once
// An export render on its way back to the CPU without anybody waiting for
// it: one command buffer holds the export's render pass and the download of
// the result into a transfer buffer (after, for a picture of its own, the
// picture's upload), submitted with a fence. The owner polls it once per
// frame; once the fence has signalled, the rows are copied out of the mapped
// buffer into a new surface on a thread of its own (a 12-megapixel export is
// some 50 MB of fresh memory), and a later poll gives the buffer back.
//
// Threads: every member is called on the main thread (it alone uses the GPU);
// the copy thread only reads the mapped buffer and writes the new surface,
// which the owner reads once poll() says Ready.

#include "common/background_task.h"
#include "render/export_render.h"

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_surface.h>

#include <functional>

struct Renderer;
struct StagedPictureUpload;

// An export texture and its download buffer that a series of exports of one
// size (a batch) use one after another instead of each making its own:
// giving back and making again a hundred megabytes of a software GPU's
// memory costs tens of milliseconds in whichever frame SDL frees it. Lent to
// one read-back at a time, and only once the last one's fence has signalled.
// Main thread only; the owner gives them back.
struct ExportRenderTargets {
    SDL_GPUDevice* device = nullptr;
    SDL_GPUTexture* texture = nullptr;
    SDL_GPUTransferBuffer* buffer = nullptr;
    Uint32 width = 0;
    Uint32 height = 0;
    SDL_GPUTextureFormat format = SDL_GPU_TEXTUREFORMAT_INVALID;
};
// Gives both back (the GPU keeps them until its work with them is done);
// safe on an empty record.
void releaseExportRenderTargets(ExportRenderTargets& targets);

class ExportReadback {
public:
    enum class Stage {
        Empty,      // nothing started, or everything given back
        Rendering,  // submitted; the fence has not signalled yet
        Copying,    // the rows are being copied into the surface
        Ready,      // the surface is there to be taken
        Failed,     // a step failed (logged); nothing is held any more
    };

    // `whenCopied`, when given, runs on the copy thread once the rows are
    // copied (to wake a sleeping frame loop, say); the fence sends nothing,
    // and is only ever found signalled by a poll.
    explicit ExportReadback(std::function<void()> whenCopied = {}) : whenCopied_(std::move(whenCopied)) {}
    ExportReadback(const ExportReadback&) = delete;
    ExportReadback& operator=(const ExportReadback&) = delete;
    // Waits for a copy under way and destroys a surface not taken. GPU
    // objects still held are not touched (the device may be gone by then):
    // release() gives them back while the device lives.
    ~ExportReadback();

    // Submits the render of `renderer`'s content in the layout of
    // `exportFormat` from `colour` (null: the picture on screen), with the
    // download of the result behind it; `upload`, when given, is recorded
    // first and its texture is what `colour` should be. With `targets` the
    // render goes into those when they are of the export's size (else they
    // are replaced by new ones of that size, which stay there), and they are
    // not given back here. 0 when submitted (Rendering); -1 when refused or
    // failed, logged as renderExport logs. The renderer is read only here.
    int start(Renderer* renderer, int exportFormat, SDL_GPUTexture* colour, StagedPictureUpload* upload = nullptr,
              ExportRenderTargets* targets = nullptr);
    // Moves on as far as it can without waiting and returns the stage.
    Stage poll();
    // Waits for the GPU and the copy (shut-down only, where waiting is
    // allowed) and returns the stage, Ready or Failed.
    Stage finish();
    Stage stage() const { return stage_; }
    // The export as a surface owned by the caller, once Ready (then Empty);
    // null in any other stage.
    SDL_Surface* takeSurface();
    // Gives everything back at once, in any stage: the fence, the transfer
    // buffer (the GPU keeps what it still uses until its work is done), the
    // copy (waited for) and a surface not taken.
    void release();

    // Main-thread time spent in start() (recording and submission) and the
    // time from submission to the poll that found the fence signalled, in
    // milliseconds: for measurements.
    double submitMs() const { return submitMs_; }
    double gpuMs() const { return gpuMs_; }

private:
    void startCopy();
    void giveBackBuffer();

    SDL_GPUDevice* device_ = nullptr;
    SDL_GPUFence* fence_ = nullptr;
    SDL_GPUTransferBuffer* buffer_ = nullptr;
    bool bufferLent_ = false;  // the buffer is the owner's (ExportRenderTargets): unmapped, never given back
    const Uint8* mapped_ = nullptr;
    Uint32 width_ = 0;
    Uint32 height_ = 0;
    SDL_PixelFormat surfaceFormat_ = SDL_PIXELFORMAT_UNKNOWN;
    Stage stage_ = Stage::Empty;
    BackgroundTask copy_;
    std::function<void()> whenCopied_;
    SDL_Surface* surface_ = nullptr;  // written by the copy thread, read once it has finished
    Uint64 submittedNs_ = 0;
    double submitMs_ = 0;
    double gpuMs_ = 0;
};
