/*
 * Draws the slider tracks, the control plates and icons, and the pointer into a render pass that
 * the caller has already begun. Each draw function binds its own pipeline and texture first, so
 * none relies on bindings another left behind, and it draws nothing while its texture is missing.
 * Positions and sizes follow the scale from interfaceScale, and colours go through inDepthHalf, so
 * the same code serves both halves of a view.
 */
#include "render/control_draw.h"

#include "layout/controls.h"
#include "render/interface_draw.h"
#include "render/quad_draw.h"
#include "render/renderer.h"

namespace {

constexpr int plateIcon = 1;
constexpr int pointerIcon = 30;

// Controls without a placement (the video bar before its first layout) are
// not drawn.
bool placed(const UiControl& control)
{
    // The draw loops call placement() straight after this test, so an empty one has to be stopped
    // here.
    return control.visible && control.id != 0 && static_cast<bool>(control.placement);
}

UiColor tintOf(const UiControl& control)
{
    return UiColor{control.tint[0], control.tint[1], control.tint[2], control.tint[3]};
}

}  // namespace

InterfaceScale interfaceScale(const Renderer& r, const InterfaceView& view)
{
    InterfaceScale scale;
    scale.window = r.windowPixelSize;
    // A display scale of zero or below falls back to 1.
    scale.s = r.displayScale > 0 ? r.displayScale : 1.0f;
    scale.xs = view.xs;
    scale.sizeClass = uiSizeClass();
    return scale;
}

void drawSliderTracks(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const InterfaceScale& scale,
                      const InterfacePalette& palette, const InterfaceView& view)
{
    if (!r.controlList || !sliderTexture) return;
    bindQuadPipeline(pass, spritePipeline);
    bindQuadTextures(pass, &sliderTexture, 1);
    setSpriteCell(0, 0, 1, 1);
    const UiColor track = inDepthHalf(palette.track, view.depthHalf);
    const UiColor tick = inDepthHalf(palette.chapterTick, view.depthHalf);
    for (const UiControl& control : *r.controlList) {
        if (!placed(control) || control.kind != ControlSlider) continue;
        const InterfaceQuad quad =
            sliderTrackQuad(control.placement(), control.sliderLength, control.sliderThickness, scale);
        const auto opacity = static_cast<float>(control.opacity);
        // A hidden track (the seek bar while a video plays) changes no pixel.
        if (opacity > 0) drawInterfaceSprite(cmd, pass, quad, track, opacity, SpriteTintedAlpha, capsuleStretch(quad));
        // Only the seek bar goes on to the chapter ticks. They are drawn at opacity 1 whatever the
        // track's own opacity, so they still show when the track is skipped at 0.
        if (control.id != IdVideoSeek) continue;
        for (const double p : r.chapterMarks) {
            if (!chapterTickShown(p)) continue;
            drawInterfaceSprite(cmd, pass, chapterTickQuad(quad, p, control.sliderThickness, scale.s), tick, 1,
                                SpriteSolid);
        }
    }
}

void drawControls(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const InterfaceScale& scale,
                  const InterfacePalette& palette, const InterfaceView& view)
{
    if (!r.controlList || !iconTexture) return;
    bindQuadPipeline(pass, iconPipeline);
    bindQuadTextures(pass, &iconTexture, 1);
    // In the depth half the controls are flat white shapes on the screen's plane.
    IconLook plate;
    plate.silhouette = view.depthHalf;
    // Copied after the silhouette flag is set, so plate and icon share it. Both looks outlive each
    // turn of the loop, so the fields that vary must be set again for every control.
    IconLook icon = plate;
    for (const UiControl& control : *r.controlList) {
        if (!placed(control)) continue;
        const auto opacity = static_cast<float>(control.opacity);
        // The negated test also skips an opacity that is NaN.
        if (!(opacity > 0)) continue;
        const InterfaceQuad quad = controlQuad(control, control.placement(), scale);
        if (control.id == IdLoading) {
            // The loading indicator has no plate and turns with the pulse
            // clock; a status message over the content hides it.
            icon.colour = inDepthHalf(tintOf(control), view.depthHalf);
            icon.opacity = helpMessageOverlay ? 0.0f : opacity;
            icon.spinPhase = r.pulsePhase;
            icon.spinning = true;
            drawInterfaceIcon(cmd, pass, control.icon, quad, icon);
            continue;
        }
        plate.colour = inDepthHalf(control.hoverState == 2 ? palette.accentSoft : palette.shade, view.depthHalf);
        plate.opacity = opacity;
        // The plate goes first so that the icon lands on top of it in the same quad.
        drawInterfaceIcon(cmd, pass, plateIcon, quad, plate);
        icon.colour = inDepthHalf(tintOf(control), view.depthHalf);
        icon.opacity = opacity;
        // Clears what the loading indicator may have set earlier in the list; otherwise the icons
        // after it would turn as well.
        icon.spinPhase = 0;
        icon.spinning = false;
        drawInterfaceIcon(cmd, pass, control.icon, quad, icon);
    }
}

void drawPointer(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const InterfaceScale& scale,
                 const InterfacePalette& palette, const InterfaceView& view)
{
    // The drawn pointer shows while the system cursor is hidden.
    if (!iconTexture || !(r.cursorHidden > 0)) return;
    bindQuadPipeline(pass, iconPipeline);
    bindQuadTextures(pass, &iconTexture, 1);
    IconLook look;
    look.colour = inDepthHalf(palette.white, view.depthHalf);
    // The value is an amount and not a flag: 0.25 draws the pointer at a quarter opacity.
    look.opacity = r.cursorHidden;
    look.silhouette = view.depthHalf;
    drawInterfaceIcon(cmd, pass, pointerIcon, pointerQuad(r.mousePosition, scale), look);
}
