// The options menu's geometry over measured text sizes: where each entry's
// title and items go in every size class, scale and stretch; the scroll
// range and its clamping; which item the pointer is over; which index a
// click chooses; and which texts the atlas holds.
#include "layout/options_menu_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Every text 10 pixels per character and 20 high.
std::unordered_map<std::string, MenuAtlasRect> measured(const std::vector<OptionEntry>& entries)
{
    std::unordered_map<std::string, MenuAtlasRect> rects;
    for (const MenuAtlasText& t : menuAtlasTexts(entries)) {
        rects[t.text] = {0, 0, 10.0f * static_cast<float>(t.text.size()), 20};
    }
    return rects;
}

const OptionEntry& entryOf(const std::vector<OptionEntry>& entries, const std::string& title)
{
    const OptionEntry* entry = findOptionEntry(entries, title);
    EXPECT_NE(entry, nullptr) << title;
    return *entry;
}

std::vector<OptionEntry> onlyEntry(const std::string& title)
{
    const std::vector<OptionEntry> all = makeOptionEntries();
    return {entryOf(all, title)};
}

MenuLayoutInput window(float w, float h, int sizeClass = 1, float u = 1, float s = 1)
{
    MenuLayoutInput in;
    in.windowWidth = w;
    in.windowHeight = h;
    in.sizeClass = sizeClass;
    in.uiScale = u;
    in.stretch = s;
    return in;
}

TEST(OptionsMenuLayout, ChoiceItemsStandInRowsOfFourWithAShortLastRowCentred)
{
    struct Case {
        int sizeClass;
        float u, s;
        size_t item;
        float x, y;
    };
    // "3D Mode" (11 items) in a 1280 x 720 window: the title's top 128 +
    // gap below the top edge, rows 5 gaps + the title height apart.
    const Case cases[] = {
        {1, 1, 1, 0, 410, 547},      {1, 1, 1, 1, 562.5f, 547},   {1, 1, 1, 3, 867.5f, 547},
        {1, 1, 1, 4, 410, 514.5f},   {1, 1, 1, 8, 486.25f, 482},  {1, 1, 1, 10, 791.25f, 482},
        {0, 1, 1, 0, 443, 547},      {0, 1, 1, 1, 573.5f, 547},   {0, 1, 1, 8, 508.25f, 482},
        {2, 1, 1, 0, 293, 547},      {2, 1, 1, 1, 523.5f, 547},   {2, 1, 1, 8, 408.25f, 482},
        // SBS Full fullscreen: rows twice as wide.
        {1, 1, 2, 0, 180, 547},      {1, 1, 2, 2, 790, 547},      {1, 1, 2, 8, 332.5f, 482},
        // UI scale 2: item widths and gaps doubled.
        {1, 2, 1, 0, 170, 532},      {1, 2, 1, 1, 480, 532},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "class " << c.sizeClass << " u " << c.u << " s " << c.s << " item "
                                          << c.item);
        std::vector<OptionEntry> entries = onlyEntry("3D Mode");
        layoutMenuEntries(entries, measured(entries), window(1280, 720, c.sizeClass, c.u, c.s));
        const OptionEntry& e = entries[0];
        ASSERT_TRUE(e.laidOut);
        ASSERT_EQ(e.itemRects.size(), 11u);
        EXPECT_FLOAT_EQ(e.itemRects[c.item][0], c.x);
        EXPECT_FLOAT_EQ(e.itemRects[c.item][1], c.y);
        EXPECT_FLOAT_EQ(e.itemRects[c.item][3], 10.0f * static_cast<float>(e.items[c.item].size()));
        EXPECT_FLOAT_EQ(e.itemRects[c.item][4], 20);
        // The title is centred over the rows.
        EXPECT_FLOAT_EQ(e.titlePosition[0], 640);
        EXPECT_FLOAT_EQ(e.titleSize[0], 70);
    }
}

