/*
 * Works out the options menu from measured text sizes. menuAtlasTexts lists the strings to
 * measure, layoutMenuEntries turns their sizes into positions stored in the entries,
 * computeMenuHover tests the pointer against those, and clickedOptionIndex checks the hovered
 * index. The strings composed for layout must match the listed ones character for character,
 * because sizes are looked up by text. Stored positions leave out the scroll, so scrolling needs
 * no new layout, but hover has to add it.
 */
#include "layout/options_menu_layout.h"

#include "layout/theme.h"

#include <algorithm>

namespace {

constexpr const char* unavailableSuffix = " (Unavailable)";
constexpr float entrySpacing = 24;  // between two entries
constexpr float hoverMarginX = 12;
constexpr float hoverMarginY = 6;

struct TextSize {
    float w = 0, h = 0;
};

// A rectangle holds x, y, width, height, so the size is at indices 2 and 3. A miss yields zeros
// rather than an error, and the entry is still placed.
TextSize sizeOf(const std::unordered_map<std::string, MenuAtlasRect>& rects, const std::string& text)
{
    const auto it = rects.find(text);
    if (it == rects.end()) return {};
    return {it->second[2], it->second[3]};
}

// The labels a line entry can show: its title and, when it has one, its
// alternate title, each followed by ":" when the entry has items.
std::vector<std::string> lineLabels(const OptionEntry& entry)
{
    // Both labels are returned whatever restartRequired says, so the flag can flip later without
    // new texts being needed. lineLabel must build its string in the same way.
    const std::string colon = entry.items.empty() ? "" : ":";
    std::vector<std::string> labels = {entry.title + colon};
    if (!entry.alternateTitle.empty()) labels.push_back(entry.alternateTitle + colon);
    return labels;
}

void setTitle(OptionEntry& entry, float x, float y, TextSize size)
{
    entry.titlePosition[0] = x;
    entry.titlePosition[1] = y;
    entry.titlePosition[2] = 0;
    entry.titleSize[0] = size.w;
    entry.titleSize[1] = size.h;
    entry.titleSize[2] = 1;
}

// x and y are the centre of the item, not a corner; computeMenuHover reaches half the size to
// either side of them.
std::array<float, 6> itemRect(float x, float y, float z, TextSize size)
{
    return {x, y, z, size.w, size.h, 1};
}

// A choice entry: the title centred over rows of four items, a short last
// row centred on its own. Returns the y below the entry.
float layoutChoiceEntry(OptionEntry& entry, const std::unordered_map<std::string, MenuAtlasRect>& rects,
                        const MenuLayoutInput& in, float gap, float itemWidth, float left, float rowWidth, float y)
{
    const float W = in.windowWidth, u = in.uiScale, s = in.stretch;
    const TextSize title = sizeOf(rects, entry.title);
    setTitle(entry, left + rowWidth / 2, y - title.h / 2 - 1, title);
    entry.laidOut = true;
    entry.itemRects.clear();
    // With gap 2.5, title height 20 and y = 800 the row step is 32.5. Eleven items then fill rows
    // at 767.5, 735 and 702.5, before subtracting half the item height, and the function returns
    // 702.5 - 25 = 677.5.
    const float rowStep = 5 * gap + title.h;
    float rowY = y - rowStep;
    float x0 = left;
    const size_t count = entry.items.size();
    for (size_t i = 0; i < count; ++i) {
        if (i % 4 == 0) {
            const size_t remaining = count - i;
            // Fewer than four items remain only at the start of a short last row. With window
            // width 1920, item width 150, gap 2.5 and both scales 1, three items start at (1920 -
            // 457.5) / 2 = 731.25, while a full row starts at 655.
            x0 = remaining < 4 ? (W - (itemWidth + gap) * static_cast<float>(remaining) * s * u) / 2 : left;
            if (i > 0) rowY -= rowStep;
        }
        const TextSize item = sizeOf(rects, entry.items[i]);
        // x0 is the left edge of the item's cell. The text is centred in the cell's width without
        // the gap, so labels of different lengths still line up in columns.
        entry.itemRects.push_back(itemRect(x0 + itemWidth * u * s / 2, rowY - item.h / 2, 0, item));
        x0 += (itemWidth + gap) * s * u;
    }
    return rowY - (2 * gap + title.h);
}

// A line entry: a label with its value, or a label followed by its items.
// Returns the y below the entry.
float layoutLineEntry(OptionEntry& entry, const std::unordered_map<std::string, MenuAtlasRect>& rects,
                      const MenuLayoutInput& in, float gap, float y)
{
    const float W = in.windowWidth, u = in.uiScale, s = in.stretch;
    const std::string label = lineLabel(entry);
    const TextSize labelSize = sizeOf(rects, label);
    const float spacing = 20 * u;
    entry.itemRects.clear();
    float lineHeight = labelSize.h;
    if (showsValueOnLine(entry)) {
        TextSize line = labelSize;
        if (!entry.items.empty()) {
            // The chosen item is not known here, so the line takes the largest width and height
            // over all its values. Its rectangle and the entries below therefore stay put when the
            // choice changes.
            line = {};
            for (const std::string& item : entry.items) {
                const TextSize value = sizeOf(rects, label + " " + item);
                line.w = std::max(line.w, value.w);
                line.h = std::max(line.h, value.h);
            }
        }
        setTitle(entry, W / 2, y - line.h / 2, labelSize);
        // Without a rectangle a read-only line can be neither hovered nor clicked. A line without
        // items does get one, which makes index 0 stand for the line itself.
        if (!entry.readOnly) {
            // The whole line is the one item.
            entry.itemRects.push_back(
                itemRect(entry.titlePosition[0], entry.titlePosition[1], entry.titlePosition[2], line));
        }
        lineHeight = line.h;
    } else {
        // The total is unstretched and s is applied once when centring. For a label of 100 and
        // items of 80 and 60, with u = s = 1 and window width 1000, the total is 280 and the start
        // 360. The item centres fall at 520 and 610, and the last right edge at 640, as far from
        // the right side as the start is from the left.
        float total = labelSize.w;
        for (const std::string& item : entry.items) total += spacing + sizeOf(rects, item).w;
        const float start = (W - total * s) / 2;
        const float lineY = y - labelSize.h / 2;
        setTitle(entry, start + s * labelSize.w / 2, lineY, labelSize);
        if (!entry.readOnly) {
            float right = start + s * labelSize.w;
            for (const std::string& text : entry.items) {
                const TextSize item = sizeOf(rects, text);
                const float edge = right + spacing * s;
                entry.itemRects.push_back(itemRect(edge + s * item.w / 2, lineY, 0, item));
                right = edge + s * item.w;
            }
        }
    }
    entry.laidOut = true;
    return y - (2 * gap + lineHeight);
}

}  // namespace

