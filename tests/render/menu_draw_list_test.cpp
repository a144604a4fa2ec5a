// The quads of the open options menu: backdrop, header icon, title capsules,
// the chosen item's capsule in the soft accent and the hovered item in the
// accent, the line entries' texts, and the depth half of Color + Depth, where
// texts vanish and every item gets a grey capsule.
#include "render/menu_draw_list.h"

#include "layout/option_entries.h"
#include "layout/options_menu_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Exact comparison is enough here, because the expected colours come from the same UiTheme
// functions or are constants.
bool sameColour(const UiColor& a, const UiColor& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// The program's menu in a 1280 x 720 window, every text 10 pixels per
// character and 20 high, packed one per 24-pixel row of a 1024 x 2048 atlas.
class MenuDrawListTest : public ::testing::Test {
protected:
    // The order matters: the layout takes its text sizes from the atlas rectangles, so these are
    // filled first. The draw input then gets pointers to the fixture's members, so a test can
    // change a selection or a hover and the next build sees it without another SetUp.
    void SetUp() override
    {
        float y = 2;
        // The rows start 24 pixels apart for texts 20 high, which leaves 4 free between them. The
        // width follows the length, so "Dark" is 40 wide.
        for (const MenuAtlasText& t : menuAtlasTexts(entries)) {
            rects[t.text] = {2, y, 10.0f * static_cast<float>(t.text.size()), 20};
            y += 24;
        }
        MenuLayoutInput layout;
        layout.windowWidth = 1280;
        layout.windowHeight = 720;
        layoutMenuEntries(entries, rects, layout);
        // -1 means that nothing in the entry is hovered.
        for (const OptionEntry& e : entries) hover[e.title] = -1;
        in.windowWidth = 1280;
        in.windowHeight = 720;
        in.atlasWidth = 1024;
        in.atlasHeight = 2048;
        in.entries = &entries;
        in.selection = &selection;
        in.hover = &hover;
        in.rects = &rects;
    }

    // The result is dereferenced unchecked, so the title must be one that makeOptionEntries
    // produces.
    const OptionEntry& entry(const std::string& title) const { return *findOptionEntry(entries, title); }

    // The quads of one kind centred at a point.
    std::vector<MenuQuad> at(const std::vector<MenuQuad>& quads, MenuQuadKind kind, float x, float y) const
    {
        // Matching the centre with == works only because callers pass the very positions the
        // layout computed, not values worked out again.
        std::vector<MenuQuad> found;
        for (const MenuQuad& q : quads) {
            if (q.kind == kind && q.x == x && q.y == y) found.push_back(q);
        }
        return found;
    }
    // Returns the first match or null. The pointer goes into `quads`, so the list must outlive it;
    // a temporary list lasts only to the end of the full expression.
    const MenuQuad* textQuad(const std::vector<MenuQuad>& quads, const std::string& text) const
    {
        for (const MenuQuad& q : quads) {
            if (q.kind == MenuQuadKind::Text && q.text == text) return &q;
        }
        return nullptr;
    }
    std::vector<MenuQuad> itemCapsules(const std::vector<MenuQuad>& quads, const std::string& title) const
    {
        // An item rectangle begins with its centre. Scrolling is added when drawing and not in the
        // layout, so it has to be added here as well to find the capsule.
        std::vector<MenuQuad> found;
        for (const auto& r : entry(title).itemRects) {
            for (const MenuQuad& q : at(quads, MenuQuadKind::Capsule, r[0], r[1] + in.scroll)) found.push_back(q);
        }
        return found;
    }

    // GoogleTest builds a new fixture for each test, so edits to these members do not carry over
    // to the next one.
    std::vector<OptionEntry> entries = makeOptionEntries();
    std::unordered_map<std::string, int> selection = defaultOptionSelection();
    std::unordered_map<std::string, int> hover;
    std::unordered_map<std::string, MenuAtlasRect> rects;
    MenuDrawInput in;
};

TEST_F(MenuDrawListTest, BackdropAndHeaderComeFirstAndOnlyTheHeaderScrolls)
{
    in.scroll = 40;
    const std::vector<MenuQuad> quads = buildMenuDrawList(in);
    ASSERT_GE(quads.size(), 2u);
    const MenuQuad& backdrop = quads[0];
    EXPECT_EQ(backdrop.kind, MenuQuadKind::Backdrop);
    // Centred in the window and 2 larger than its 1280 x 720, so the backdrop reaches one pixel
    // past every edge. It stays at 360 despite the scroll of 40.
    EXPECT_EQ(std::tie(backdrop.x, backdrop.y, backdrop.w, backdrop.h), std::make_tuple(640.f, 360.f, 1282.f, 722.f));
    EXPECT_TRUE(sameColour(backdrop.colour, UiTheme::color(Black, Strong)));
    const MenuQuad& header = quads[1];
    EXPECT_EQ(header.kind, MenuQuadKind::HeaderIcon);
    // min(0.75 x 128, 2 x 48) = 96 across, in the top margin's middle.
    EXPECT_EQ(std::tie(header.x, header.y, header.w, header.h), std::make_tuple(640.f, 720 - 64 + 40.f, 96.f, 96.f));
    EXPECT_EQ(std::tie(header.cell[0], header.cell[1]), std::make_tuple(0.0f, 0.5f)) << "icon 32";
    EXPECT_EQ(header.opacity, 1);
}

TEST_F(MenuDrawListTest, TheChosenItemHasASoftAccentCapsuleAndTheHoveredOneTheAccent)
{
    // Item 1 is "Solid" and item 3 is "Dark". Choosing one and hovering another keeps the two
    // effects apart: the capsule follows the choice, the text colour the hover.
    selection["Background Color"] = 1;
    hover["Background Color"] = 3;
    const std::vector<MenuQuad> quads = buildMenuDrawList(in);
    const OptionEntry& bg = entry("Background Color");
    const std::vector<MenuQuad> capsules = itemCapsules(quads, "Background Color");
    ASSERT_EQ(capsules.size(), 1u) << "only behind the chosen item";
    const MenuQuad& chosen = capsules[0];
    EXPECT_EQ(std::tie(chosen.x, chosen.y), std::tie(bg.itemRects[1][0], bg.itemRects[1][1]));
    // The height is the text's 20 plus 2.5 above and below plus 2, which makes 27.
    EXPECT_EQ(std::tie(chosen.w, chosen.h), std::make_tuple(150.f, 20 + 2 * 2.5f + 2));
    EXPECT_TRUE(sameColour(chosen.colour, UiTheme::color(Accent, Strong)));
    // Half the height as a share of the width, measured in from both ends: 13.5 / 150 = 0.09 and 1
    // - 0.09 = 0.91.
    EXPECT_FLOAT_EQ(chosen.shapeParam[0], 0.5f * 27 / 150);
    EXPECT_FLOAT_EQ(chosen.shapeParam[1], 1 - 0.5f * 27 / 150);

    EXPECT_TRUE(sameColour(textQuad(quads, "Dark")->colour, UiTheme::color(Accent, Opaque)));
    EXPECT_TRUE(sameColour(textQuad(quads, "Solid")->colour, UiTheme::color(White, Opaque)));
    EXPECT_TRUE(sameColour(textQuad(quads, "Light")->colour, UiTheme::color(White, Opaque)));

    // A hovered item that is the chosen one stays white.
    hover["Background Color"] = 1;
    // The list is built again because the earlier one still holds the colours of the old hover.
    EXPECT_TRUE(sameColour(textQuad(buildMenuDrawList(in), "Solid")->colour, UiTheme::color(White, Opaque)));

    // The title's black capsule: the title's atlas size plus the gaps and 34.
    const auto titles = at(quads, MenuQuadKind::Capsule, bg.titlePosition[0], bg.titlePosition[1]);
    ASSERT_EQ(titles.size(), 1u);
    // The title has 16 characters, so it is 160 wide in the atlas, and its capsule is 199 x 27.
    EXPECT_EQ(std::tie(titles[0].w, titles[0].h), std::make_tuple(160 + 5 + 34.f, 20 + 5 + 2.f));
    EXPECT_TRUE(sameColour(titles[0].colour, UiTheme::color(Black, Opaque)));

    // Texts are drawn from their atlas rectangles.
    const MenuQuad* dark = textQuad(quads, "Dark");
    const MenuAtlasRect& r = rects.at("Dark");
    // The cell is in fractions of the atlas, so pixels are divided by its height of 2048 or its
    // width of 1024.
    EXPECT_FLOAT_EQ(dark->cell[1], r[1] / 2048);
    EXPECT_FLOAT_EQ(dark->cell[2], 40.0f / 1024);
    EXPECT_FLOAT_EQ(dark->cell[3], 20.0f / 2048);
}

TEST_F(MenuDrawListTest, AnaglyphModesDrawTheAccentsThroughTheGlassesTransform)
{
    // Item 2 is "Light", whose text gives the loop a hovered accent to check beside the capsule's
    // soft one.
    hover["Background Color"] = 2;
    for (const int mode : {4, 5}) {
        in.outputMode = mode;
        const std::vector<MenuQuad> quads = buildMenuDrawList(in);
        const std::vector<MenuQuad> capsules = itemCapsules(quads, "3D Mode");
        ASSERT_EQ(capsules.size(), 1u);
        EXPECT_TRUE(sameColour(capsules[0].colour, UiTheme::anaglyphUiColor(UiTheme::color(Accent, Strong)))) << mode;
        EXPECT_TRUE(sameColour(textQuad(quads, "Light")->colour, UiTheme::anaglyphUiColor(UiTheme::color(Accent, Opaque))))
            << mode;
    }
    // Another output mode must give the plain accent again, so the transform depends on the mode
    // and is not left on.
    in.outputMode = 7;
    EXPECT_TRUE(sameColour(itemCapsules(buildMenuDrawList(in), "3D Mode")[0].colour, UiTheme::color(Accent, Strong)));
}

TEST_F(MenuDrawListTest, TheDepthHalfHidesTextsAndGivesEveryItemAGreyCapsule)
{
    in.depthHalf = true;
    const std::vector<MenuQuad> quads = buildMenuDrawList(in);
    const UiColor grey{0.75f, 0.75f, 0.75f, 1};
    const std::vector<MenuQuad> capsules = itemCapsules(quads, "3D Mode");
    // One capsule for each of the 11 items, where normally only the chosen one has any. The
    // title's capsule is not counted, because itemCapsules looks only at the centres of items.
    EXPECT_EQ(capsules.size(), 11u);
    // Texts and the icon remain in the list with opacity 0 instead of being left out. The backdrop
    // keeps its usual colour, so grey applies to capsules only.
    for (const MenuQuad& q : quads) {
        switch (q.kind) {
        case MenuQuadKind::Text:
        case MenuQuadKind::HeaderIcon: EXPECT_EQ(q.opacity, 0) << q.text; break;
        case MenuQuadKind::Capsule: EXPECT_TRUE(sameColour(q.colour, grey)); break;
        case MenuQuadKind::Backdrop: EXPECT_TRUE(sameColour(q.colour, UiTheme::color(Black, Strong))); break;
        }
    }
    // Line entries get no capsules even here.
    const OptionEntry& gpu = entry("GPU Support");
    EXPECT_TRUE(at(quads, MenuQuadKind::Capsule, gpu.itemRects[0][0], gpu.itemRects[0][1]).empty());
}

TEST_F(MenuDrawListTest, LineEntriesDrawOneTextWithTheirValue)
{
    selection["AI Engine"] = 1;
    // The entry is picked by its position in makeOptionEntries, so an entry inserted before it
    // would move this flag to another one.
    entries[10].unavailable = true;
    hover[versionLineTitle] = 0;
    hover["GPU Support"] = 1;
    const std::vector<MenuQuad> quads = buildMenuDrawList(in);
    // Title, value and suffix are a single text of 36 characters, hence the width of 360. SetUp
    // packed the atlas before the flag was set, so the variant with the suffix has to be among the
    // atlas texts from the start.
    const MenuQuad* engine = textQuad(quads, "AI Engine: Nvidia CUDA (Unavailable)");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->w, 360) << "the size of the line's own atlas text";
    EXPECT_TRUE(sameColour(engine->colour, UiTheme::color(White, Opaque)));
    ASSERT_NE(textQuad(quads, "Installed Runtime Packs: None"), nullptr);
    EXPECT_TRUE(sameColour(textQuad(quads, versionLineTitle)->colour, UiTheme::color(Accent, Opaque)))
        << "the version line hovered";
    EXPECT_NE(textQuad(quads, makerLineTitle), nullptr);
    ASSERT_NE(textQuad(quads, "GPU Support:"), nullptr);
    // Hover index 1 is the second item of "GPU Support", so only that text takes the accent and
    // its neighbour stays white.
    EXPECT_TRUE(sameColour(textQuad(quads, "Open Data Folder")->colour, UiTheme::color(Accent, Opaque)));
    EXPECT_TRUE(sameColour(textQuad(quads, "Choose AI Engine")->colour, UiTheme::color(White, Opaque)));
}