TEST(OptionsMenuLayout, TheTopMarginIsHalfAShortWindowAndAtMost128)
{
    for (const auto& [height, margin] : {std::pair{200.0f, 100.0f}, {256.0f, 128.0f}, {800.0f, 128.0f}}) {
        std::vector<OptionEntry> entries = makeOptionEntries();
        const MenuLayoutResult r = layoutMenuEntries(entries, measured(entries), window(1280, height));
        EXPECT_EQ(r.topMargin, margin) << height;
        // The first title's top edge stands one gap and a pixel below it.
        EXPECT_FLOAT_EQ(entries[0].titlePosition[1], height - margin - 2.5f - 10 - 1) << height;
    }
}

TEST(OptionsMenuLayout, LineEntriesShowTheirValueOrTheirItemsOnOneLine)
{
    std::vector<OptionEntry> entries = makeOptionEntries();
    layoutMenuEntries(entries, measured(entries), window(1280, 720));
    for (const OptionEntry& e : entries) EXPECT_TRUE(e.laidOut) << e.title;

    // Read-only lines: centred, the label's size, nothing to click.
    const OptionEntry& engine = entryOf(entries, "AI Engine");
    EXPECT_FLOAT_EQ(engine.titlePosition[0], 640);
    EXPECT_FLOAT_EQ(engine.titleSize[0], 100);  // "AI Engine:"
    EXPECT_TRUE(engine.itemRects.empty());
    EXPECT_TRUE(entryOf(entries, makerLineTitle).itemRects.empty());

    // The version line is one item covering the whole line.
    const OptionEntry& version = entryOf(entries, versionLineTitle);
    ASSERT_EQ(version.itemRects.size(), 1u);
    EXPECT_FLOAT_EQ(version.itemRects[0][0], 640);
    EXPECT_FLOAT_EQ(version.itemRects[0][1], version.titlePosition[1]);
    EXPECT_FLOAT_EQ(version.itemRects[0][3], 140);  // "Stelvano 3.0.6"

    // "GPU Support:" (120) then its two items (160 each), 20 apart, the
    // whole line (480) centred.
    const OptionEntry& gpu = entryOf(entries, "GPU Support");
    ASSERT_EQ(gpu.itemRects.size(), 2u);
    EXPECT_FLOAT_EQ(gpu.titlePosition[0], 460);
    EXPECT_FLOAT_EQ(gpu.itemRects[0][0], 620);
    EXPECT_FLOAT_EQ(gpu.itemRects[1][0], 800);
    EXPECT_FLOAT_EQ(gpu.itemRects[1][1], gpu.titlePosition[1]);

    // Lines of one text height follow each other 2 gaps + 20 + 24 apart.
    const OptionEntry& packs = entryOf(entries, "Installed Runtime Packs");
    EXPECT_FLOAT_EQ(engine.titlePosition[1] - packs.titlePosition[1], 49);
    EXPECT_FLOAT_EQ(packs.titlePosition[1] - gpu.titlePosition[1], 49);
    EXPECT_FLOAT_EQ(gpu.titlePosition[1] - version.titlePosition[1], 49);
}

TEST(OptionsMenuLayout, ARestartRequiredShowsTheAlternateLabel)
{
    std::vector<OptionEntry> entries = onlyEntry("AI Engine");
    entries[0].restartRequired = true;
    layoutMenuEntries(entries, measured(entries), window(1280, 720));
    EXPECT_FLOAT_EQ(entries[0].titleSize[0], 290);  // "AI Engine (Restart Required):"
    EXPECT_EQ(lineText(entries[0], 1), "AI Engine (Restart Required): Nvidia CUDA");
}

