// The interface drawn over the content, in window pixels (origin bottom-left),
// once into each view of the window: the disc title page, the audio screen
// (the disc standing in for a missing cover, the level bars), the slider
// tracks, the idle screen (its centre icon and the help message), the info
// bar, the subtitles, the options menu, the controls and the drawn pointer.
#include "layout/theme.h"
#include "render/audio_screen_layout.h"
#include "render/control_draw.h"
#include "render/frame_draw.h"
#include "render/frame_views.h"
#include "render/interface_draw.h"
#include "render/interface_layout.h"
#include "render/interface_view.h"
#include "render/level_meter.h"
#include "render/menu_draw.h"
#include "render/quad_draw.h"
#include "render/renderer.h"
#include "render/subtitle_layout.h"

#include <cmath>

namespace {

void drawSprite(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const InterfaceQuad& quad)
{
    setQuadTransform(spriteVertexUniforms, {quad.centre.x, quad.centre.y, 0}, {quad.size.x, quad.size.y, 1},
                     {1, 1, 1});
    drawSpriteQuad(cmd, pass);
}

// The audio screen: a faint disc with the music icon where a cover is
// missing, and the level bars under the cover. Both keep their colours in
// every view.
void drawAudioScreen(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float H,
                     const InterfaceView& view)
{
    if (helpMessageShown || !sliderTexture) return;
    AudioScreenView audio;
    audio.viewportWidth = view.width;
    audio.viewportHeight = view.height;
    audio.sx = r.windowPixelSize.x / view.width;
    audio.sy = r.windowPixelSize.y / view.height;
    audio.windowPixelSize = r.windowPixelSize;
    audio.withoutCover = audioWithoutCover;
    audio.stereoEnabled = r.stereoEnabled;
    audio.panY = r.pan.y;
    audio.windowAspect = r.windowAspect;
    audio.contentAspect = r.contentAspect;
    audio.zoom = static_cast<float>(r.zoom);
    audio.coverFactor = audioCoverFactor(H);

    setSpriteCell(0, 0, 1, 1);
    if (audioWithoutCover) {
        const AudioPlaceholderLayout placeholder = layoutAudioPlaceholder(audio);
        spriteFragmentUniforms = SpriteFragmentUniforms{{1, 1, 1, 0.12f}, 1.0f, 1, {0.5f, 0.5f}};
        drawSprite(cmd, pass, placeholder.disc);
        if (iconTexture) {
            bindQuadPipeline(pass, iconPipeline);
            bindQuadTextures(pass, &iconTexture, 1);
            IconLook look;
            look.colour = {1, 1, 1, 0.33f};
            drawInterfaceIcon(cmd, pass, 32, placeholder.icon, look);
            bindQuadPipeline(pass, spritePipeline);
            bindQuadTextures(pass, &sliderTexture, 1);
        }
    }
    if (audioScreenShown) {
        spriteFragmentUniforms = SpriteFragmentUniforms{{1, 1, 1, 0.55f}, 1.0f, 0, {0.5f, 0.5f}};
        for (const InterfaceQuad& bar : layoutLevelBars(audio, levelValues)) drawSprite(cmd, pass, bar);
    }
}

void drawIdleScreen(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float W, float H,
                    const InterfaceScale& scale, const InterfacePalette& palette, const InterfaceView& view)
{
    const float s = r.displayScale > 0 ? r.displayScale : 1.0f;
    const float button = UiTheme::toolbarButtonSize(uiSizeClass());
    const Vec2f centre{r.windowPixelSize.x * 0.5f, r.windowPixelSize.y * 0.5f};
    const bool light = r.backgroundMode == 2;
    // A status message over the picture has no icon (the empty view's icon
    // asks for a file) and lies on a dark plate so that it reads on any
    // picture; the empty view's own hint keeps its icon.
    const bool overStatus = !helpMessageShown;
    if (iconTexture && !overStatus) {
        bindQuadPipeline(pass, iconPipeline);
        bindQuadTextures(pass, &iconTexture, 1);
        IconLook look;
        look.silhouette = view.depthHalf;
        drawInterfaceIcon(cmd, pass, light ? 34 : 33, InterfaceQuad{centre, {2 * button * s * view.xs, 2 * button * s}},
                          look);
    }
    if (helpTexture) {
        const Vec2f textSize{helpTextSize[0], helpTextSize[1]};
        InterfaceScale textScale = scale;
        textScale.s = s;
        textScale.xs = view.xs;
        bindQuadPipeline(pass, spritePipeline);
        bindQuadTextures(pass, &helpTexture, 1);
        setSpriteCell(0, 0, 1, 1);
        if (overStatus) {
            drawInterfaceSprite(cmd, pass, statusPlateQuad(W, H, textSize, button, textScale),
                                inDepthHalf(palette.shade, view.depthHalf), 1, SpriteSolid);
        }
        const float c = light && !view.depthHalf && !overStatus ? 0.0f : 1.0f;
        drawInterfaceSprite(cmd, pass, helpTextQuad(W, H, textSize, button, textScale), UiColor{c, c, c, 1}, 1,
                            SpriteTintedAlpha);
    }
}

// The disc's title page over the whole window; the depth half of Color +
// Depth shows its depth picture where there is one.
void drawDiscPage(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const InterfaceView& view)
{
    SDL_GPUTexture* page = view.depthHalf && discPageDepthTexture ? discPageDepthTexture : discPageTexture;
    bindQuadTextures(pass, &page, 1);
    setSpriteCell(0, 0, 1, 1);
    const InterfaceQuad quad{{r.windowPixelSize.x * 0.5f, r.windowPixelSize.y * 0.5f}, r.windowPixelSize};
    drawInterfaceSprite(cmd, pass, quad, UiColor{1, 1, 1, 1}, 1, SpriteTextured);
    if (sliderTexture) bindQuadTextures(pass, &sliderTexture, 1);
}

// The shaded bar along the top edge that carries the info line, and the line
// itself while it is shown.
void drawInfoBar(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float W, float H, const InterfaceScale& scale,
                 const InterfacePalette& palette, const InterfaceView& view)
{
    const Vec2f textSize{infoTextSize[0], infoTextSize[1]};
    bindQuadPipeline(pass, spritePipeline);
    bindQuadTextures(pass, &infoTexture, 1);
    setSpriteCell(0, 0, 1, 1);
    if (infoBarOpacity > 0) {
        drawInterfaceSprite(cmd, pass, infoBarQuad(W, H, textSize, scale), inDepthHalf(palette.shade, view.depthHalf),
                            infoBarOpacity, SpriteSolid);
    }
    if (infoTextShown) {
        drawInterfaceSprite(cmd, pass, infoTextQuad(W, H, textSize, scale), inDepthHalf(palette.white, view.depthHalf),
                            1, SpriteTintedAlpha);
    }
}

// A text subtitle near the top edge with a faint shadow around it; a bitmap
// subtitle where it lies on the picture, from its eye's half of the canvas
// when it carries one caption for each eye.
void drawSubtitle(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float W, float H,
                  const InterfaceView& view)
{
    if (!subtitleTexture) return;
    bindQuadPipeline(pass, spritePipeline);
    if (subtitleIsBitmap) {
        BitmapSubtitleView bitmap;
        bitmap.x = subtitlePosition[0];
        bitmap.y = subtitlePosition[1];
        bitmap.width = static_cast<int>(subtitleSize[0]);
        bitmap.height = static_cast<int>(subtitleSize[1]);
        bitmap.canvasWidth = subtitleCanvasSize[0];
        bitmap.canvasHeight = subtitleCanvasSize[1];
        bitmap.stereoPair = subtitleStereoPair;
        bitmap.stereoFormat = r.stereoFormat;
        bitmap.eye = subtitleEye(view.index, view.count, r.stereoEnabled, r.swapEyes);
        bitmap.targetWidth = W;
        bitmap.targetHeight = H;
        bitmap.viewSize = r.viewSize;
        bitmap.zoom = static_cast<float>(r.zoom);
        bitmap.pan = r.pan;
        SubtitleQuad quad;
        if (!placeBitmapSubtitle(bitmap, quad)) return;
        bindQuadTextures(pass, &subtitleTexture, 1);
        setSpriteCell(quad.cell[0], quad.cell[1], quad.cell[2], quad.cell[3]);
        setQuadTransform(spriteVertexUniforms, {quad.centre.x, quad.centre.y, 0}, {quad.size.x, quad.size.y, 1},
                         {1, 1, 1});
        // The bitmap keeps its own colours (outlines are usually dark).
        spriteFragmentUniforms = SpriteFragmentUniforms{{1, 1, 1, 1}, 1.0f, 2, {0.5f, 0.5f}};
        drawSpriteQuad(cmd, pass);
        setSpriteCell(0, 0, 1, 1);
        return;
    }
    const float s = r.displayScale > 0 ? r.displayScale : 1.0f;
    // Widened like the rest of the interface where the view squeezes it.
    const float w = subtitleSize[0] * view.xs, h = subtitleSize[1];
    const float x = W * 0.5f, y = H - (24 * s + h);
    setSpriteCell(0, 0, 1, 1);
    if (subtitleShadowTexture) {
        bindQuadTextures(pass, &subtitleShadowTexture, 1);
        spriteFragmentUniforms = SpriteFragmentUniforms{{0, 0, 0, 0.33f}, 1.0f, 1, {0.5f, 0.5f}};
        const float offsets[4][2] = {{-1.5f * s / view.xs, 0}, {1.5f * s / view.xs, 0}, {0, -1.5f * s}, {0, 1.5f * s}};
        for (const auto& offset : offsets) {
            setQuadTransform(spriteVertexUniforms, {x + offset[0], y + offset[1], 0}, {w, h, 1}, {1, 1, 1});
            drawSpriteQuad(cmd, pass);
        }
    }
    bindQuadTextures(pass, &subtitleTexture, 1);
    spriteFragmentUniforms = SpriteFragmentUniforms{{1, 1, 1, 1}, 1.0f, 1, {0.5f, 0.5f}};
    setQuadTransform(spriteVertexUniforms, {x, y, 0}, {w, h, 1}, {1, 1, 1});
    drawSpriteQuad(cmd, pass);
}

}  // namespace

