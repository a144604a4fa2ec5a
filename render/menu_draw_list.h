#pragma once
// The quads of the open options menu, in drawing order, as plain values:
// the backdrop, the header icon, and per laid-out entry its capsules and
// texts. Pure; render/menu_draw.cpp turns them into draws.

#include "layout/menu_atlas_packing.h"
#include "layout/theme.h"

#include <string>
#include <unordered_map>
#include <vector>

struct OptionEntry;

enum class MenuQuadKind {
    Backdrop,    // solid shade over the whole window (slider texture, shape 0)
    HeaderIcon,  // icon 32 of the icon sheet
    Capsule,     // the round slider texture stretched (shape 1)
    Text,        // a rectangle of the menu atlas (shape 1)
};

struct MenuQuad {
    MenuQuadKind kind = MenuQuadKind::Text;
    float x = 0, y = 0, z = 0;  // centre, window pixels, y up
    float w = 0, h = 0;         // full size, already widened by the view's stretch
    UiColor colour;
    float opacity = 1;
    float cell[4] = {0, 0, 1, 1};        // texture offset and extent (texts: their atlas rectangle)
    float shapeParam[2] = {0.5f, 0.5f};  // capsules: (r, 1 - r), r = half the height over the width
    std::string text;                    // the text drawn (texts only)
};

struct MenuDrawInput {
    float windowWidth = 0, windowHeight = 0;
    float uiScale = 1;     // the display scale
    float stretch = 1;     // xs of the interface view
    bool depthHalf = false;  // the depth half of Color + Depth
    int outputMode = 0;
    int sizeClass = 1;
    float topMargin = 128;
    float scroll = 0;
    float atlasWidth = 0, atlasHeight = 0;
    const std::vector<OptionEntry>* entries = nullptr;
    const std::unordered_map<std::string, int>* selection = nullptr;
    const std::unordered_map<std::string, int>* hover = nullptr;
    const std::unordered_map<std::string, MenuAtlasRect>* rects = nullptr;
};

// Every quad of the menu. In the anaglyph modes (4, 5) the accent colours go
// through the anaglyph transform; in the depth half every text and the icon
// are invisible (opacity 0), every capsule is grey 0.75 and every item of a
// choice entry gets one.
std::vector<MenuQuad> buildMenuDrawList(const MenuDrawInput& input);
// The same into `quads`, written over in place: drawn every frame, the menu
// then allocates nothing once its texts have had room.
void buildMenuDrawList(const MenuDrawInput& input, std::vector<MenuQuad>& quads);
