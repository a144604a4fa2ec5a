// The title browser in the real program: over the generated Blu-ray's main
// feature, the Track Selection control opens the browser, whose page shows
// the titles with their previews; Escape goes back to the film where it
// was; Tab, Page Down, the wheel and the pointer move over the page (the
// hovered title's description is shown), and a click on a title plays it.
// Fullscreen, Color + Depth shows the page's depth map in its right half,
// SBS Full the page in both halves and an anaglyph the page once, as it is.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "disc/disc_title_text.h"

#include "anaglyph_mix.h"
#include "fullscreen_wm.h"
#include "title_browser.h"

#include <X11/keysym.h>

#include <fstream>

#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the disc tests need the generated Blu-ray discs"
#endif

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path bluray = fs::path(STELVANO_BLURAY_FIXTURE_DIR) / "disc";

TEST(TitleBrowserE2E, TrackSelectionOpensTheBrowserWhoseTitlesArePickedByKeysWheelAndPointer)
{
    const std::vector<DiscTitleInfo> titles = rankedTitles(bluray);
    ASSERT_EQ(titles.size(), 9u);
    int bonus = -1;
    for (size_t i = 0; i < titles.size(); ++i)
        if (titles[i].label == "Bonus") bonus = static_cast<int>(i);
    ASSERT_GE(bonus, 0);
    const std::map<int, Colour> colours = blurayTitleColours(bluray);
    ASSERT_EQ(colours.size(), titles.size());

    const fs::path home = makeTempFolder("title-browser");
    PlayerSession session(home, bluray, {"STELVANO_PLAYBACK_RECORDS=1"}, interfaceProgram);
    ASSERT_TRUE(session.start("disc"));
    auto log = [&] { return session.run().output() + session.run().log(); };
    // The main feature plays by itself (320 x 180; the bonus title is 240 wide).
    ASSERT_TRUE(session.run().waitForLog("playback_first_frame", 30s)) << log();
    EXPECT_EQ(recordsWith(session.run().log(), "playback_first_frame", "width=240"), 0);
    std::this_thread::sleep_for(1500ms);

    TitleBrowser browser(session);
    browser.refreshLayout(9, 0);
    ASSERT_GE(browser.layout().cells.size(), 2u);
    browser.pressTrackSelection();
    ASSERT_TRUE(browser.waitHighlighted(0, 15s)) << log();
    // The previews arrive one by one; every cell of the page shows its own
    // title's.
    EXPECT_TRUE(browser.waitOwnColours(titles, colours)) << log();

    // Escape goes back to the film where it was.
    session.input().focus(session.window());
    session.input().tapKey(XK_Escape);
    std::optional<double> resumed;
    EXPECT_TRUE(waitUntil([&] { return (resumed = lastSeekShown(session.run().log())).has_value(); }, 15s))
        << log();
    if (resumed) {
        EXPECT_GT(*resumed, 0.8);
        EXPECT_LT(*resumed, 9.5);
    }
    EXPECT_TRUE(waitUntil([&] { return !browser.highlighted(0); }, 10s)) << "the page is gone";

    // Again, now to pick a title.
    browser.pressTrackSelection();
    ASSERT_TRUE(browser.waitHighlighted(0, 15s)) << log();
    // Move the pointer off the cells: the keys' selection is drawn.
    browser.pointer().moveTo(session.window(), browser.layout().margin / 2, 4);
    session.input().focus(session.window());
    session.input().tapKey(XK_Tab);
    EXPECT_TRUE(browser.waitHighlighted(1));
    EXPECT_FALSE(browser.highlighted(0));
    const int perPage = browser.layout().perPage;
    if (perPage < 9) {
        session.input().tapKey(XK_Next);
        browser.refreshLayout(9, perPage);
        EXPECT_TRUE(browser.waitHighlighted(0)) << "the first title of the second page";
        EXPECT_TRUE(browser.waitOwnColours(titles, colours)) << log();
        // The wheel turned away from the user goes back a page.
        browser.pointer().moveTo(session.window(), browser.layout().margin / 2, 4);
        browser.pointer().wheel(1);
        browser.refreshLayout(9, 0);
        EXPECT_TRUE(browser.waitHighlighted(0)) << "the first page again";
        EXPECT_TRUE(browser.waitOwnColours(titles, colours)) << log();
    }
    // To the bonus title's page, then the pointer over it shows its
    // description, and a click plays it.
    browser.refreshLayout(9, 0);
    for (int page = 0; page < bonus / perPage; ++page) session.input().tapKey(XK_Next);
    browser.refreshLayout(9, bonus);
    const int cell = bonus - browser.layout().page * perPage;
    browser.moveToCell(cell);
    const std::string described = "Shown text: " + discTitleSummary(titles[bonus]);
    EXPECT_TRUE(waitUntil([&] { return session.run().output().find(described) != std::string::npos; }, 10s))
        << described << "\n" << log();
    std::this_thread::sleep_for(200ms);
    browser.pointer().click();
    EXPECT_TRUE(waitUntil(
        [&] { return recordsWith(session.run().log(), "playback_first_frame", "width=240") == 1; }, 20s))
        << log();
    EXPECT_EQ(session.run().output().find("Shown text: Problem Reading Disc"), std::string::npos);
}

