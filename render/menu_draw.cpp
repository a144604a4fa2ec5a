/*
 * Turns the open options menu into GPU draws. drawOptionsMenu copies window, view and renderer
 * state into a MenuDrawInput, lets buildMenuDrawList produce the quads, then walks them in order,
 * because later quads paint over earlier ones. Pipeline and texture are switched only where the
 * kind of quad changes, and the per-quad values travel through the shared icon and sprite uniform
 * blocks. It has to run inside an open render pass, and it ends by asking for the slider binding
 * again.
 */
#include "render/menu_draw.h"

#include "layout/options_menu_state.h"
#include "layout/theme.h"
#include "render/menu_draw_list.h"
#include "render/quad_draw.h"
#include "render/renderer.h"

#include <vector>

namespace {

// Which pipeline and texture a quad needs; rebinding only when it changes.
enum class Binding { None, Slider, Icon, Menu };

Binding bindingOf(MenuQuadKind kind)
{
    switch (kind) {
    case MenuQuadKind::Backdrop:
    case MenuQuadKind::Capsule: return Binding::Slider;
    case MenuQuadKind::HeaderIcon: return Binding::Icon;
    case MenuQuadKind::Text: return Binding::Menu;
    }
    return Binding::None;
}

// Returns false before touching the pass when the texture does not exist, so the earlier binding
// stays in place and the caller has to skip its quads. Only icons have their own pipeline; slider
// and menu quads differ just in the texture.
bool bind(SDL_GPURenderPass* pass, Binding binding)
{
    SDL_GPUTexture* texture = binding == Binding::Icon   ? iconTexture
                              : binding == Binding::Menu ? menuTexture
                                                         : sliderTexture;
    if (!texture) return false;
    bindQuadPipeline(pass, binding == Binding::Icon ? iconPipeline : spritePipeline);
    bindQuadTextures(pass, &texture, 1);
    return true;
}

void drawQuad(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const MenuQuad& q)
{
    const UiColor& c = q.colour;
    if (q.kind == MenuQuadKind::HeaderIcon) {
        setQuadTransform(iconVertexUniforms, {q.x, q.y, q.z}, {q.w, q.h, 1}, {1, 1, 1});
        // The icon pipeline takes the grid size in the first two cell values and the offset in the
        // last two, unlike sprites, which take offset then extent. The extent in q.cell[2] and
        // q.cell[3] is therefore not passed on here.
        iconVertexUniforms.cell[0] = iconVertexUniforms.cell[1] = static_cast<float>(iconGridSize);
        iconVertexUniforms.cell[2] = q.cell[0];
        iconVertexUniforms.cell[3] = q.cell[1];
        iconFragmentUniforms = IconFragmentUniforms{{c.r, c.g, c.b, c.a}, q.opacity, 0.0f, 0, 0};
        drawIconQuad(cmd, pass);
        return;
    }
    setQuadTransform(spriteVertexUniforms, {q.x, q.y, q.z}, {q.w, q.h, 1}, {1, 1, 1});
    for (int i = 0; i < 4; ++i) spriteVertexUniforms.cell[i] = q.cell[i];
    const int shapeMode = q.kind == MenuQuadKind::Backdrop ? 0 : 1;
    spriteFragmentUniforms =
        SpriteFragmentUniforms{{c.r, c.g, c.b, c.a}, q.opacity, shapeMode, {q.shapeParam[0], q.shapeParam[1]}};
    drawSpriteQuad(cmd, pass);
}

}  // namespace

void drawOptionsMenu(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float W, float H,
                     const InterfaceView& view)
{
    // The menu is drawn from its atlas; without one nothing of it is.
    if (!menuTexture) return;
    const MenuAtlasPacking& atlas = menuAtlasPacking();
    MenuDrawInput input;
    input.windowWidth = W;
    input.windowHeight = H;
    input.uiScale = r.displayScale > 0 ? r.displayScale : 1.0f;
    input.stretch = view.xs;
    input.depthHalf = view.depthHalf;
    input.outputMode = r.outputMode;
    input.sizeClass = uiSizeClass();
    input.topMargin = menuTopMargin;
    input.scroll = menuScroll;
    input.atlasWidth = atlas.width;
    input.atlasHeight = atlas.height;
    input.entries = r.optionEntries;
    input.selection = r.optionSelection;
    input.hover = r.optionHover;
    input.rects = &atlas.rects;
    static std::vector<MenuQuad> quads;  // main thread only; kept for its room
    buildMenuDrawList(input, quads);
    Binding bound = Binding::None;
    bool usable = false;
    for (const MenuQuad& q : quads) {
        const Binding wanted = bindingOf(q.kind);
        if (wanted != bound) {
            // A failed bind is still recorded in `bound`, so a missing texture is tried once per
            // run of like quads and that run is skipped. Backdrop, icon, capsule, text makes four
            // binds; a second text directly after it makes none.
            usable = bind(pass, wanted);
            bound = wanted;
        }
        if (usable) drawQuad(cmd, pass, q);
    }
    // The passes after the menu draw sprites with the slider texture bound.
    if (bound != Binding::Slider) bind(pass, Binding::Slider);
}