TEST(OptionsMenuLayout, TheScrollRangeIsWhatHangsBelowTheWindowAndTheRequestIsClampedToIt)
{
    // One "Swap Eyes" entry in a 100-high window ends 10 below the bottom
    // edge, 34 short of the 24 the menu keeps free below it.
    std::vector<OptionEntry> swap = onlyEntry("Swap Eyes");
    MenuLayoutInput in = window(1280, 100);
    EXPECT_FLOAT_EQ(layoutMenuEntries(swap, measured(swap), in).maxScroll, 34);
    in.windowHeight = 720;
    EXPECT_FLOAT_EQ(layoutMenuEntries(swap, measured(swap), in).maxScroll, 0);

    std::vector<OptionEntry> entries = makeOptionEntries();
    const auto rects = measured(entries);
    const float at720 = layoutMenuEntries(entries, rects, window(1280, 720)).maxScroll;
    ASSERT_GT(at720, 0);
    // Below the fixed top margin every extra row of the window shows one more.
    EXPECT_FLOAT_EQ(layoutMenuEntries(entries, rects, window(1280, 820)).maxScroll, at720 - 100);
    EXPECT_FLOAT_EQ(layoutMenuEntries(entries, rects, window(1280, 4000)).maxScroll, 0);

    struct Case {
        float request, scroll;
    };
    for (const Case c : {Case{-5, 0}, Case{10, 10}, Case{1e9f, at720}}) {
        MenuLayoutInput asked = window(1280, 720);
        asked.scrollRequest = c.request;
        EXPECT_FLOAT_EQ(layoutMenuEntries(entries, rects, asked).scroll, c.scroll) << c.request;
    }
    // A request made in a small window shrinks with the range when the window grows.
    MenuLayoutInput grown = window(1280, 820);
    grown.scrollRequest = at720;
    EXPECT_FLOAT_EQ(layoutMenuEntries(entries, rects, grown).scroll, at720 - 100);
}

TEST(OptionsMenuScroll, ScrollingStaysWithinTheRange)
{
    struct Case {
        MenuScrollState before;
        float delta;
        float request, scroll;
    };
    const Case cases[] = {
        {{0, 0, 300}, 64, 64, 64},
        {{64, 64, 300}, -100, 0, 0},
        {{250, 250, 300}, 100, 300, 300},
        {{300, 300, 300}, 1e30f, 300, 300},
        {{0, 0, 0}, 64, 0, 0},  // nothing to scroll
        // The applied scroll moves by what the request actually moved.
        {{100, 90, 300}, 500, 300, 290},
    };
    for (const Case& c : cases) {
        const MenuScrollState after = scrolledMenu(c.before, c.delta);
        EXPECT_FLOAT_EQ(after.request, c.request) << c.before.request << " + " << c.delta;
        EXPECT_FLOAT_EQ(after.scroll, c.scroll) << c.before.request << " + " << c.delta;
        EXPECT_FLOAT_EQ(after.maxScroll, c.before.maxScroll);
    }
}

TEST(OptionsMenuHover, TheItemUnderThePointerWithinItsMargins)
{
    // "Swap Eyes" in 1280 x 720: a short row, centred: "Left / Right" at
    // (562.5, 547) and "Right / Left" at (715, 547), each 120 x 20; pointer
    // rows count from the top, so the items' row is 720 - 547 = 173.
    struct Case {
        const char* what;
        float x, y;
        float scroll = 0;
        float stretch = 1;
        bool controlHovered = false;
        int hovered;
    };
    const Case cases[] = {
        {"on the first", 562.5f, 173, 0, 1, false, 0},
        {"on the second", 715, 173, 0, 1, false, 1},
        {"just inside the right margin", 634.4f, 173, 0, 1, false, 0},
        {"between the two", 638, 173, 0, 1, false, -1},
        {"just inside the margin above", 562.5f, 173 - 15.9f, 0, 1, false, 0},
        {"just above the margin", 562.5f, 173 - 16.1f, 0, 1, false, -1},
        {"scrolled away", 562.5f, 173, 100, 1, false, -1},
        {"scrolled into place", 562.5f, 73, 100, 1, false, 0},
        {"over a control", 562.5f, 173, 0, 1, true, -1},
        // Twice the width in SBS Full: the first item at 485, margin 132.
        {"stretched", 485 + 131, 173, 0, 2, false, 0},
        {"past the stretched margin", 485 + 133, 173, 0, 2, false, -1},
    };
    for (const Case& c : cases) {
        std::vector<OptionEntry> entries = onlyEntry("Swap Eyes");
        layoutMenuEntries(entries, measured(entries), window(1280, 720, 1, 1, c.stretch));
        std::unordered_map<std::string, int> hover;
        MenuHoverInput in{c.x, c.y, 720, c.stretch, c.scroll, c.controlHovered};
        computeMenuHover(entries, hover, in);
        EXPECT_EQ(hover.at("Swap Eyes"), c.hovered) << c.what;
    }
}

