// The disc controls and the title browser in the real program, beyond its
// page: the Disc control's folder dialog plays a disc folder's main feature
// and turns a plain folder away; the DVD's folder and image show their
// titles in the browser, Track Selection pressed again returns to the film
// where it was, and a title picked with the keys plays; and the program
// quits at once while a preview probe hangs on a drive that never answers.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "disc/dvd_disc.h"
#include "layout/controls.h"

#include "stuck_disc.h"
#include "test_pictures.h"
#include "title_browser.h"

#include <X11/keysym.h>


#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the disc tests need the generated Blu-ray discs"
#endif

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path bluray = fs::path(STELVANO_BLURAY_FIXTURE_DIR) / "disc";

std::string logOf(PlayerSession& s)
{
    return s.run().output() + s.run().log();
}

bool shownText(PlayerSession& s, const std::string& text)
{
    return s.run().output().find("Shown text: " + text) != std::string::npos;
}

TEST(DiscBrowserE2E, TheDiscControlPlaysAFoldersMainFeatureAndTurnsAPlainFolderAway)
{
    const fs::path home = makeTempFolder("disc-control");
    const fs::path plain = home / "holiday";
    fs::create_directories(plain);
    ASSERT_TRUE(writeHalvesPng(home / "one.png", 640, 360, {40, 90, 160}, {40, 90, 160}));
    struct Case {
        const char* what;
        fs::path folder;
        std::string played;  // the first frame's record names it; empty: nothing plays
        std::string message;
    };
    const std::vector<Case> cases = {
        // The Blu-ray's main feature is 320 pixels wide, its bonus title 240.
        {"Blu-ray folder", bluray, "width=320", ""},
        {"DVD folder", dvd_disc::folder(), "width=", ""},
        {"a folder without a disc", plain, "", "No Blu-ray or DVD Disc Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path caseHome = makeTempFolder(std::string("disc-control-") + c.folder.filename().string());
        PlayerSession session(caseHome, home / "one.png",
                              {"STELVANO_PLAYBACK_RECORDS=1", "STELVANO_TEST_FOLDER_DIALOG=" + c.folder.string()},
                              interfaceProgram);
        ASSERT_TRUE(session.start("one.png"));
        TitleBrowser browser(session);
        browser.clickControl(IdDisc);
        ASSERT_TRUE(waitUntil(
            [&] { return session.run().output().find("Folder dialog answered") != std::string::npos; }, 10s))
            << logOf(session);
        if (c.played.empty()) {
            EXPECT_TRUE(waitUntil([&] { return shownText(session, c.message); }, 10s)) << logOf(session);
            std::this_thread::sleep_for(500ms);
            EXPECT_EQ(session.run().log().find("playback_first_frame"), std::string::npos);
        } else {
            EXPECT_TRUE(waitUntil(
                [&] { return recordsWith(session.run().log(), "playback_first_frame", c.played) == 1; }, 30s))
                << logOf(session);
            // The main feature plays by itself: no page is shown for it.
            EXPECT_EQ(session.run().log().find("title_browser_first_page"), std::string::npos);
            EXPECT_FALSE(shownText(session, "Problem Reading Disc"));
        }
    }
}

TEST(DiscBrowserE2E, ADvdFolderAndImageShowTheirTitlesReturnToTheFilmAndPlayAPick)
{
    struct Case {
        const char* what;
        fs::path disc;
        std::string windowTitle;
    };
    const std::vector<Case> cases = {
        {"DVD folder", dvd_disc::folder(), "DVD"},
        {"DVD image", dvd_disc::iso(), "dvd.iso"},
    };
    const std::vector<DiscTitleInfo> titles = rankedTitles(dvd_disc::folder());
    ASSERT_EQ(titles.size(), dvd_disc::titles().size());
    const std::map<int, Colour> colours = dvdTitleColours();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path home = makeTempFolder("dvd-browser-" + c.windowTitle);
        PlayerSession session(home, c.disc, {"STELVANO_PLAYBACK_RECORDS=1"}, interfaceProgram);
        ASSERT_TRUE(session.start(c.windowTitle));
        ASSERT_TRUE(session.run().waitForLog("playback_first_frame", 30s)) << logOf(session);
        std::this_thread::sleep_for(1500ms);

        TitleBrowser browser(session);
        const int n = static_cast<int>(titles.size());
        browser.refreshLayout(n, 0);
        ASSERT_GE(browser.layout().cells.size(), 2u);
        browser.pressTrackSelection();
        ASSERT_TRUE(browser.waitHighlighted(0, 15s)) << logOf(session);
        // Each cell of each page shows its own title's preview.
        EXPECT_TRUE(browser.waitOwnColours(titles, colours)) << logOf(session);
        EXPECT_TRUE(session.run().waitForLog("title_browser_all_previews titles=" + std::to_string(n), 15s))
            << logOf(session);
        const int perPage = browser.layout().perPage;
        if (perPage < n) {
            browser.pointer().moveTo(session.window(), browser.layout().margin / 2, 4);
            session.input().focus(session.window());
            session.input().tapKey(XK_Next);
            browser.refreshLayout(n, perPage);
            EXPECT_TRUE(browser.waitHighlighted(0)) << "the first title of the second page";
            EXPECT_TRUE(browser.waitOwnColours(titles, colours)) << logOf(session);
            session.input().tapKey(XK_Prior);
            browser.refreshLayout(n, 0);
            EXPECT_TRUE(browser.waitHighlighted(0)) << "the first page again";
        }

        // The same control again: back to the film where it was.
        browser.pressTrackSelection();
        std::optional<double> resumed;
        EXPECT_TRUE(waitUntil([&] { return (resumed = lastSeekShown(session.run().log())).has_value(); }, 15s))
            << logOf(session);
        if (resumed) {
            EXPECT_GT(*resumed, 0.8);
            EXPECT_LT(*resumed, 9.5);
        }
        EXPECT_TRUE(waitUntil([&] { return !browser.highlighted(0); }, 10s)) << "the page is gone";

        // Again, and the second title picked with Tab and Return plays.
        browser.pressTrackSelection();
        ASSERT_TRUE(browser.waitHighlighted(0, 15s)) << logOf(session);
        browser.pointer().moveTo(session.window(), browser.layout().margin / 2, 4);
        session.input().focus(session.window());
        session.input().tapKey(XK_Tab);
        EXPECT_TRUE(browser.waitHighlighted(1));
        const int before = recordsWith(session.run().log(), "playback_first_frame", "");
        session.input().tapKey(XK_Return);
        EXPECT_TRUE(session.run().waitForLog("title_browser_choice title=" + std::to_string(titles[1].index), 10s))
            << logOf(session);
        EXPECT_TRUE(waitUntil(
            [&] { return recordsWith(session.run().log(), "playback_first_frame", "") > before; }, 20s))
            << logOf(session);
        EXPECT_FALSE(shownText(session, "Problem Reading Disc"));
    }
}

