/*
 * Checks the option menu's entries, start selections and hover state against a fixed table. The
 * table is compared with the built entries by position, while start selections are looked up by
 * title, so a reordered or renamed entry fails here until its row follows. A second test covers
 * the hover defaults and the lookup by title.
 */
#include "layout/option_entries.h"

#include <gtest/gtest.h>

namespace {

struct EntryCase {
    const char* title;
    size_t items;
    // Index into the entry's items, or -1 for none. GPU Support has two items and still starts at
    // -1.
    int startSelection;
    bool lineStyle, readOnly, bold;
};

// The menu in order, with the selection each entry has before any settings are read.
const EntryCase entryCases[] = {
    {"3D Mode", 11, 10, false, false, false},
    {"Export Format", 7, 0, false, false, false},
    {"Depth Conversion", 3, 0, false, false, false},
    {"Upscale Resolution", 3, 0, false, false, false},
    {"Background Color", 4, 0, false, false, false},
    {"Sort Order", 4, 0, false, false, false},
    {"Slideshow Delay", 4, 0, false, false, false},
    {"Swap Eyes", 2, 0, false, false, false},
    {"Save Format", 3, 0, false, false, false},
    {"Force 3D Format", 6, 4, false, false, false},
    {"AI Engine", 3, 0, true, true, false},
    {"Installed Runtime Packs", 4, 0, true, true, false},
    {"GPU Support", 2, -1, true, false, false},
    {"Stelvano 3.0.6", 0, -1, true, false, true},
    {"Made by Brevark.", 0, -1, true, true, false},
};

TEST(OptionEntries, MenuOrderItemsFlagsAndStartSelections)
{
    const std::vector<OptionEntry> entries = makeOptionEntries();
    const auto selection = defaultOptionSelection();
    // Stops the test on a length mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(entries.size(), std::size(entryCases));
    for (size_t i = 0; i < entries.size(); ++i) {
        const EntryCase& c = entryCases[i];
        const OptionEntry& e = entries[i];
        EXPECT_EQ(e.title, c.title) << i;
        EXPECT_EQ(e.items.size(), c.items) << c.title;
        EXPECT_EQ(selection.at(c.title), c.startSelection) << c.title;
        EXPECT_EQ(e.lineStyle, c.lineStyle) << c.title;
        EXPECT_EQ(e.readOnly, c.readOnly) << c.title;
        EXPECT_EQ(e.bold, c.bold) << c.title;
        EXPECT_FALSE(e.unavailable || e.restartRequired || e.laidOut) << c.title;
        // A start selection always names an item, or none.
        EXPECT_TRUE(c.startSelection == -1 || (c.startSelection >= 0 && size_t(c.startSelection) < e.items.size()))
            << c.title;
    }
    // These positions tie the start selections to their items: 3D Mode starts at 10, "Disabled",
    // and Force 3D Format at 4, "2D Media".
    EXPECT_EQ(entries[0].items[10], "Disabled");
    EXPECT_EQ(entries[9].items[4], "2D Media");
    EXPECT_EQ(entries[10].alternateTitle, "AI Engine (Restart Required)");
    for (size_t i = 0; i < entries.size(); ++i) {
        // Index 10 is AI Engine, the one entry expected to have a second title.
        if (i != 10) {
            EXPECT_TRUE(entries[i].alternateTitle.empty()) << entries[i].title;
        }
    }
}

TEST(OptionEntries, HoverStartsEmptyAndEntriesAreFoundByTitle)
{
    const std::vector<OptionEntry> entries = makeOptionEntries();
    const auto hover = defaultOptionHover(entries);
    EXPECT_EQ(hover.size(), entries.size());
    for (const auto& [title, item] : hover) EXPECT_EQ(item, -1) << title;
    // Must be an ASSERT, since the next line dereferences the result.
    ASSERT_NE(findOptionEntry(entries, "Swap Eyes"), nullptr);
    EXPECT_EQ(findOptionEntry(entries, "Swap Eyes")->items[1], "Right / Left");
    // Titles match case-sensitively, and a miss gives null.
    EXPECT_EQ(findOptionEntry(entries, "swap eyes"), nullptr);
}

}  // namespace