TEST_F(MenuDrawListTest, AChosenIndexOutsideTheItemsDrawsNoItemAsChosen)
{
    // The items run from 0 to 10, so 11 is the first index past the end. The other entries cover
    // negative values and one far beyond the range.
    selection["3D Mode"] = 11;
    selection["Background Color"] = -1;
    selection["AI Engine"] = 7;
    selection["Installed Runtime Packs"] = -3;
    const std::vector<MenuQuad> quads = buildMenuDrawList(in);
    EXPECT_TRUE(itemCapsules(quads, "3D Mode").empty());
    EXPECT_TRUE(itemCapsules(quads, "Background Color").empty());
    // With no valid choice a line entry still appears, but as its title and colon without a value.
    EXPECT_NE(textQuad(quads, "AI Engine:"), nullptr);
    EXPECT_NE(textQuad(quads, "Installed Runtime Packs:"), nullptr);
}

TEST_F(MenuDrawListTest, EveryQuadIsWidenedByTheViewsStretchAndEntriesFollowTheScroll)
{
    const std::vector<MenuQuad> plain = buildMenuDrawList(in);
    // The first list was built with the input's default stretch and scroll and serves as the
    // reference.
    in.stretch = 2;
    in.scroll = 30;
    const std::vector<MenuQuad> wide = buildMenuDrawList(in);
    ASSERT_EQ(plain.size(), wide.size());
    // Quads are placed by their centre, so stretching doubles the width and leaves x alone. Index
    // 0 is the backdrop, the one quad that does not move with the scroll.
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(wide[i].w, 2 * plain[i].w) << i;
        EXPECT_EQ(wide[i].h, plain[i].h) << i;
        EXPECT_EQ(wide[i].x, plain[i].x) << i;
        EXPECT_EQ(wide[i].y, plain[i].y + (i == 0 ? 0 : 30)) << i;
    }
}

