/*
 * Lays out the menu's quads without touching the GPU. A MenuDrawList lives for one build: it adds
 * the backdrop, then the header icon, then each laid-out entry, and every quad passes through
 * add(), which recycles the vector's old elements and applies scroll and stretch. Positions come
 * from the entries' layout, while many sizes and the texture cells come from the atlas rectangles,
 * looked up by the exact text. Entry order and the order inside an entry decide what covers what,
 * so capsules are added before their texts.
 */
#include "render/menu_draw_list.h"

#include "layout/option_entries.h"
#include "layout/options_menu_layout.h"

#include <algorithm>

namespace {

constexpr int headerIcon = 32;

struct MenuColours {
    UiColor accentSoft, accent, white, shade, black;
};

MenuColours menuColours(int outputMode)
{
    MenuColours c{UiTheme::color(Accent, Strong), UiTheme::color(Accent, Opaque), UiTheme::color(White, Opaque),
                  UiTheme::color(Black, Strong), UiTheme::color(Black, Opaque)};
    if (outputMode == 4 || outputMode == 5) {
        c.accentSoft = UiTheme::anaglyphUiColor(c.accentSoft);
        c.accent = UiTheme::anaglyphUiColor(c.accent);
    }
    return c;
}

// A null map and an unknown title both give `missing`. Callers pass 0 for the selection, so the
// first item counts as chosen by default, and -1 for the hover, which matches no item.
int indexIn(const std::unordered_map<std::string, int>* map, const std::string& title, int missing)
{
    if (!map) return missing;
    const auto it = map->find(title);
    return it == map->end() ? missing : it->second;
}

// Holds references to the input and the output vector, so both must outlive it. build() is meant
// to run once per object, since count_ starts at 0 only on construction.
class MenuDrawList {
public:
    MenuDrawList(const MenuDrawInput& in, std::vector<MenuQuad>& quads)
        : in_(in), colours_(menuColours(in.outputMode)), quads_(quads)
    {
    }

    void build()
    {
        backdrop();
        header();
        if (in_.entries) {
            for (const OptionEntry& entry : *in_.entries) {
                // Skipped before its title position or item rectangles are read, as these come
                // from the layout.
                if (!entry.laidOut) continue;
                if (entry.lineStyle) {
                    lineEntry(entry);
                } else {
                    choiceEntry(entry);
                }
            }
        }
        // Drops what a longer earlier frame left behind: if 40 quads were there and this build
        // wrote 25, the last 15 would otherwise be drawn again.
        quads_.resize(count_);
    }

private:
    // Elements 0 and 1 are the offset in the atlas, 2 and 3 the width and height in pixels. An
    // unknown text gives all zeros, so a quad sized from it collapses to nothing instead of
    // showing a wrong part of the atlas.
    MenuAtlasRect rectOf(const std::string& text) const
    {
        if (!in_.rects) return {0, 0, 0, 0};
        const auto it = in_.rects->find(text);
        return it == in_.rects->end() ? MenuAtlasRect{0, 0, 0, 0} : it->second;
    }

    // Sets every field, because a recycled quad still holds the values of an earlier frame; a new
    // MenuQuad field needs its reset here. Callers pass the width without the stretch. The
    // returned reference is good only until the next add(), which may grow the vector and move its
    // elements.
    MenuQuad& add(MenuQuadKind kind, float x, float y, float z, float w, float h, UiColor colour, bool shifted)
    {
        // The quads of the last frame are written over, so that their texts
        // keep the room they had.
        if (count_ == quads_.size()) quads_.emplace_back();
        MenuQuad& q = quads_[count_++];
        q.kind = kind;
        q.x = x;
        q.y = shifted ? y + in_.scroll : y;
        q.z = z;
        q.w = w * in_.stretch;
        q.h = h;
        q.colour = colour;
        q.opacity = 1;
        q.cell[0] = q.cell[1] = 0;
        q.cell[2] = q.cell[3] = 1;
        q.shapeParam[0] = q.shapeParam[1] = 0.5f;
        q.text.clear();
        return q;
    }

    void backdrop()
    {
        const float W = in_.windowWidth, H = in_.windowHeight;
        // Two pixels larger than the window, one over each edge at stretch 1, and not shifted, so
        // scrolling never uncovers a strip.
        add(MenuQuadKind::Backdrop, W / 2, H / 2, 0, W + 2, H + 2, colours_.shade, false);
    }

    void header()
    {
        const float m = in_.topMargin;
        // The icon fills at most three quarters of the top margin: a margin of 128 caps it at 96
        // pixels, however large the scaled toolbar button is. With y pointing up, its centre then
        // lies 64 below the window's top edge, plus the scroll.
        const float side = std::min(0.75f * m, 2 * UiTheme::toolbarButtonSize(in_.sizeClass) * in_.uiScale);
        MenuQuad& q = add(MenuQuadKind::HeaderIcon, in_.windowWidth / 2, in_.windowHeight - m / 2, 0, side, side,
                          colours_.white, true);
        // The sheet is a grid of 8 by 8 cells. Icon 32 is column 0, row 4, which gives the offset
        // (0, 0.5) and an extent of 0.125 each way.
        q.cell[0] = static_cast<float>(headerIcon % 8) / 8;
        q.cell[1] = static_cast<float>(headerIcon / 8) / 8;
        q.cell[2] = q.cell[3] = 1.0f / 8;
        if (in_.depthHalf) q.opacity = 0;
    }