TEST(DiscBrowserE2E, QuitAndCloseEndTheProgramWhileAPreviewProbeHangs)
{
    struct Case {
        const char* what;
        bool closeControl;  // the Close control, else the window manager's close
    };
    // The stuck disc is a copy of the generated Blu-ray: its main feature
    // comes first.
    const std::map<int, Colour> colours = blurayTitleColours(bluray);
    const auto main = colours.find(rankedTitles(bluray).front().index);
    ASSERT_NE(main, colours.end());
    for (const Case& c : {Case{"the window's close", false}, Case{"the Close control", true}}) {
        SCOPED_TRACE(c.what);
        const fs::path home = makeTempFolder(std::string("stuck-browser-") + (c.closeControl ? "control" : "window"));
        const fs::path disc = stuckBlurayCopy(bluray, home);
        ASSERT_FALSE(disc.empty());
        PlayerSession session(home, disc, {"STELVANO_PLAYBACK_RECORDS=1"}, interfaceProgram);
        ASSERT_TRUE(session.start("disc"));
        ASSERT_TRUE(session.run().waitForLog("playback_first_frame", 30s)) << logOf(session);
        std::this_thread::sleep_for(1500ms);
        TitleBrowser browser(session);
        browser.refreshLayout(9, 0);
        browser.pressTrackSelection();
        ASSERT_TRUE(browser.waitHighlighted(0, 15s)) << logOf(session);
        // The main feature's preview arrives; the next title's never does.
        EXPECT_TRUE(waitUntil([&] { return browser.showsColour(0, main->second); }, 15s)) << logOf(session);
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(browser.previewAreaEmpty(1));
        EXPECT_EQ(session.run().log().find("title_browser_all_previews"), std::string::npos);

        // The click comes at the end of the control's press.
        if (c.closeControl) {
            browser.clickControl(IdClose);
        } else {
            session.display().requestClose(session.window());
        }
        const auto asked = Clock::now();
        const auto code = session.run().waitForExit(20s);
        ASSERT_TRUE(code.has_value()) << "the program did not end\n" << logOf(session);
        EXPECT_LT(Clock::now() - asked, 2s) << logOf(session);
        EXPECT_EQ(*code, 0) << logOf(session);
        EXPECT_EQ(countRecords(session.run().log(), "app_closed"), 1) << logOf(session);
        EXPECT_EQ(countRecords(session.run().log(), "disc_scans_let_go count=1"), 1) << logOf(session);
    }
}

}  // namespace
