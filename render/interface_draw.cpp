/*
 * Fills the shared sprite and icon uniforms and then issues the quad's draw, so each call
 * overwrites what the previous one left there. drawInterfaceSprite does not set the texture cell
 * itself: call setSpriteCell first whenever the part to show changes. drawInterfaceIcon works out
 * its cell from the icon number on every call.
 */
#include "render/interface_draw.h"

#include "render/quad_draw.h"
#include "render/renderer.h"

void setSpriteCell(float u, float v, float du, float dv)
{
    spriteVertexUniforms.cell[0] = u;
    spriteVertexUniforms.cell[1] = v;
    spriteVertexUniforms.cell[2] = du;
    spriteVertexUniforms.cell[3] = dv;
}

void drawInterfaceSprite(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const InterfaceQuad& quad,
                         const UiColor& colour, float opacity, int shape, float stretch)
{
    setQuadTransform(spriteVertexUniforms, {quad.centre.x, quad.centre.y, 0}, {quad.size.x, quad.size.y, 1},
                     {1, 1, 1});
    spriteFragmentUniforms =
        SpriteFragmentUniforms{{colour.r, colour.g, colour.b, colour.a}, opacity, shape, {stretch, 1 - stretch}};
    drawSpriteQuad(cmd, pass);
}

void drawInterfaceIcon(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, int icon, const InterfaceQuad& quad,
                       const IconLook& look)
{
    setQuadTransform(iconVertexUniforms, {quad.centre.x, quad.centre.y, 0}, {quad.size.x, quad.size.y, 1},
                     {1, 1, 1});
    // Unlike a sprite's cell, the grid size comes first and the offset last. With a grid of 4,
    // icon 6 is column 2, row 1, giving offsets 0.5 and 0.25.
    iconVertexUniforms.cell[0] = iconVertexUniforms.cell[1] = static_cast<float>(iconGridSize);
    iconVertexUniforms.cell[2] = static_cast<float>(icon % iconGridSize) / iconGridSize;
    iconVertexUniforms.cell[3] = static_cast<float>(icon / iconGridSize) / iconGridSize;
    const UiColor& c = look.colour;
    iconFragmentUniforms = IconFragmentUniforms{{c.r, c.g, c.b, c.a}, look.opacity, look.spinPhase,
                                                look.spinning ? 1 : 0, look.silhouette ? 1 : 0};
    drawIconQuad(cmd, pass);
}
