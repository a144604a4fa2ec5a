// The title browser in the real program: over the generated Blu-ray's main
// feature, the Track Selection control opens the browser, whose page shows
// the titles with their previews; Escape goes back to the film where it
// was; Tab, Page Down, the wheel and the pointer move over the page (the
// hovered title's description is shown), and a click on a title plays it.
// Fullscreen, Color + Depth shows the page's depth map in its right half and
// SBS Full the page in both halves.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "disc/disc_title_page_draw.h"
#include "disc/disc_title_page_layout.h"
#include "disc/disc_title_scan.h"
#include "disc/disc_title_text.h"

#include "fullscreen_wm.h"
#include "player_session.h"
#include "program_runner.h"
#include "session_records.h"
#include "x_pointer.h"

#include <X11/keysym.h>

#include <fstream>

#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the disc tests need the generated Blu-ray discs"
#endif

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path interfaceProgram = fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano_interface_test";
const fs::path bluray = fs::path(STELVANO_BLURAY_FIXTURE_DIR) / "disc";

// The test display takes size class 0 at UI scale 1: the Track Selection
// control sits in the inner column of the top-left group, lower row.
constexpr int kTrackSelectionX = 152, kTrackSelectionY = 160;

const Colour kAccent{253, 28, 104};

// The disc's titles in the order the browser shows them.
std::vector<DiscTitleInfo> rankedTitles()
{
    DiscTitleScan scan;
    scan.autoChoose = true;
    runDiscTitleScan(scan, bluray);
    return scan.titles;
}

int recordsWith(const std::string& log, const std::string& event, const std::string& detail)
{
    int n = 0;
    for (const SessionRecord& r : sessionRecords(log))
        n += r.event() == event && r.text.find(detail) != std::string::npos ? 1 : 0;
    return n;
}

std::optional<double> lastSeekShown(const std::string& log)
{
    std::optional<double> time;
    for (const SessionRecord& r : sessionRecords(log)) {
        if (r.event() != "seek_shown") continue;
        const size_t at = r.text.find("media_time=");
        if (at != std::string::npos) time = std::stod(r.text.substr(at + 11));
    }
    return time;
}

class TitleBrowser {
public:
    explicit TitleBrowser(PlayerSession& s) : s_(s), pointer_(s.display().handle()) {}

    void refreshLayout(int rows, int selected)
    {
        const auto [w, h] = s_.display().size(s_.window());
        layout_ = layoutDiscPage(w, h, rows, selected);
    }
    const DiscPageLayout& layout() const { return layout_; }

    // Whether cell i of the page is drawn highlighted: its left border in
    // the accent (the page's texture is filtered, so a little off), where a
    // plain border is grey.
    bool highlighted(int i)
    {
        const DiscPageRect& c = layout_.cells.at(i);
        return closeTo(s_.display().pixel(s_.window(), c.x - 1, c.y + c.height / 2), kAccent, 60);
    }
    ::testing::AssertionResult waitHighlighted(int i, std::chrono::milliseconds timeout = 10s)
    {
        if (waitUntil([&] { return highlighted(i); }, timeout)) return ::testing::AssertionSuccess();
        const DiscPageRect& c = layout_.cells.at(i);
        const Colour seen = s_.display().pixel(s_.window(), c.x - 1, c.y + c.height / 2);
        return ::testing::AssertionFailure() << "cell " << i << " border " << seen[0] << "," << seen[1] << ","
                                             << seen[2];
    }
    // The middle of a cell's preview area shows a picture, not the empty area.
    bool showsPreview(int i)
    {
        const DiscPageRect& c = layout_.cells.at(i);
        const Colour seen = s_.display().pixel(s_.window(), c.x + c.width / 2, c.y + layout_.previewHeight / 2);
        return !closeTo(seen, Colour{20, 20, 20}, 12) && !closeTo(seen, Colour{28, 28, 28}, 12);
    }
    void moveToCell(int i)
    {
        const DiscPageRect& c = layout_.cells.at(i);
        pointer_.moveTo(s_.window(), c.x + c.width / 2, c.y + c.height / 2);
        std::this_thread::sleep_for(300ms);
        pointer_.moveTo(s_.window(), c.x + c.width / 2 + 1, c.y + c.height / 2);
    }
    void pressTrackSelection()
    {
        pointer_.moveTo(s_.window(), kTrackSelectionX, kTrackSelectionY);
        std::this_thread::sleep_for(400ms);
        pointer_.moveTo(s_.window(), kTrackSelectionX + 1, kTrackSelectionY);
        std::this_thread::sleep_for(200ms);
        pointer_.click();
    }
    PointerInput& pointer() { return pointer_; }

private:
    PlayerSession& s_;
    PointerInput pointer_;
    DiscPageLayout layout_;
};

TEST(TitleBrowserE2E, TrackSelectionOpensTheBrowserWhoseTitlesArePickedByKeysWheelAndPointer)
{
    const std::vector<DiscTitleInfo> titles = rankedTitles();
    ASSERT_EQ(titles.size(), 9u);
    int bonus = -1;
    for (size_t i = 0; i < titles.size(); ++i)
        if (titles[i].label == "Bonus") bonus = static_cast<int>(i);
    ASSERT_GE(bonus, 0);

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
    // The previews arrive one by one; every cell of the page shows one.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (int i = 0; i < static_cast<int>(browser.layout().cells.size()); ++i)
                if (!browser.showsPreview(i)) return false;
            return true;
        },
        15s));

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
        // The wheel turned away from the user goes back a page.
        browser.pointer().moveTo(session.window(), browser.layout().margin / 2, 4);
        browser.pointer().wheel(1);
        browser.refreshLayout(9, 0);
        EXPECT_TRUE(browser.waitHighlighted(0)) << "the first page again";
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
// width.
TEST(TitleBrowserE2E, ThePageInColorPlusDepthAndSideBySideFull)
{
    struct Case {
        const char* what;
        int modePosition;  // in the "3D Mode" menu
        bool depthHalf;
    };
    for (const Case& c : {Case{"Color + Depth", 4, true}, Case{"SBS Full", 2, false}}) {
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
        const int pageWidth = c.depthHalf ? w : w / 2;
        const DiscPageLayout layout = layoutDiscPage(pageWidth, h, 9, 0);
        ASSERT_GE(layout.cells.size(), 2u);
        // A point of the page as the screen shows it in the half from `offset`.
        auto shown = [&](int offset, int x, int y) {
            const int sx = offset + (c.depthHalf ? x / 2 : x);
            return session.display().pixel(session.window(), sx, y);
        };
        const DiscPageRect& first = layout.cells[0];
        const DiscPageRect& second = layout.cells[1];
        const int midY = first.y + first.height / 2;
        if (c.depthHalf) {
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
        } else {
            for (int offset : {0, w / 2}) {
                SCOPED_TRACE(offset);
                EXPECT_TRUE(waitUntil(
                    [&] { return closeTo(shown(offset, first.x - 1, midY), kAccent, 60); }, 15s))
                    << log();
                EXPECT_FALSE(closeTo(shown(offset, second.x - 1, midY), kAccent, 60));
                EXPECT_TRUE(closeTo(shown(offset, second.x + second.width - 12, second.y + second.height - 6),
                                    Colour{28, 28, 28}, 16));
            }
        }
    }
}

}  // namespace
