#pragma once
// Off-screen render of the content in an export layout (export_layout.h)
// into exportTexture, and its read-back into a surface. Main thread only;
// each call waits on a fence of its own, so its result is complete on return
// and the frame being drawn is not disturbed. The steps of the render are
// also offered one by one, for the read-back that does not wait
// (export_readback.h).

#include "render/export_layout.h"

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

// An export render made ready by planExportRender: its layout, texture size
// and format, and the colour texture it draws from.
struct ExportRenderPlan {
    ExportLayout layout;
    Uint32 width = 0;
    Uint32 height = 0;
    SDL_GPUTextureFormat format = SDL_GPU_TEXTUREFORMAT_INVALID;  // the main window's swapchain format
    SDL_GPUTexture* colour = nullptr;
};
// The checks of renderExport: false when the export is refused (nothing
// logged) or cannot be made (logged).
bool planExportRender(Renderer* renderer, int exportFormat, SDL_GPUTexture* colour, ExportRenderPlan& plan);
// A fresh "Export Texture" for the plan; null with a log line on failure.
SDL_GPUTexture* createExportTexture(SDL_GPUDevice* device, const ExportRenderPlan& plan);
// Records the export's render pass into `texture` (with the smaller levels of
// the picture on screen first, when it still lacks them). False with a log
// line when the pass could not be begun; the caller cancels the command buffer.
bool recordExportPasses(Renderer& renderer, const ExportRenderPlan& plan, SDL_GPUCommandBuffer* cmd,
                        SDL_GPUTexture* texture);
// Records the download of all of `texture` into `buffer` (width x height x 4
// bytes) in a copy pass of its own; false when the pass could not be begun.
bool recordExportDownload(SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* texture, Uint32 width, Uint32 height,
                          SDL_GPUTransferBuffer* buffer);
// A download transfer buffer for an export of this size; null with a log
// line when it is too large or cannot be made.
SDL_GPUTransferBuffer* createExportTransferBuffer(SDL_GPUDevice* device, Uint32 width, Uint32 height);
// A new surface of width x height in `format` with the packed rows of
// `pixels` (width x 4 bytes each); null with a log line on failure. Any thread.
SDL_Surface* exportSurfaceFromPixels(const Uint8* pixels, Uint32 width, Uint32 height, SDL_PixelFormat format);
