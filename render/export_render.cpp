/*
 * Draws the content as a grid of cells into an off-screen texture and turns its pixels into a
 * surface. A plan fixes layout, size, format and source; the passes are then recorded from that
 * plan into the caller's command buffer, so the caller decides how to submit and wait.
 * renderExport() and readbackExport() string these steps together with blocking waits and hand the
 * result over through exportTexture, so the render must come first. Drawing works through the
 * shared imageFragmentUniforms and imageVertexUniforms, which are changed from cell to cell.
 */
#include "render/export_render.h"

#include "render/background.h"
#include "render/export_layout.h"
#include "render/gpu_helpers.h"
#include "render/quad_draw.h"
#include "render/renderer.h"
#include "render/texture_upload.h"

#include <SDL3/SDL_log.h>

#include <cstdint>
#include <cstring>

// keepExportTexture() and forgetExportTexture() change these three together with exportTexture, so
// that the read-back sizes its buffer and picks its surface format from the texture it really
// reads.
Uint32 exportTextureWidth = 0;
Uint32 exportTextureHeight = 0;
SDL_GPUTextureFormat exportTextureFormat = SDL_GPU_TEXTUREFORMAT_INVALID;

namespace {

// The fragment members every export view relies on; the others keep what
// the last frame drawn left in them.
void setExportFragmentUniforms(const Renderer& r, const ExportLayout& layout, bool hasDepthTexture)
{
    // Both sizes written here are the content's own, not those of the cell or the export texture.
    ImageFragmentUniforms& f = imageFragmentUniforms;
    f.targetSize[0] = f.contentSize[0] = r.contentSize.x;
    f.targetSize[1] = f.contentSize[1] = r.contentSize.y;
    // This asks whether the content itself is a quilt. Whether the export is one is a separate
    // question, answered from the cells in drawExportCells(). Other content counts as a 1x1 grid.
    const bool quilt = r.stereoFormat == StereoFormat::Quilt;
    f.quiltGrid[0] = quilt ? r.quilt.columns : 1.0f;
    f.quiltGrid[1] = quilt ? r.quilt.rows : 1.0f;
    f.quiltAspect = quilt ? r.quilt.aspect : 1.0f;
    f.opacity = 1.0f;
    f.backgroundPass = 0;
    f.sourceFormat = r.stereoFormat;
    // Starting values for strength and parallax: a quilt export overwrites both for each view.
    f.strength = static_cast<float>(r.stereoStrength);
    f.depthRange = static_cast<float>(r.depthRange);
    f.parallaxOffset = static_cast<float>(r.parallaxOffset);
    f.hasDepthTexture = hasDepthTexture ? 1 : 0;
    f.exportDepthLayout = layout.exportDepthLayout;
}

// The unit quad filling one cell, under a projection over that cell.
void setExportVertexUniforms(float cellWidth, float cellHeight)
{
    // The quad is scaled to the cell's size and projected over the same size, so it fills
    // whichever viewport is set. Position plays no part here, which is why one call serves all the
    // cells of a layout.
    VertexUniforms& v = imageVertexUniforms;
    v.model = scaleMatrix(identityMatrix(), {cellWidth, cellHeight, 1.0f});
    v.projection = contentProjection(cellWidth, cellHeight);
    // Both entries take the cell's width over height: a 1600x900 cell gives about 1.78.
    v.cell[0] = v.cell[1] = cellWidth / cellHeight;
    v.cell[2] = 1.0f;
    setCellFlag(v, 0);
}

void drawExportCells(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const ExportLayout& layout,
                     SDL_GPUTexture* colour)
{
    // The video depth map belongs to the picture on screen; a texture handed
    // in (a batch picture) carries its own depth.
    SDL_GPUTexture* depth = (colour == imageTexture && videoDepthTexture) ? videoDepthTexture : nullptr;
    // The order of the slots is colour, current blur, next blur, depth. Without a next blur
    // texture the current one stands in for it.
    SDL_GPUTexture* textures[4] = {colour, blurTextureCurrent, blurTextureNext ? blurTextureNext : blurTextureCurrent,
                                   depth ? depth : colour};
    // A missing blur texture leaves its slot to the colour texture: the
    // content views never read it, but every slot must be bound.
    for (SDL_GPUTexture*& texture : textures) {
        if (!texture) texture = colour;
    }
    bindQuadPipeline(pass, imagePipeline);
    bindQuadTextures(pass, textures, 4);
    // The flag comes from depth, not from textures[3], which is never null by now: without a depth
    // map that slot holds the colour texture, and only the flag tells the two cases apart.
    setExportFragmentUniforms(r, layout, depth != nullptr);
    const float cellWidth = static_cast<float>(layout.cellWidth);
    const float cellHeight = static_cast<float>(layout.cellHeight);
    setExportVertexUniforms(cellWidth, cellHeight);

    // Quilt views sweep the 3D parameters from one side to the other.
    const bool quilt = !layout.cells.empty() && layout.cells.front().quiltView >= 0;
    // Computed from the renderer's values before the loop, not from the uniforms, which the loop
    // changes. A strength of 0.5 runs from 4 at view 0 down to -4 at view 71.
    const std::vector<QuiltViewParameters> sweep =
        quilt ? quiltViewParameters(r.stereoStrength, r.parallaxOffset) : std::vector<QuiltViewParameters>{};
    for (const ExportCell& cell : layout.cells) {
        // Only the viewport moves the quad from cell to cell. Its position and size may be
        // fractional, as the layout is not rounded.
        const SDL_GPUViewport viewport{static_cast<float>(cell.x), static_cast<float>(cell.y), cellWidth, cellHeight,
                                       0.0f, 1.0f};
        SDL_SetGPUViewport(pass, &viewport);
        imageFragmentUniforms.drawMode = cell.drawMode;
        if (quilt) {
            // quiltView is used directly as an index, so it must lie within the sweep. Going by
            // view number and not by loop position keeps the values right in whatever order the
            // cells are drawn.
            const QuiltViewParameters& view = sweep[static_cast<size_t>(cell.quiltView)];
            imageFragmentUniforms.strength = static_cast<float>(view.strength);
            imageFragmentUniforms.parallaxOffset = static_cast<float>(view.parallaxOffset);
        }
        drawImageQuad(cmd, pass);
    }
}

// Makes the new rendering exportTexture, releasing the one it replaces.
void keepExportTexture(SDL_GPUDevice* device, SDL_GPUTexture* texture, Uint32 width, Uint32 height,
                       SDL_GPUTextureFormat format)
{
    if (exportTexture) SDL_ReleaseGPUTexture(device, exportTexture);
    exportTexture = texture;
    exportTextureWidth = width;
    exportTextureHeight = height;
    exportTextureFormat = format;
}

void forgetExportTexture(SDL_GPUDevice* device)
{
    // The handle is cleared along with the size, so a second read-back without a new render is
    // turned away by the checks in readbackExport().
    if (exportTexture) SDL_ReleaseGPUTexture(device, exportTexture);
    exportTexture = nullptr;
    exportTextureWidth = exportTextureHeight = 0;
    exportTextureFormat = SDL_GPU_TEXTUREFORMAT_INVALID;
}

}  // namespace