TEST(OptionsMenuHover, OutsideTheWindowUnplacedAndReadOnlyEntriesHaveNoHover)
{
    // Tall enough for the whole menu.
    constexpr float H = 2000;
    std::vector<OptionEntry> entries = makeOptionEntries();
    layoutMenuEntries(entries, measured(entries), window(1280, H));
    const OptionEntry& version = entryOf(entries, versionLineTitle);
    const float vx = version.itemRects[0][0], vy = H - version.itemRects[0][1];
    std::unordered_map<std::string, int> hover;
    computeMenuHover(entries, hover, {vx, vy, H, 1, 0, false});
    EXPECT_EQ(hover.at(versionLineTitle), 0);
    EXPECT_EQ(hover.size(), entries.size()) << "every title gets a value";
    for (const float y : {-1.0f, H}) {
        // Scrolled so that the line would be under the pointer.
        computeMenuHover(entries, hover, {vx, y, H, 1, vy - y, false});
        EXPECT_EQ(hover.at(versionLineTitle), -1) << y;
    }
    // A read-only line never counts, even with the pointer on its text.
    OptionEntry& engine = entries[10];
    ASSERT_EQ(engine.title, "AI Engine");
    engine.itemRects = {{engine.titlePosition[0], engine.titlePosition[1], 0, 200, 20, 1}};
    computeMenuHover(entries, hover, {engine.titlePosition[0], H - engine.titlePosition[1], H, 1, 0, false});
    EXPECT_EQ(hover.at("AI Engine"), -1);
    entries[0].laidOut = false;
    const auto& first = entries[0].itemRects[0];
    computeMenuHover(entries, hover, {first[0], H - first[1], H, 1, 0, false});
    EXPECT_EQ(hover.at("3D Mode"), -1) << "an entry not laid out";
}

TEST(OptionsMenuHover, OfTwoMatchingItemsTheLaterWins)
{
    OptionEntry entry;
    entry.title = "Overlap";
    entry.items = {"a", "b"};
    entry.laidOut = true;
    entry.itemRects = {{100, 100, 0, 50, 20, 1}, {120, 100, 0, 50, 20, 1}};
    std::unordered_map<std::string, int> hover;
    computeMenuHover({entry}, hover, {110, 100, 200, 1, 0, false});
    EXPECT_EQ(hover.at("Overlap"), 1);
}