bool showsValueOnLine(const OptionEntry& entry)
{
    // "AI Engine" has three items but is read-only, so it shows a value; "GPU Support" has two
    // selectable items, so it shows a row.
    return entry.readOnly || entry.items.size() <= 1;
}

std::string lineLabel(const OptionEntry& entry)
{
    const bool alternate = entry.restartRequired && !entry.alternateTitle.empty();
    return (alternate ? entry.alternateTitle : entry.title) + (entry.items.empty() ? "" : ":");
}

std::string lineText(const OptionEntry& entry, int chosen)
{
    std::string text = lineLabel(entry);
    if (showsValueOnLine(entry)) {
        // A writable line has at most one item, so its index is fixed at 0. The range test below
        // lets a choice of -1, or a line without items, show the label alone.
        const int k = entry.readOnly ? chosen : 0;
        if (k >= 0 && static_cast<size_t>(k) < entry.items.size()) text += " " + entry.items[static_cast<size_t>(k)];
    }
    if (entry.unavailable) text += unavailableSuffix;
    return text;
}

std::vector<MenuAtlasText> menuAtlasTexts(const std::vector<OptionEntry>& entries)
{
    std::vector<MenuAtlasText> texts;
    for (const OptionEntry& entry : entries) {
        const bool bold = entry.bold;
        // Texts shared by entries, such as "SBS Full", are listed once per use; duplicates are not
        // removed here.
        texts.push_back({entry.title, bold});
        if (!entry.alternateTitle.empty()) texts.push_back({entry.alternateTitle, bold});
        for (const std::string& item : entry.items) texts.push_back({item, bold});
        // For a line without items the label equals the title or alternate title, which is already
        // in the list.
        if (!entry.lineStyle || entry.items.empty()) continue;
        const std::vector<std::string> labels = lineLabels(entry);
        for (const std::string& label : labels) texts.push_back({label, bold});
        if (!showsValueOnLine(entry)) continue;
        for (const std::string& item : entry.items) {
            // Every combination is listed in advance, so a changed choice or flag finds its text.
            // "AI Engine" gives 3 items x 2 labels x 2 endings = 12 lines.
            for (const std::string& label : labels) {
                texts.push_back({label + " " + item, bold});
                texts.push_back({label + " " + item + unavailableSuffix, bold});
            }
        }
    }
    return texts;
}

