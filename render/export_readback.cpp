/*
 * Runs an export as a chain of handovers, each step giving up one resource for the next. start()
 * records upload, render and download into one command buffer and keeps its fence and transfer
 * buffer. poll() trades the signalled fence for a mapped buffer and a row copy, and after the copy
 * trades the buffer for the surface. finish() drives the same poll() with waits in between, so
 * both share one set of transitions. The copy must have ended before the mapping or surface_ is
 * touched.
 */
#include "render/export_readback.h"

#include "render/export_layout.h"
#include "render/renderer.h"
#include "render/texture_upload.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_timer.h>

namespace {

// The later time goes second: the subtraction is unsigned, so swapped arguments would wrap to a
// huge value. 2,500,000 ns gives 2.5 ms.
double msBetween(Uint64 fromNs, Uint64 toNs)
{
    return static_cast<double>(toNs - fromNs) / 1e6;
}

}  // namespace

ExportReadback::~ExportReadback()
{
    // The copy writes surface_ through this object, so it has to end before surface_ is looked at
    // or the members go away.
    copy_.wait();
    if (surface_) SDL_DestroySurface(surface_);
}

void releaseExportRenderTargets(ExportRenderTargets& targets)
{
    if (targets.device) {
        if (targets.buffer) SDL_ReleaseGPUTransferBuffer(targets.device, targets.buffer);
        if (targets.texture) SDL_ReleaseGPUTexture(targets.device, targets.texture);
    }
    // Clearing the record makes a second call find no device and do nothing.
    targets = ExportRenderTargets{};
}

int ExportReadback::start(Renderer* renderer, int exportFormat, SDL_GPUTexture* colour, StagedPictureUpload* upload,
                          ExportRenderTargets* targets)
{
    // Whatever an earlier start() left is dropped first, even if this one is then refused. A
    // return of -1 therefore leaves the stage Empty, not Failed.
    release();
    const Uint64 began = SDL_GetTicksNS();
    ExportRenderPlan plan;
    if (!planExportRender(renderer, exportFormat, colour, plan)) return -1;
    // The surface must describe the bytes as the texture holds them, or red
    // and blue come out exchanged.
    const SDL_PixelFormat surfaceFormat = readbackSurfaceFormat(plan.format);
    if (surfaceFormat == SDL_PIXELFORMAT_UNKNOWN) {
        SDL_Log("Export readback does not support texture format %d.", static_cast<int>(plan.format));
        return -1;
    }
    SDL_GPUDevice* device = renderer->device;
    // Sides are compared one by one, not by byte count: a 1000x500 set would hold the bytes of a
    // 500x1000 export, but its texture has the wrong shape.
    const bool fits = targets && targets->texture && targets->buffer && targets->device == device &&
                      targets->width == plan.width && targets->height == plan.height && targets->format == plan.format;
    SDL_GPUTexture* texture = fits ? targets->texture : nullptr;
    SDL_GPUTransferBuffer* buffer = fits ? targets->buffer : nullptr;
    if (!fits) {
        // This also empties the record, so if making the new pair fails below, the owner is not
        // left with released handles.
        if (targets) releaseExportRenderTargets(*targets);
        texture = createExportTexture(device, plan);
        if (!texture) return -1;
        buffer = createExportTransferBuffer(device, plan.width, plan.height);
        if (!buffer) {
            SDL_ReleaseGPUTexture(device, texture);
            return -1;
        }
        if (targets) *targets = {device, texture, buffer, plan.width, plan.height, plan.format};
    }
    // What is the owner's stays with the owner, whatever happens here.
    auto giveBack = [&] {
        if (targets) return;
        SDL_ReleaseGPUTransferBuffer(device, buffer);
        SDL_ReleaseGPUTexture(device, texture);
    };
    // For failures before submission only. Submitting consumes the command buffer even when it
    // fails, so that path calls giveBack() and cancels nothing.
    auto fail = [&](SDL_GPUCommandBuffer* cmd) {
        if (cmd) SDL_CancelGPUCommandBuffer(cmd);
        giveBack();
        return -1;
    };
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (!cmd) {
        SDL_Log("Acquire export command buffer failed: %s", SDL_GetError());
        return fail(nullptr);
    }
    // Recorded ahead of the render pass in the same command buffer, so the draws sample the
    // uploaded picture.
    if (upload && !recordStagedPictureUpload(cmd, *upload)) {
        SDL_Log("Begin export picture upload failed: %s", SDL_GetError());
        return fail(cmd);
    }
    if (!recordExportPasses(*renderer, plan, cmd, texture)) return fail(cmd);
    if (!recordExportDownload(cmd, texture, plan.width, plan.height, buffer)) {
        SDL_Log("Begin export copy pass failed: %s", SDL_GetError());
        return fail(cmd);
    }
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    if (!fence) {
        SDL_Log("Submit export render failed: %s", SDL_GetError());
        giveBack();
        return -1;
    }
    // The GPU keeps the texture until the download behind the render has run.
    if (!targets) SDL_ReleaseGPUTexture(device, texture);
    // The members are filled only after a successful submission, so the failures above leave
    // release() nothing to give back twice.
    device_ = device;
    fence_ = fence;
    buffer_ = buffer;
    bufferLent_ = targets != nullptr;
    width_ = plan.width;
    height_ = plan.height;
    surfaceFormat_ = surfaceFormat;
    stage_ = Stage::Rendering;
    submittedNs_ = SDL_GetTicksNS();
    submitMs_ = msBetween(began, submittedNs_);
    gpuMs_ = 0;
    return 0;
}

