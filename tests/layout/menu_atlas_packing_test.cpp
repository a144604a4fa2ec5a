// The menu atlas packs texts in rows from (2, 2) with 2-pixel gaps, starts a
// new row when a text does not fit the rest of one, and doubles its width or
// height for a text that does not fit at all.
#include "layout/menu_atlas_packing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PackStep {
    float w, h;
    float x, y;                    // where the text goes
    float atlasWidth, atlasHeight;  // the atlas after it
};

struct PackCase {
    const char* name;
    std::vector<PackStep> steps;
};

void packAll(MenuAtlasPacking& packing, const PackCase& c)
{
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const PackStep& s = c.steps[i];
        SCOPED_TRACE(::testing::Message() << c.name << " step " << i);
        const MenuAtlasPlace place = planMenuAtlasText(packing, s.w, s.h);
        commitMenuAtlasText(packing, "text " + std::to_string(i), place, s.w, s.h);
        EXPECT_EQ(place.x, s.x);
        EXPECT_EQ(place.y, s.y);
        EXPECT_EQ(packing.width, s.atlasWidth);
        EXPECT_EQ(packing.height, s.atlasHeight);
        const MenuAtlasRect want{s.x, s.y, s.w, s.h};
        EXPECT_EQ(packing.rects.at("text " + std::to_string(i)), want);
    }
}

TEST(MenuAtlasPacking, TextsFillRowsAndTheAtlasGrowsByDoubling)
{
    const PackCase cases[] = {
        {"one row", {{100, 20, 2, 2, 1024, 1024}, {50, 30, 104, 2, 1024, 1024}, {10, 10, 156, 2, 1024, 1024}}},
        // 104 + 1000 > 1024: the next row starts 2 below the row's tallest text.
        {"row break", {{100, 30, 2, 2, 1024, 1024}, {1000, 20, 2, 34, 1024, 1024}, {20, 8, 1004, 34, 1024, 1024}, {21, 8, 2, 56, 1024, 1024}}},
        // The last text that fits exactly: 2 + 1020 + 2 = 1024.
        {"exact fit", {{1020, 20, 2, 2, 1024, 1024}, {1, 20, 2, 24, 1024, 1024}}},
        // Wider than the atlas: 1021 + 4 > 1024 doubles the width first, so
        // it stays on the row.
        {"too wide", {{10, 20, 2, 2, 1024, 1024}, {1021, 20, 14, 2, 2048, 1024}}},
        {"far too wide", {{5000, 20, 2, 2, 8192, 1024}}},
        // Rows past the bottom double the height: 2 + 1010 + 2 > 1024.
        {"too tall", {{1000, 1000, 2, 2, 1024, 1024}, {1000, 10, 2, 1004, 1024, 1024},
                      {1000, 10, 2, 1016, 1024, 2048}}},
    };
    for (const PackCase& c : cases) {
        MenuAtlasPacking packing;
        packAll(packing, c);
    }
}

TEST(MenuAtlasPacking, ATextPackedAgainKeepsItsLatestPlace)
{
    MenuAtlasPacking packing;
    for (int i = 0; i < 2; ++i) {
        const MenuAtlasPlace place = planMenuAtlasText(packing, 40, 20);
        commitMenuAtlasText(packing, "SBS Full", place, 40, 20);
    }
    EXPECT_EQ(packing.rects.size(), 1u);
    EXPECT_EQ(packing.rects.at("SBS Full"), (MenuAtlasRect{44, 2, 40, 20}));
    EXPECT_EQ(packing.cursorX, 86);
}

TEST(MenuAtlasPacking, ResetEmptiesTheAtlasAndShrinksItToItsStartSize)
{
    MenuAtlasPacking packing;
    const MenuAtlasPlace place = planMenuAtlasText(packing, 3000, 2000);
    commitMenuAtlasText(packing, "wide", place, 3000, 2000);
    ASSERT_EQ(packing.width, 4096);
    ASSERT_EQ(packing.height, 2048);
    resetMenuAtlasPacking(packing);
    EXPECT_EQ(packing.width, 1024);
    EXPECT_EQ(packing.height, 1024);
    EXPECT_EQ(packing.cursorX, 2);
    EXPECT_EQ(packing.cursorY, 2);
    EXPECT_EQ(packing.rowHeight, 0);
    EXPECT_TRUE(packing.rects.empty());
    const MenuAtlasPlace again = planMenuAtlasText(packing, 10, 10);
    EXPECT_EQ(again.x, 2);
    EXPECT_EQ(again.y, 2);
}

}  // namespace