MenuLayoutResult layoutMenuEntries(std::vector<OptionEntry>& entries,
                                   const std::unordered_map<std::string, MenuAtlasRect>& rects,
                                   const MenuLayoutInput& in)
{
    const float W = in.windowWidth, H = in.windowHeight, u = in.uiScale, s = in.stretch;
    const float gap = UiTheme::menuItemGap(in.sizeClass) * u;
    const float itemWidth = UiTheme::menuItemWidth(in.sizeClass);
    const float rowWidth = (itemWidth + gap) * 4 * s * u;
    const float left = (W - rowWidth) / 2;
    MenuLayoutResult result;
    result.topMargin = std::min(H / 2, 128.0f);
    // y falls from entry to entry, since it is measured from the bottom edge. It may go below 0,
    // which is what makes the menu scroll.
    float y = H - result.topMargin - gap;
    for (size_t e = 0; e < entries.size(); ++e) {
        if (e > 0) y -= entrySpacing;
        OptionEntry& entry = entries[e];
        y = entry.lineStyle ? layoutLineEntry(entry, rects, in, gap, y)
                            : layoutChoiceEntry(entry, rects, in, gap, itemWidth, left, rowWidth, y);
    }
    // Scrolling to the limit leaves 24 pixels free below the last entry: a final y of -200 gives
    // 224, while a final y of 100 gives 0. The lower bound of 0 also keeps the clamp's range
    // valid.
    result.maxScroll = std::max(0.0f, entrySpacing - y);
    result.scroll = std::clamp(in.scrollRequest, 0.0f, result.maxScroll);
    return result;
}

MenuScrollState scrolledMenu(MenuScrollState state, float delta)
{
    const float before = state.request;
    // The inner max keeps the clamp's bounds in order if maxScroll is negative. With request 90,
    // limit 100 and delta 30, the request stops at 100 and the applied scroll moves by 10, not 30.
    state.request = std::clamp(state.request + delta, 0.0f, std::max(0.0f, state.maxScroll));
    state.scroll += state.request - before;
    return state;
}

void computeMenuHover(const std::vector<OptionEntry>& entries, std::unordered_map<std::string, int>& hover,
                      const MenuHoverInput& in)
{
    const float px = in.pointerX, py = in.pointerY, H = in.windowHeight, s = in.stretch;
    const bool skipAll = in.controlHovered || !(py >= 0 && py < H);
    // Flips the pointer to the layout's upward y: 300 from the top of a 1000-pixel window becomes
    // 700.
    const float qy = H - py;
    for (const OptionEntry& entry : entries) {
        // Adds the title if the map lacks it. The reset comes before the skip test, so a skipped
        // entry cannot keep an old hover.
        int& hovered = hover[entry.title];
        hovered = -1;
        if (skipAll || entry.readOnly || !entry.laidOut) continue;
        for (size_t i = 0; i < entry.itemRects.size(); ++i) {
            const auto& r = entry.itemRects[i];
            const float x = r[0], y = r[1], w = r[3], h = r[4];
            const bool inX = px > x - w * s / 2 - hoverMarginX && px < x + w * s / 2 + hoverMarginX;
            // An item of height 20 at y = 100 with scroll 50 is hit between 134 and 166, both ends
            // excluded.
            const bool inY =
                qy > y - h / 2 - hoverMarginY + in.scroll && qy < y + h / 2 + hoverMarginY + in.scroll;
            if (inX && inY) hovered = static_cast<int>(i);
        }
    }
}

std::optional<int> clickedOptionIndex(const OptionEntry& entry, int hovered)
{
    // Read-only lines and entries not yet laid out have no rectangles, so any index is refused for
    // them.
    if (hovered < 0 || static_cast<size_t>(hovered) >= entry.itemRects.size()) return std::nullopt;
    const size_t limit = entry.items.empty() ? 1 : entry.items.size();
    if (static_cast<size_t>(hovered) >= limit) return std::nullopt;
    return hovered;
}
