// The options menu's layout, text atlas, hover and scrolling.
#include "ui/options_menu.h"

#include "render/renderer.h"

void scrollMenu(float) {}
void resetMenuTextAtlas() {}
void renderMenuTextures(Renderer&) {}
void layoutOptionsMenu(Renderer&) {}
void updateMenuHover() {}