// Compares field by field and exactly. A field added to MenuQuad must be added here too, or a
// stale value in a reused list would go unnoticed.
bool sameQuad(const MenuQuad& a, const MenuQuad& b)
{
    return a.kind == b.kind && a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w && a.h == b.h &&
           sameColour(a.colour, b.colour) && a.opacity == b.opacity && std::equal(a.cell, a.cell + 4, b.cell) &&
           std::equal(a.shapeParam, a.shapeParam + 2, b.shapeParam) && a.text == b.text;
}

// The frame's list is written over in place; what was in it before never
// shows through.
TEST_F(MenuDrawListTest, AListWrittenOverIsTheFreshList)
{
    std::vector<MenuQuad> reused;
    // The first build fills the list with values the second must replace: grey capsules, texts of
    // opacity 0 and more quads than are needed later.
    in.depthHalf = true;
    in.outputMode = 4;
    buildMenuDrawList(in, reused);
    const size_t depthCount = reused.size();
    in.depthHalf = false;
    in.outputMode = 0;
    hover["3D Mode"] = 3;
    buildMenuDrawList(in, reused);
    const std::vector<MenuQuad> fresh = buildMenuDrawList(in);
    // Must hold before the loop, which indexes both lists by the fresh one's size. It also shows
    // that the surplus quads of the longer list were removed.
    ASSERT_EQ(reused.size(), fresh.size());
    // Guards the setup: if the first list were not longer, the test would no longer cover
    // shrinking.
    EXPECT_LT(fresh.size(), depthCount) << "fewer capsules outside the depth half";
    for (size_t i = 0; i < fresh.size(); ++i) EXPECT_TRUE(sameQuad(reused[i], fresh[i])) << i;
}

TEST_F(MenuDrawListTest, EntriesNotLaidOutAreNotDrawn)
{
    // SetUp has already laid the entries out, so their positions are still filled in; the flag
    // alone must keep them from being drawn.
    for (OptionEntry& e : entries) e.laidOut = false;
    const std::vector<MenuQuad> quads = buildMenuDrawList(in);
    EXPECT_EQ(quads.size(), 2u) << "backdrop and header only";
}

}  // namespace