TEST(OptionsMenuClick, OnlyAnIndexOfTheEntrysItemsIsChosen)
{
    OptionEntry fourItems;
    fourItems.items = {"a", "b", "c", "d"};
    fourItems.itemRects.resize(4);
    OptionEntry shrunk = fourItems;  // laid out for four, holding two now
    shrunk.items.resize(2);
    OptionEntry line;  // a line without items: its one rectangle is index 0
    line.itemRects.resize(1);
    OptionEntry unplaced;
    unplaced.items = {"a"};
    struct Case {
        const char* what;
        const OptionEntry* entry;
        int hovered;
        std::optional<int> chosen;
    };
    const Case cases[] = {
        {"nothing hovered", &fourItems, -1, std::nullopt},
        {"first", &fourItems, 0, 0},
        {"last", &fourItems, 3, 3},
        {"past the items", &fourItems, 4, std::nullopt},
        {"far past", &fourItems, 1 << 30, std::nullopt},
        {"placed but no longer an item", &shrunk, 3, std::nullopt},
        {"still an item", &shrunk, 1, 1},
        {"the whole line", &line, 0, 0},
        {"past the whole line", &line, 1, std::nullopt},
        {"no rectangle", &unplaced, 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(clickedOptionIndex(*c.entry, c.hovered), c.chosen) << c.what;
}

TEST(OptionsMenuTexts, TheAtlasHoldsEveryTextTheMenuDraws)
{
    const std::vector<OptionEntry> entries = makeOptionEntries();
    const std::vector<MenuAtlasText> texts = menuAtlasTexts(entries);
    auto has = [&](const std::string& text) {
        return std::any_of(texts.begin(), texts.end(), [&](const MenuAtlasText& t) { return t.text == text; });
    };
    for (const char* text : {"3D Mode", "Disabled", "Force 3D Format", "2D Media", "AI Engine:",
                             "AI Engine (Restart Required):", "AI Engine: CPU", "AI Engine: AMD ROCm (Unavailable)",
                             "AI Engine (Restart Required): Nvidia CUDA (Unavailable)",
                             "Installed Runtime Packs: CUDA, ROCm", "GPU Support:", "Choose AI Engine",
                             "Open Data Folder", versionLineTitle, makerLineTitle}) {
        EXPECT_TRUE(has(text)) << text;
    }
    // GPU Support offers its items; it never shows one as a value.
    EXPECT_FALSE(has("GPU Support: Choose AI Engine"));
    EXPECT_FALSE(has("3D Mode:"));
    // Every line the draw builds is in the atlas, whatever the flags.
    for (OptionEntry e : entries) {
        if (!e.lineStyle) continue;
        for (const bool restart : {false, true}) {
            for (int chosen = -1; chosen <= static_cast<int>(e.items.size()); ++chosen) {
                e.restartRequired = restart;
                e.unavailable = false;
                EXPECT_TRUE(has(lineText(e, chosen))) << lineText(e, chosen);
                if (showsValueOnLine(e) && !e.items.empty() && chosen >= 0 && chosen < static_cast<int>(e.items.size())) {
                    e.unavailable = true;
                    EXPECT_TRUE(has(lineText(e, chosen))) << lineText(e, chosen);
                }
            }
        }
    }
    for (const MenuAtlasText& t : texts) EXPECT_EQ(t.bold, t.text == versionLineTitle) << t.text;
}

TEST(OptionsMenuTexts, ALineShowsItsLabelItsValueAndUnavailability)
{
    const std::vector<OptionEntry> entries = makeOptionEntries();
    OptionEntry engine = entryOf(entries, "AI Engine");
    struct Case {
        const char* title;
        int chosen;
        bool unavailable;
        const char* text;
    };
    const Case cases[] = {
        {"AI Engine", 2, false, "AI Engine: AMD ROCm"},
        {"AI Engine", 1, true, "AI Engine: Nvidia CUDA (Unavailable)"},
        {"AI Engine", 3, false, "AI Engine:"},  // no such item: no value
        {"AI Engine", -1, false, "AI Engine:"},
        {"Installed Runtime Packs", 0, false, "Installed Runtime Packs: None"},
        {"GPU Support", 1, false, "GPU Support:"},
        {versionLineTitle, -1, false, versionLineTitle},
        {makerLineTitle, -1, true, "Made by Brevark. (Unavailable)"},
    };
    for (const Case& c : cases) {
        OptionEntry e = entryOf(entries, c.title);
        e.unavailable = c.unavailable;
        EXPECT_EQ(lineText(e, c.chosen), c.text);
    }
}

}  // namespace
