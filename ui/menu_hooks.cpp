// The renderer's hooks into the options menu, set to the menu's functions.
#include "render/interface_hooks.h"

#include "ui/options_menu.h"

std::function<void(Renderer&)> startOptionsMenuHook = [](Renderer& r) {
    resetMenuTextAtlas();
    renderMenuTextures(r);
    layoutOptionsMenu(r);
};
std::function<void(Renderer&)> layoutOptionsMenuHook = layoutOptionsMenu;
std::function<void()> finishOptionsMenuHook = finishMenuAtlasBuilds;