// Fills the plan step by step, so its contents count only when this returns true. No texture or
// command buffer is made here, and a caller has nothing to undo after a false.
bool planExportRender(Renderer* renderer, int exportFormat, SDL_GPUTexture* colour, ExportRenderPlan& plan)
{
    if (!renderer || !renderer->device || !renderer->window) {
        SDL_Log("Export render requested without a valid GPU context.");
        return false;
    }
    Renderer& r = *renderer;
    // The two formats differ in role: the first is the layout asked for, the second what the
    // content already is.
    if (!isExportAllowed(exportFormat, r.stereoFormat, helpMessageShown)) return false;
    if (!colour) {
        Renderer::finishStartPicture(r, true);  // an export reads every pixel of the whole picture
        colour = imageTexture;
    }
    if (!colour) return false;  // nothing shown yet
    // The Image pipeline is one of those created while the first frame is drawn.
    if (Renderer::finishStartup(r) != 0 || !imagePipeline) {
        SDL_Log("Export render has no image pipeline.");
        return false;
    }
    plan.layout = exportLayoutFor(exportFormat, r.contentSize.x, r.contentSize.y);
    // Has to come before the casts below: converting a NaN, or a double outside the range of
    // Uint32, is undefined behaviour.
    if (!isExportTextureSizeValid(plan.layout.width, plan.layout.height)) {
        SDL_Log("Invalid export texture size: %.1fx%.1f", plan.layout.width, plan.layout.height);
        return false;
    }
    // The fraction is cut off, not rounded: 1080.6 becomes 1080. The cells keep their exact sizes,
    // so the last one may reach past the texture's edge by less than a pixel.
    plan.width = static_cast<Uint32>(plan.layout.width);
    plan.height = static_cast<Uint32>(plan.layout.height);
    // A pipeline draws only into targets of the format it was created for, so imagePipeline and
    // this format have to agree. The format also decides the byte order of the read-back surface.
    plan.format = SDL_GetGPUSwapchainTextureFormat(r.device, r.window);
    // Holds the picture resolved above, so later steps need not deal with a null colour. The
    // texture is only borrowed and must live until the commands drawing from it are submitted.
    plan.colour = colour;
    return true;
}