void recordInterfacePass(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float W, float H)
{
    InterfaceView view;
    view.count = interfaceViewCount(r.outputMode, r.fullscreen);
    view.xs = interfaceStretch(r.outputMode, r.fullscreen);
    for (view.index = 0; view.index < view.count; ++view.index) {
        // Each copy fills its part of the window under the projection of the
        // whole window, so it is squeezed into that part.
        const SDL_GPUViewport viewport{std::floor(view.index * W / view.count), 0, std::ceil(W / view.count), H,
                                       0.0f, 1.0f};
        SDL_SetGPUViewport(pass, &viewport);
        view.width = viewport.w;
        view.height = viewport.h;
        view.depthHalf = r.outputMode == OutputColorDepth && view.index == 1;
        const InterfaceScale scale = interfaceScale(r, view);
        const InterfacePalette palette = interfacePalette(r.outputMode, r.backgroundMode);
        bindQuadPipeline(pass, spritePipeline);
        if (sliderTexture) bindQuadTextures(pass, &sliderTexture, 1);
        if (discPageTexture && !r.optionsOpen) drawDiscPage(r, cmd, pass, view);
        drawAudioScreen(r, cmd, pass, H, view);
        drawSliderTracks(r, cmd, pass, scale, palette, view);
        if ((helpMessageShown || helpMessageOverlay) && !r.optionsOpen) drawIdleScreen(r, cmd, pass, W, H, scale, palette, view);
        if (!r.optionsOpen) {
            if (infoTexture) drawInfoBar(cmd, pass, W, H, scale, palette, view);
            drawSubtitle(r, cmd, pass, W, H, view);
        }
        if (r.optionsOpen) drawOptionsMenu(r, cmd, pass, W, H, view);
        drawControls(r, cmd, pass, scale, palette, view);
        drawPointer(r, cmd, pass, scale, palette, view);
    }
}
