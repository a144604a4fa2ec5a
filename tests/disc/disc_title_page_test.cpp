// The title browser's page geometry and texts as pure functions: the layout
// for window sizes, paging and Tab wrapping, the cell under a point, the
// lines a cell and the hovered title show, and the cut of a line too wide.
#include "disc/disc_title_page_layout.h"
#include "disc/disc_title_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(DiscPageLayout, WindowSizesGiveTheirColumnsCellsAndPages)
{
    struct Case {
        int width, height, rows, selected;
        int margin, content, columns, cellWidth, previewHeight, cellHeight, perPage, pageCount, page, rowsOnPage, top;
    };
    const std::vector<Case> cases = {
        // Wide enough for the widest content: three 388 columns centred.
        {1920, 1080, 9, 0, 360, 1200, 3, 388, 182, 269, 9, 1, 0, 3, 81},
        {1920, 1080, 10, 9, 360, 1200, 3, 388, 182, 269, 9, 2, 1, 1, 368},
        // Two columns; the width's 156 high previews are cut to the height.
        {800, 600, 9, 0, 112, 576, 2, 279, 86, 173, 4, 3, 0, 2, 80},
        {800, 600, 9, 8, 112, 576, 2, 279, 86, 173, 4, 3, 2, 1, 176},
        // One title a page; the preview keeps its least height.
        {500, 380, 9, 3, 100, 300, 1, 300, 72, 159, 1, 9, 3, 1, 73},
        // Three columns below the widest content, previews cut to the height.
        {1200, 900, 4, 0, 112, 976, 3, 313, 122, 209, 9, 1, 0, 2, 194},
        {1400, 1080, 4, 0, 112, 1176, 3, 380, 182, 269, 9, 1, 0, 2, 224},
        // Narrow windows: a margin of 24, or a content of one pixel.
        {100, 300, 1, 0, 24, 52, 1, 52, 29, 116, 1, 1, 0, 1, 54},
        {40, 40, 1, 0, 19, 1, 1, 1, 0, 87, 1, 1, 0, 1, 0},
        // No titles: no cells, one page.
        {1920, 1080, 0, 0, 360, 1200, 3, 388, 182, 269, 9, 1, 0, 0, 511},
        // A selection past the last page is shown on the last page.
        {800, 600, 5, 40, 112, 576, 2, 279, 86, 173, 4, 2, 1, 1, 176},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " rows " << c.rows << " sel " << c.selected);
        const DiscPageLayout l = layoutDiscPage(c.width, c.height, c.rows, c.selected);
        EXPECT_EQ(l.margin, c.margin);
        EXPECT_EQ(l.contentWidth, c.content);
        EXPECT_EQ(l.columns, c.columns);
        EXPECT_EQ(l.cellWidth, c.cellWidth);
        EXPECT_EQ(l.previewHeight, c.previewHeight);
        EXPECT_EQ(l.cellHeight, c.cellHeight);
        EXPECT_EQ(l.perPage, c.perPage);
        EXPECT_EQ(l.pageCount, c.pageCount);
        EXPECT_EQ(l.page, c.page);
        EXPECT_EQ(l.rowsOnPage, c.rowsOnPage);
        EXPECT_EQ(l.top, c.top);
        const int onPage = std::max(0, std::min(l.perPage, c.rows - l.page * l.perPage));
        EXPECT_EQ(static_cast<int>(l.cells.size()), onPage);
    }
}

TEST(DiscPageLayout, CellsFollowInRowsBelowTheHeading)
{
    const DiscPageLayout l = layoutDiscPage(1920, 1080, 9, 0);
    ASSERT_EQ(l.cells.size(), 9u);
    EXPECT_EQ(l.cells[0], (DiscPageRect{360, 154, 388, 269}));
    EXPECT_EQ(l.cells[2], (DiscPageRect{360 + 2 * 406, 154, 388, 269}));
    EXPECT_EQ(l.cells[4], (DiscPageRect{766, 154 + 287, 388, 269}));
    EXPECT_EQ(l.cells[8], (DiscPageRect{1172, 154 + 2 * 287, 388, 269}));
}