SDL_GPUTexture* createExportTexture(SDL_GPUDevice* device, const ExportRenderPlan& plan)
{
    SDL_GPUTexture* texture =
        createGpuTexture(device, plan.format, SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET,
                         plan.width, plan.height, 1, "Export Texture");
    if (!texture) SDL_Log("Create export texture failed (%ux%u): %s", plan.width, plan.height, SDL_GetError());
    return texture;
}

bool recordExportPasses(Renderer& r, const ExportRenderPlan& plan, SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* texture)
{
    // Settles baseBackgroundColor before the next line clears with it; the clear colour remains
    // wherever no cell is drawn.
    chooseBaseBackgroundColour(r);
    SDL_GPURenderPass* pass = beginClearedPass(cmd, texture, baseBackgroundColor.data());
    if (!pass) {
        SDL_Log("Begin export render pass failed: %s", SDL_GetError());
        return false;
    }
    drawExportCells(r, cmd, pass, plan.layout, plan.colour);
    SDL_EndGPURenderPass(pass);
    // Other drawing shares this uniform, and a 1 left behind would carry the colour-plus-depth
    // layout into it. The early return above needs no reset, since the uniforms are not yet set
    // there.
    imageFragmentUniforms.exportDepthLayout = 0;
    return true;
}

bool recordExportDownload(SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* texture, Uint32 width, Uint32 height,
                          SDL_GPUTransferBuffer* buffer)
{
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    if (!copy) return false;
    // Zeroed, so the region starts at the texture's top-left corner in its first level and layer.
    // The depth must be 1, as an extent of 0 would cover nothing.
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.w = width;
    region.h = height;
    region.d = 1;
    // The row length stays 0, which means tightly packed rows. exportSurfaceFromPixels() relies on
    // that when it steps by width x 4 bytes. The bytes are there only once the fence of this
    // command buffer has signalled.
    SDL_GPUTextureTransferInfo destination{};
    destination.transfer_buffer = buffer;
    SDL_DownloadFromGPUTexture(copy, &region, &destination);
    SDL_EndGPUCopyPass(copy);
    return true;
}

SDL_GPUTransferBuffer* createExportTransferBuffer(SDL_GPUDevice* device, Uint32 width, Uint32 height)
{
    // Widened before multiplying, since the product can pass 32 bits: 40000 x 30000 x 4 is
    // 4,800,000,000.
    const uint64_t bytes = uint64_t{width} * height * 4;
    // The buffer's size field is 32 bits wide. 32768 x 32768 x 4 is exactly 2^32, which would be
    // cast to 0, so the limit itself is refused too.
    if (bytes >= (uint64_t{1} << 32)) {
        SDL_Log("Export readback is too large: %ux%u", width, height);
        return nullptr;
    }
    SDL_GPUTransferBufferCreateInfo bufferInfo{};
    bufferInfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
    bufferInfo.size = static_cast<Uint32>(bytes);
    SDL_GPUTransferBuffer* buffer = SDL_CreateGPUTransferBuffer(device, &bufferInfo);
    if (!buffer) SDL_Log("Create export transfer buffer failed: %s", SDL_GetError());
    return buffer;
}

SDL_Surface* exportSurfaceFromPixels(const Uint8* pixels, Uint32 width, Uint32 height, SDL_PixelFormat format)
{
    SDL_Surface* surface = SDL_CreateSurface(static_cast<int>(width), static_cast<int>(height), format);
    if (!surface) {
        SDL_Log("Create owned export surface failed: %s", SDL_GetError());
        return nullptr;
    }
    // The format must have 4 bytes per pixel, or the row length would not match the surface's
    // rows.
    const size_t rowBytes = size_t{width} * 4;
    auto* out = static_cast<Uint8*>(surface->pixels);
    for (Uint32 y = 0; y < height; ++y) {
        // Copied row by row because SDL may pad a surface's rows. At a width of 101, row 2 starts
        // at byte 808 of the packed pixels but at twice the pitch in the surface.
        std::memcpy(out + static_cast<size_t>(surface->pitch) * y, pixels + rowBytes * y, rowBytes);
    }
    return surface;
}