ExportReadback::Stage ExportReadback::poll()
{
    if (stage_ == Stage::Rendering) {
        if (!SDL_QueryGPUFence(device_, fence_)) return stage_;
        gpuMs_ = msBetween(submittedNs_, SDL_GetTicksNS());
        SDL_ReleaseGPUFence(device_, fence_);
        fence_ = nullptr;
        startCopy();
    }
    // Not an else branch: a copy that has already finished is taken up in this same poll.
    if (stage_ == Stage::Copying && copy_.finished()) {
        copy_.wait();
        giveBackBuffer();
        // The copy leaves surface_ null when the surface could not be made, and that is its only
        // sign of failure.
        stage_ = surface_ ? Stage::Ready : Stage::Failed;
    }
    return stage_;
}

ExportReadback::Stage ExportReadback::finish()
{
    if (stage_ == Stage::Rendering) {
        if (!SDL_WaitForGPUFences(device_, true, &fence_, 1)) {
            SDL_Log("Wait for export render failed: %s", SDL_GetError());
            release();
            // Set after release(), which would otherwise leave the stage Empty and hide the
            // failure.
            stage_ = Stage::Failed;
            return stage_;
        }
    }
    // With the fence signalled, this poll starts the copy; the one after the wait below gives the
    // buffer back and settles on Ready or Failed.
    poll();
    if (stage_ == Stage::Copying) {
        copy_.wait();
        poll();
    }
    return stage_;
}

SDL_Surface* ExportReadback::takeSurface()
{
    if (stage_ != Stage::Ready) return nullptr;
    SDL_Surface* surface = surface_;
    // Clearing the pointer hands over ownership; otherwise release() or the destructor would
    // destroy the caller's surface.
    surface_ = nullptr;
    stage_ = Stage::Empty;
    return surface;
}

void ExportReadback::release()
{
    // Comes first because the copy reads the mapping and writes surface_, both of which go below.
    // device_ is cleared last since giving back the fence and buffer needs it.
    copy_.wait();
    if (fence_) SDL_ReleaseGPUFence(device_, fence_);
    fence_ = nullptr;
    giveBackBuffer();
    if (surface_) SDL_DestroySurface(surface_);
    surface_ = nullptr;
    device_ = nullptr;
    stage_ = Stage::Empty;
}

void ExportReadback::startCopy()
{
    // The false means no cycling: a cycled buffer could map different memory from that which the
    // download filled.
    mapped_ = static_cast<const Uint8*>(SDL_MapGPUTransferBuffer(device_, buffer_, false));
    if (!mapped_) {
        SDL_Log("Map export transfer buffer failed: %s", SDL_GetError());
        giveBackBuffer();
        stage_ = Stage::Failed;
        return;
    }
    stage_ = Stage::Copying;
    auto copyRows = [this] { surface_ = exportSurfaceFromPixels(mapped_, width_, height_, surfaceFormat_); };
    // No thread to be had: the rows are copied here.
    if (!copy_.start(copyRows, whenCopied_)) copyRows();
}

// Unmaps in either case, as the next user of a lent buffer maps it again, but releases only a
// buffer of its own. While the render is still under way mapped_ is null and there is nothing to
// unmap.
void ExportReadback::giveBackBuffer()
{
    if (!buffer_) return;
    if (mapped_) SDL_UnmapGPUTransferBuffer(device_, buffer_);
    mapped_ = nullptr;
    if (!bufferLent_) SDL_ReleaseGPUTransferBuffer(device_, buffer_);
    buffer_ = nullptr;
    bufferLent_ = false;
}