TEST(DiscPageLayout, PageSizeIsHalvedForSideBySideFullInFullscreen)
{
    struct Case {
        int w, h;
        bool fullscreen;
        int mode;
        int width, height;
    };
    for (const Case& c : std::vector<Case>{{1920, 1080, true, 7, 960, 1080},
                                           {1920, 1080, false, 7, 1920, 1080},
                                           {1920, 1080, true, 8, 1920, 1080},
                                           {1920, 1080, true, 6, 1920, 1080},
                                           {1, 0, true, 7, 1, 1},
                                           {-5, -5, false, 4, 1, 1}}) {
        int w = 0, h = 0;
        discPageSize(c.w, c.h, c.fullscreen, c.mode, w, h);
        EXPECT_EQ(w, c.width) << c.w << " " << c.fullscreen << " " << c.mode;
        EXPECT_EQ(h, c.height) << c.h;
    }
}

TEST(DiscPageLayout, PagesAndTabWrapRoundBothEnds)
{
    struct PageCase {
        int page, delta, count, after;
    };
    for (const PageCase& c : std::vector<PageCase>{
             {0, 1, 3, 1}, {2, 1, 3, 0}, {0, -1, 3, 2}, {0, -4, 3, 2}, {1, 7, 3, 2}, {0, 1, 1, 0}, {0, -1, 0, 0}}) {
        EXPECT_EQ(discPageAfter(c.page, c.delta, c.count), c.after) << c.page << " " << c.delta << " " << c.count;
    }
    struct TabCase {
        int selected, rows;
        bool back;
        int after;
    };
    for (const TabCase& c : std::vector<TabCase>{
             {0, 9, false, 1}, {8, 9, false, 0}, {0, 9, true, 8}, {5, 9, true, 4}, {0, 1, false, 0}, {3, 0, true, 0}}) {
        EXPECT_EQ(discSelectionAfterTab(c.selected, c.rows, c.back), c.after) << c.selected << " " << c.back;
    }
    EXPECT_EQ(discPageCount(9, 4), 3);
    EXPECT_EQ(discPageCount(8, 4), 2);
    EXPECT_EQ(discPageCount(0, 4), 1);
}

TEST(DiscPageLayout, TheCellUnderAPointIsTheLastThatHoldsIt)
{
    const std::vector<DiscPageRect> cells = {{10, 10, 5, 5}, {20, 10, 5, 5}, {12, 12, 10, 2}};
    struct Case {
        int x, y, cell;
    };
    for (const Case& c : std::vector<Case>{{10, 10, 0}, {14, 14, 0}, {15, 10, 1 - 2}, {10, 15, -1}, {9, 10, -1},
                                           {24, 14, 1}, {25, 14, -1}, {13, 12, 2}, {21, 13, 2}, {22, 13, 1}}) {
        EXPECT_EQ(discPageCellAt(cells, c.x, c.y), c.cell) << c.x << "," << c.y;
    }
    EXPECT_EQ(discPageCellAt({}, 0, 0), -1);
}

DiscTitleInfo row(double seconds, int chapters)
{
    DiscTitleInfo r;
    r.number = 3;
    r.name = "Title 3";
    r.duration = seconds;
    r.chapterCount = chapters;
    return r;
}

TEST(DiscPageText, SummariesAndTitleLines)
{
    struct Case {
        double seconds;
        int chapters;
        std::string summary;
    };
    for (const Case& c : std::vector<Case>{{7200, 28, "2:00:00 / 28 Chapters"},
                                           {65.9, 1, "1:05 / 1 Chapter"},
                                           {3599.99, 0, "59:59 / 0 Chapters"},
                                           {3600, 2, "1:00:00 / 2 Chapters"},
                                           {36061, 2, "10:01:01 / 2 Chapters"},
                                           {-4, 3, "0:00 / 3 Chapters"},
                                           {std::numeric_limits<double>::quiet_NaN(), 3, "0:00 / 3 Chapters"},
                                           {std::numeric_limits<double>::infinity(), 3, "0:00 / 3 Chapters"}}) {
        EXPECT_EQ(discTitleSummary(row(c.seconds, c.chapters)), c.summary) << c.seconds;
    }
    DiscTitleInfo r = row(10, 1);
    EXPECT_EQ(discTitleLine(r), "Title 3");
    r.label = "Main Feature";
    EXPECT_EQ(discTitleLine(r), "Main Feature (3)");
    r.is3D = true;
    EXPECT_EQ(discTitleLine(r), "Main Feature (3) / Blu-ray 3D");
    r.label.clear();
    r.name = "Likely Main Feature";
    EXPECT_EQ(discTitleLine(r), "Likely Main Feature / Blu-ray 3D");

    EXPECT_EQ(discPageStatus(9, 0, 2, false), "9 titles   /   Page 1 of 2");
    EXPECT_EQ(discPageStatus(1, 0, 1, false), "1 titles   /   Page 1 of 1");
    EXPECT_EQ(discPageStatus(9, 1, 2, true), "Opening selected title...");
}