int renderExport(Renderer* renderer, int exportFormat, SDL_GPUTexture* colour)
{
    ExportRenderPlan plan;
    if (!planExportRender(renderer, exportFormat, colour, plan)) return -1;
    Renderer& r = *renderer;
    SDL_GPUDevice* device = r.device;
    SDL_GPUTexture* texture = createExportTexture(device, plan);
    if (!texture) return -1;
    // Until keepExportTexture() takes the texture over, it belongs to this function, so each
    // failure from here on releases it.
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (!cmd) {
        SDL_Log("Acquire export command buffer failed: %s", SDL_GetError());
        SDL_ReleaseGPUTexture(device, texture);
        return -1;
    }
    if (!recordExportPasses(r, plan, cmd, texture)) {
        SDL_CancelGPUCommandBuffer(cmd);
        SDL_ReleaseGPUTexture(device, texture);
        return -1;
    }
    // The command buffer is consumed here whether or not a fence comes back, so the failure below
    // must not cancel it.
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    if (!fence) {
        SDL_Log("Submit export render failed: %s", SDL_GetError());
        SDL_ReleaseGPUTexture(device, texture);
        return -1;
    }
    if (!SDL_WaitForGPUFences(device, true, &fence, 1)) {
        SDL_Log("Wait for export render failed: %s", SDL_GetError());
        SDL_ReleaseGPUFence(device, fence);
        SDL_ReleaseGPUTexture(device, texture);
        return -1;
    }
    SDL_ReleaseGPUFence(device, fence);
    keepExportTexture(device, texture, plan.width, plan.height, plan.format);
    return 0;
}

SDL_Surface* readbackExport(Renderer* renderer)
{
    if (!renderer || !renderer->device || !exportTexture || exportTextureWidth == 0 || exportTextureHeight == 0) {
        SDL_Log("Export readback requested without a valid rendered texture.");
        return nullptr;
    }
    // Copied to locals because forgetExportTexture() zeroes the globals before the surface is
    // built from them.
    const Uint32 width = exportTextureWidth;
    const Uint32 height = exportTextureHeight;
    // The surface must describe the bytes as the texture holds them, or red
    // and blue come out exchanged.
    const SDL_PixelFormat surfaceFormat = readbackSurfaceFormat(exportTextureFormat);
    // Checked before any GPU work, so an unsupported format costs no buffer and no wait.
    if (surfaceFormat == SDL_PIXELFORMAT_UNKNOWN) {
        SDL_Log("Export readback does not support texture format %d.", static_cast<int>(exportTextureFormat));
        return nullptr;
    }
    SDL_GPUDevice* device = renderer->device;
    SDL_GPUTransferBuffer* buffer = createExportTransferBuffer(device, width, height);
    if (!buffer) return nullptr;
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (!cmd) {
        SDL_Log("Acquire export copy command buffer failed: %s", SDL_GetError());
        SDL_ReleaseGPUTransferBuffer(device, buffer);
        return nullptr;
    }
    if (!recordExportDownload(cmd, exportTexture, width, height, buffer)) {
        SDL_Log("Begin export copy pass failed: %s", SDL_GetError());
        SDL_CancelGPUCommandBuffer(cmd);
        SDL_ReleaseGPUTransferBuffer(device, buffer);
        return nullptr;
    }
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    if (!fence) {
        SDL_Log("Submit export readback failed: %s", SDL_GetError());
        SDL_ReleaseGPUTransferBuffer(device, buffer);
        return nullptr;
    }
    if (!SDL_WaitForGPUFences(device, true, &fence, 1)) {
        SDL_Log("Wait for export readback failed: %s", SDL_GetError());
        SDL_ReleaseGPUFence(device, fence);
        SDL_ReleaseGPUTransferBuffer(device, buffer);
        return nullptr;
    }
    SDL_ReleaseGPUFence(device, fence);
    // The fence has signalled, so the pixels are in the buffer and the texture is no longer
    // needed. If mapping or making the surface fails after this, the export has to be rendered
    // again.
    forgetExportTexture(device);

    // Mapped without cycling, so that the memory seen is that which the download filled.
    const auto* mapped = static_cast<const Uint8*>(SDL_MapGPUTransferBuffer(device, buffer, false));
    if (!mapped) {
        SDL_Log("Map export transfer buffer failed: %s", SDL_GetError());
        SDL_ReleaseGPUTransferBuffer(device, buffer);
        return nullptr;
    }
    // The surface has its own copy of the pixels, so the buffer can go straight away. A null
    // surface takes the same path and is returned after the clean-up.
    SDL_Surface* surface = exportSurfaceFromPixels(mapped, width, height, surfaceFormat);
    SDL_UnmapGPUTransferBuffer(device, buffer);
    SDL_ReleaseGPUTransferBuffer(device, buffer);
    return surface;
}
