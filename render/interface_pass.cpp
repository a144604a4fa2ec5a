// The interface drawn over the content, in window pixels (origin bottom-left).
// This draws the idle screen: its centre icon and the help message.
#include "render/frame_draw.h"
#include "render/quad_draw.h"
#include "render/renderer.h"
#include "ui/theme.h"

namespace {

void drawIdleScreen(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass)
{
    const float s = r.displayScale > 0 ? r.displayScale : 1.0f;
    const float button = UiTheme::toolbarButtonSize(uiSizeClass());
    const Vec2f centre{r.windowPixelSize.x * 0.5f, r.windowPixelSize.y * 0.5f};
    const bool light = r.backgroundMode == 2;
    if (iconTexture) {
        bindQuadPipeline(pass, iconPipeline);
        bindQuadTextures(pass, &iconTexture, 1);
        const int icon = light ? 34 : 33;
        setQuadTransform(iconVertexUniforms, {centre.x, centre.y, 0}, {2 * button * s, 2 * button * s, 1},
                         {1, 1, 1});
        iconVertexUniforms.cell[0] = iconVertexUniforms.cell[1] = static_cast<float>(iconGridSize);
        iconVertexUniforms.cell[2] = static_cast<float>(icon % iconGridSize) / iconGridSize;
        iconVertexUniforms.cell[3] = static_cast<float>(icon / iconGridSize) / iconGridSize;
        iconFragmentUniforms = IconFragmentUniforms{{1, 1, 1, 1}, 1.0f, 0.0f, 0, 0};
        drawIconQuad(cmd, pass);
    }
    if (helpTexture) {
        bindQuadPipeline(pass, spritePipeline);
        bindQuadTextures(pass, &helpTexture, 1);
        setQuadTransform(spriteVertexUniforms, {centre.x, centre.y - (button + 32) * s, 0},
                         {helpTextSize[0], helpTextSize[1], 1}, {1, 1, 1});
        const float c = light ? 0.0f : 1.0f;
        spriteFragmentUniforms = SpriteFragmentUniforms{{c, c, c, 1}, 1.0f, 1, {0.5f, 0.5f}};
        drawSpriteQuad(cmd, pass);
    }
}

}  // namespace

void recordInterfacePass(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float, float)
{
    if ((helpMessageShown || helpMessageOverlay) && !r.optionsOpen) {
        drawIdleScreen(r, cmd, pass);
    }
}