TEST(DiscPageText, TheHoveredDescription)
{
    DiscTitleInfo main = row(7200, 28);
    main.audioTrackCount = 2;
    main.audioLanguages = {"eng", "fra"};
    main.commentary = true;
    main.name = "Likely Main Feature";
    EXPECT_EQ(discTitleDescription(main),
              "2:00:00 / 28 Chapters / 2 Audio Tracks / English / French / Commentary Available");

    DiscTitleInfo one = row(65, 1);
    one.audioTrackCount = 1;
    EXPECT_EQ(discTitleDescription(one), "1:05 / 1 Chapter / 1 Audio Track");
    // A name of the stream's own is added; a made-up one of another number too.
    one.name = "東京物語";
    EXPECT_EQ(discTitleDescription(one), "1:05 / 1 Chapter / 1 Audio Track / 東京物語");
    one.name = "Title 4";
    EXPECT_EQ(discTitleDescription(one), "1:05 / 1 Chapter / 1 Audio Track / Title 4");
    DiscTitleInfo none = row(0, 0);
    // Two-letter codes of a DVD and codes without a name, as the track
    // labels show them.
    none.audioLanguages = {"de", "EN", "xx"};
    EXPECT_EQ(discTitleDescription(none), "0:00 / 0 Chapters / German / English / xx");
}

// Ten pixels for each character (a stray continuation byte counts as one),
// counting the calls and the longest text measured.
struct FakeMeasure {
    int calls = 0;
    size_t longest = 0;
    bool perByte = false;
    int operator()(const std::string& s)
    {
        ++calls;
        longest = std::max(longest, s.size());
        int chars = 0;
        for (unsigned char c : s) chars += perByte || (c & 0xC0) != 0x80 ? 1 : 0;
        return 10 * chars;
    }
};

std::string fit(const std::string& text, int limit, FakeMeasure& m)
{
    return fitDiscPageText(text, limit, [&m](const std::string& s) { return m(s); });
}

TEST(DiscPageText, ALineTooWideIsCutOnAWholeCharacterWithDots)
{
    struct Case {
        std::string text;
        int limit;
        std::string shown;
    };
    const std::string kyoto = "東京物語東京物語";
    const std::vector<Case> cases = {
        {"abc", 30, "abc"},
        {"abcdef", 50, "ab..."},
        {"abcdef", 59, "ab..."},
        {"abcdef", 60, "abcdef"},
        {"abcdef", 29, "..."},
        {"abcdef", 0, "..."},
        {"abcdef", -5, "..."},
        {"", 10, ""},
        {kyoto, 60, "東京物..."},
        {kyoto, 79, "東京物語..."},
        {kyoto, 80, kyoto},
        {"a" + kyoto, 50, "a東..."},
    };
    for (const Case& c : cases) {
        FakeMeasure m;
        EXPECT_EQ(fit(c.text, c.limit, m), c.shown) << c.text << " in " << c.limit;
    }
}

TEST(DiscPageText, ALongNameCostsAFewMeasurementsOfACappedText)
{
    // 300 characters in 356 pixels: 32 of them and the dots.
    FakeMeasure m;
    const std::string name(300, 'x');
    EXPECT_EQ(fit(name, 356, m), std::string(32, 'x') + "...");
    EXPECT_LE(m.calls, 12);
    // A title tag of a megabyte from a disc is capped before it is measured.
    FakeMeasure big;
    std::string tag;
    for (int i = 0; i < 350000; ++i) tag += "語";
    const std::string shown = fit(tag, 100, big);
    EXPECT_EQ(shown, "語語語語語語語...");
    EXPECT_LE(big.calls, 16);
    EXPECT_LE(big.longest, 4u * 101 + 3);
}

TEST(DiscPageText, ANameOfContinuationBytesIsCutOnlyAtItsStart)
{
    const std::string stray(64, '\x80');
    FakeMeasure m;
    m.perByte = true;
    EXPECT_EQ(fit(stray, 100, m), "...");
    // Stray bytes after a character belong to it: no cut between them.
    FakeMeasure m2;
    m2.perByte = true;
    EXPECT_EQ(fit("a" + stray, 100, m2), "...");
    EXPECT_EQ(fit("ab" + stray, 100, m2), "a...");
    // Capped in the middle of a character: the cut goes back to its start.
    FakeMeasure m3;
    m3.perByte = true;
    const std::string longStray = "ab" + std::string(5000, '\xBF');
    EXPECT_EQ(fit(longStray, 50, m3), "a...");
}

}  // namespace