    void capsule(float x, float y, float z, float w, float h, UiColor colour)
    {
        MenuQuad& q = add(MenuQuadKind::Capsule, x, y, z, w, h, in_.depthHalf ? depthGrey : colour, true);
        // Taken from the width before the stretch. A capsule 200 wide and 40 high gets r = 0.1 and
        // the parameters 0.1 and 0.9; a width of zero gets 0.5 instead of a division by zero.
        const float r = w > 0 ? 0.5f * h / w : 0.5f;
        q.shapeParam[0] = r;
        q.shapeParam[1] = 1 - r;
    }

    void text(const std::string& text, float x, float y, float z, float w, float h, UiColor colour)
    {
        const MenuAtlasRect rect = rectOf(text);
        MenuQuad& q = add(MenuQuadKind::Text, x, y, z, w, h, colour, true);
        q.text = text;
        // Atlas pixels become fractions of the texture: an offset of 256 in an atlas 1024 wide is
        // 0.25. Without an atlas size the cell keeps the whole texture that add() set.
        if (in_.atlasWidth > 0 && in_.atlasHeight > 0) {
            q.cell[0] = rect[0] / in_.atlasWidth;
            q.cell[1] = rect[1] / in_.atlasHeight;
            q.cell[2] = rect[2] / in_.atlasWidth;
            q.cell[3] = rect[3] / in_.atlasHeight;
        }
        if (in_.depthHalf) q.opacity = 0;
    }

    // A title capsule and the title, then the items with a capsule behind
    // the chosen one (behind every one in the depth half).
    void choiceEntry(const OptionEntry& entry)
    {
        const float g = UiTheme::menuItemGap(in_.sizeClass);
        const float* p = entry.titlePosition;
        const MenuAtlasRect title = rectOf(entry.title);
        // The capsule is measured from the title's atlas rectangle, not from titleSize. A title of
        // 200 x 30 with a gap of 10 gets a capsule of 254 x 52.
        capsule(p[0], p[1], p[2], title[2] + 2 * g + 34, title[3] + 2 * g + 2, colours_.black);
        text(entry.title, p[0], p[1], p[2], entry.titleSize[0], entry.titleSize[1], colours_.white);
        const int chosen = indexIn(in_.selection, entry.title, 0);
        const int hovered = indexIn(in_.hover, entry.title, -1);
        // The shorter of the two lists bounds the loop, so an item without a rectangle is left out
        // rather than read past the end.
        const size_t count = std::min(entry.items.size(), entry.itemRects.size());
        for (size_t i = 0; i < count; ++i) {
            const auto& r = entry.itemRects[i];
            const int index = static_cast<int>(i);
            const float itemHeight = rectOf(entry.items[i])[3];
            if (index == chosen || in_.depthHalf) {
                capsule(r[0], r[1], r[2], UiTheme::menuItemWidth(in_.sizeClass) * in_.uiScale,
                        itemHeight + 2 * g + 2, colours_.accentSoft);
            }
            // A hovered item that is also the chosen one stays white, since it already has the
            // accent-coloured capsule behind it.
            const bool accent = index == hovered && index != chosen;
            text(entry.items[i], r[0], r[1], r[2], r[3], r[4], accent ? colours_.accent : colours_.white);
        }
    }

    // One line of text; an entry without a value on its line has its items
    // after the label.
    void lineEntry(const OptionEntry& entry)
    {
        const int chosen = indexIn(in_.selection, entry.title, 0);
        const int hovered = indexIn(in_.hover, entry.title, -1);
        // The label and the chosen value form one string, and that whole string is the atlas key.
        // The atlas has to be packed with the same lineText result, or the line gets a zero
        // rectangle and disappears.
        const std::string line = lineText(entry, chosen);
        const MenuAtlasRect rect = rectOf(line);
        const float* p = entry.titlePosition;
        const bool value = showsValueOnLine(entry);
        // With its value on the line, the entry has a single hover target, index 0, which stands
        // for the whole line. A read-only entry never lights up.
        const bool accent = value && !entry.readOnly && hovered == 0;
        text(line, p[0], p[1], p[2], rect[2], rect[3], accent ? colours_.accent : colours_.white);
        if (value) return;
        const size_t count = std::min(entry.items.size(), entry.itemRects.size());
        for (size_t i = 0; i < count; ++i) {
            const auto& r = entry.itemRects[i];
            const MenuAtlasRect item = rectOf(entry.items[i]);
            const bool hot = static_cast<int>(i) == hovered;
            text(entry.items[i], r[0], r[1], r[2], item[2], item[3], hot ? colours_.accent : colours_.white);
        }
    }

    static constexpr UiColor depthGrey{0.75f, 0.75f, 0.75f, 1.0f};

    const MenuDrawInput& in_;
    MenuColours colours_;
    std::vector<MenuQuad>& quads_;
    // Quads written so far in this build; quads_ may be longer until build() trims it.
    size_t count_ = 0;
};

}  // namespace

void buildMenuDrawList(const MenuDrawInput& input, std::vector<MenuQuad>& quads)
{
    MenuDrawList(input, quads).build();
}

std::vector<MenuQuad> buildMenuDrawList(const MenuDrawInput& input)
{
    std::vector<MenuQuad> quads;
    buildMenuDrawList(input, quads);
    return quads;
}
