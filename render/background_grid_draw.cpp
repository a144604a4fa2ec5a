/*
 * Draws the blurred background as instanced grid cells, with one indexed draw per band. The
 * pipeline and both blur textures are bound once for all bands. Each band then gets its own cell
 * range from blurGridCells and its own uniform block.
 */
#include "render/background_grid_draw.h"

#include "render/quad_draw.h"
#include "render/renderer.h"
#include "render/uniforms.h"

bool backgroundGridEnabled = true;

void drawBackgroundGrid(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const BlurGrid& grid, const Bands& bands,
                        float width, float height, float fade, SDL_GPUTexture* current, SDL_GPUTexture* next)
{
    bindQuadPipeline(pass, backgroundGridPipeline);
    const SDL_GPUTextureSamplerBinding blur[2] = {{current, quadSampler}, {next, quadSampler}};
    SDL_BindGPUVertexSamplers(pass, 0, blur, 2);
    for (int i = 0; i < bands.count; ++i) {
        const PixelRect& band = bands.rects[i];
        const BlurGridCells cells = blurGridCells(grid, band);
        // A band without width or height has no cells and needs no draw.
        if (cells.total() <= 0) continue;
        const BackgroundGridUniforms block{
            {width, height, fade, 0},
            {grid.scale[0], grid.scale[1], grid.offset[0], grid.offset[1]},
            {static_cast<float>(band.x), static_cast<float>(band.y), static_cast<float>(band.x + band.width),
             static_cast<float>(band.y + band.height)},
            {cells.first[0], cells.first[1], cells.count[0], 0},
            {grid.lowTexel[0], grid.lowTexel[1], grid.highTexel[0], grid.highTexel[1]},
        };
        // Pushed uniforms apply to the draws recorded after them, so each band's block must
        // precede its draw.
        SDL_PushGPUVertexUniformData(cmd, 0, &block, sizeof block);
        // Six indices per instance, one instance per cell: a 3 by 2 range draws 6 instances.
        SDL_DrawGPUIndexedPrimitives(pass, 6, static_cast<Uint32>(cells.total()), 0, 0, 0);
    }
}
