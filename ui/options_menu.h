#pragma once
// The options menu's layout, text atlas, hover and scrolling.

struct Renderer;

void scrollMenu(float delta);
void resetMenuTextAtlas();
void renderMenuTextures(Renderer& renderer);
void layoutOptionsMenu(Renderer& renderer);
// Recomputes the item under the pointer of each options entry (optionHover);
// refreshControls calls it while the menu is open.
void updateMenuHover();