// Fullscreen in Color + Depth the page is drawn into the left half and its
// depth map into the right (mid grey behind, the cells nearer, the selected
// cell nearest); in SBS Full each half shows the page, laid out for half the
// width; in a Natural Color anaglyph the page is shown once over the whole
// window in its own colours (3D output is off while it is shown), where an
// anaglyph mix of the accent with itself would be another colour.
TEST(TitleBrowserE2E, ThePageInColorPlusDepthSideBySideFullAndAnaglyph)
{
    enum class Shown { DepthHalf, EachHalf, Whole };
    struct Case {
        const char* what;
        int modePosition;  // in the "3D Mode" menu
        Shown shown;
    };
    ASSERT_FALSE(closeTo(naturalAnaglyphMix(kAccent, kAccent), kAccent, 60))
        << "the accent must look different through the anaglyph mix";
    const std::vector<DiscTitleInfo> titles = rankedTitles(bluray);
    const std::map<int, Colour> colours = blurayTitleColours(bluray);
    ASSERT_EQ(colours.size(), titles.size());
    for (const Case& c : {Case{"Color + Depth", 4, Shown::DepthHalf}, Case{"SBS Full", 2, Shown::EachHalf},
                          Case{"Natural Color", 0, Shown::Whole}}) {
        SCOPED_TRACE(c.what);
        const fs::path home = makeTempFolder(std::string("title-browser-modes-") + std::to_string(c.modePosition));
        fs::create_directories(home / ".Stelvano");
        {
            std::ofstream settings(home / ".Stelvano" / "Settings.json");
            settings << "{\"Last 3D Mode\": " << c.modePosition << "}\n";
        }
        FullscreenWindowManager windowManager;
        ASSERT_TRUE(windowManager.running()) << windowManager.error();
        PlayerSession session(home, bluray, {"STELVANO_PLAYBACK_RECORDS=1"}, interfaceProgram);
        ASSERT_TRUE(session.start("disc"));
        auto log = [&] { return session.run().output() + session.run().log(); };
        ASSERT_TRUE(session.run().waitForLog("playback_first_frame", 30s)) << log();
        TitleBrowser browser(session);
        browser.refreshLayout(9, 0);
        browser.pressTrackSelection();
        ASSERT_TRUE(browser.waitHighlighted(0, 15s)) << log();
        session.input().focus(session.window());
        session.input().tapKey(XK_f);
        ASSERT_TRUE(session.run().waitForLog("fullscreen_event kind=entered", 10s)) << log();
        session.input().tapKey(XK_3);
        const auto [w, h] = session.display().size(session.window());
        const int pageWidth = c.shown == Shown::EachHalf ? w / 2 : w;
        const DiscPageLayout layout = layoutDiscPage(pageWidth, h, 9, 0);
        ASSERT_GE(layout.cells.size(), 2u);
        // A point of the page as the screen shows it in the half from `offset`.
        auto shown = [&](int offset, int x, int y) {
            const int sx = offset + (c.shown == Shown::DepthHalf ? x / 2 : x);
            return session.display().pixel(session.window(), sx, y);
        };
        const DiscPageRect& first = layout.cells[0];
        const DiscPageRect& second = layout.cells[1];
        const int midY = first.y + first.height / 2;
        auto pageAt = [&](int offset) {
            SCOPED_TRACE(offset);
            EXPECT_TRUE(waitUntil([&] { return closeTo(shown(offset, first.x - 1, midY), kAccent, 60); }, 15s))
                << log();
            EXPECT_FALSE(closeTo(shown(offset, second.x - 1, midY), kAccent, 60));
            EXPECT_TRUE(closeTo(shown(offset, second.x + second.width - 12, second.y + second.height - 6),
                                Colour{28, 28, 28}, 16));
        };
        if (c.shown == Shown::DepthHalf) {
            const int right = w / 2;
            auto grey = [](int v) { return Colour{v, v, v}; };
            EXPECT_TRUE(waitUntil(
                [&] {
                    return closeTo(shown(right, first.x + first.width / 2, midY), grey(255), 12) &&
                           closeTo(shown(right, second.x + second.width / 2, midY), grey(191), 12) &&
                           closeTo(shown(right, layout.margin / 2, h / 2), grey(128), 12);
                },
                15s))
                << log();
            // The left half shows the page itself: the second cell's own dark
            // background below its lines.
            EXPECT_TRUE(closeTo(shown(0, second.x + second.width - 12, second.y + second.height - 6),
                                Colour{28, 28, 28}, 16));
        } else if (c.shown == Shown::EachHalf) {
            for (int offset : {0, w / 2}) pageAt(offset);
        } else {
            pageAt(0);
            // Every cell of the page shows its own title's preview: the page
            // was laid out for the whole window, not for a half of it.
            std::string off;
            EXPECT_TRUE(waitUntil(
                [&] {
                    off = cellsOffColour(layout, titles, colours, [&](int x, int y) { return shown(0, x, y); });
                    return off.empty();
                },
                15s))
                << off << log();
        }
    }
}

}  // namespace
