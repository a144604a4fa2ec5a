// The title browser in the real program: the card under the pointer is the
// one highlighted (the card selected before is not), it stays highlighted
// once the pointer leaves the cards, Tab moves on from it and Return
// chooses the card highlighted then; and on a Blu-ray whose main feature's
// clip is missing that title is described as Unplayable and a click on it
// chooses nothing.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "title_browser.h"

#include "disc/disc_title_text.h"

#include <X11/keysym.h>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path bluray = blurayDisc("disc");

TEST(TitleBrowserHover, TheHighlightFollowsTheSelection)
{
    const std::vector<DiscTitleInfo> titles = rankedTitles(bluray);
    ASSERT_GE(titles.size(), 4u);
    TempHome home("title-browser-hover");
    PlayerSession session(home.path, bluray, {"STELVANO_PLAYBACK_RECORDS=1"}, interfaceProgram);
    ASSERT_TRUE(session.start("disc"));
    auto log = [&] { return session.run().output() + session.run().log(); };
    ASSERT_TRUE(session.run().waitForLog("playback_first_frame", 30s)) << log();
    std::this_thread::sleep_for(1500ms);

    TitleBrowser browser(session);
    browser.refreshLayout(static_cast<int>(titles.size()), 0);
    ASSERT_GE(browser.layout().cells.size(), 4u);
    browser.pressTrackSelection();
    ASSERT_TRUE(browser.waitHighlighted(0, 15s)) << log();

    browser.moveToCell(2);
    EXPECT_TRUE(browser.waitHighlighted(2)) << log();
    EXPECT_TRUE(waitUntil([&] { return !browser.highlighted(0); }, 5s)) << "the card selected before stays lit";
    // Off the cards the hovered one stays selected, and lit.
    browser.pointer().moveTo(session.window(), browser.layout().margin / 2, 4);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(browser.waitHighlighted(2)) << log();
    EXPECT_FALSE(browser.highlighted(0));
    session.input().focus(session.window());
    session.input().tapKey(XK_Tab);
    EXPECT_TRUE(browser.waitHighlighted(3)) << log();
    EXPECT_FALSE(browser.highlighted(2));
    session.input().tapKey(XK_Return);
    const std::string chosen = "title=" + std::to_string(titles[3].index);
    EXPECT_TRUE(waitUntil([&] { return recordsWith(session.run().log(), "title_browser_choice", chosen) == 1; },
                          10s))
        << chosen << "\n" << log();
}

TEST(TitleBrowserHover, AnUnplayableTitleIsMarkedAndCannotBeChosen)
{
    TempHome home("title-browser-unplayable");
    const fs::path disc = home.path / "Damaged";
    fs::copy(bluray, disc, fs::copy_options::recursive);
    fs::remove(disc / "BDMV" / "STREAM" / "00003.m2ts");  // the main feature's first clip
    std::vector<DiscTitleInfo> titles = rankedTitles(disc);
    ASSERT_GE(titles.size(), 2u);
    PlayerSession session(home.path, disc, {"STELVANO_PLAYBACK_RECORDS=1"}, interfaceProgram);
    ASSERT_TRUE(session.start("Damaged"));
    auto log = [&] { return session.run().output() + session.run().log(); };
    ASSERT_TRUE(session.run().waitForLog("playback_first_frame", 30s)) << log();
    std::this_thread::sleep_for(1500ms);

    TitleBrowser browser(session);
    browser.refreshLayout(static_cast<int>(titles.size()), 0);
    browser.pressTrackSelection();
    ASSERT_TRUE(browser.waitHighlighted(0, 15s)) << log();
    // The longest title, first on the page, is the main feature that
    // cannot be played.
    DiscTitleInfo main = titles.front();
    main.unplayable = true;
    browser.moveToCell(0);
    const std::string described = "Shown text: " + discTitleSummary(main);
    EXPECT_NE(described.find("Unplayable"), std::string::npos);
    EXPECT_TRUE(waitUntil([&] { return session.run().output().find(described) != std::string::npos; }, 10s))
        << described << "\n" << log();
    std::this_thread::sleep_for(200ms);
    browser.pointer().click();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(countRecords(session.run().log(), "title_browser_choice"), 0) << log();
    EXPECT_EQ(session.run().output().find("Shown text: Problem Reading Disc"), std::string::npos) << log();
}

}  // namespace
