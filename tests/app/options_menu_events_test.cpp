// The open options menu driven with hand-made SDL events: a click chooses
// the item under the pointer (the deferred options only record it), an index
// that names none of an entry's items is ignored with a log record, and the
// wheel and the paging keys scroll the menu within its range.
#include "app/app_callbacks.h"
#include "app/app_state.h"
#include "app/window_state.h"
#include "common/session_log.h"
#include "layout/option_entries.h"
#include "layout/options_menu_layout.h"
#include "render/renderer.h"
#include "ui/options_menu.h"

#include <gtest/gtest.h>

#include "synthetic_events.h"

#include <SDL3/SDL_log.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

void captureSdlLog(void* userdata, int, SDL_LogPriority, const char* message)
{
    static_cast<std::vector<std::string>*>(userdata)->push_back(message);
}

// The program's menu open in a window 1280 pixels wide, every text of its atlas
// 10 pixels per character and 20 high (no font needed), each callback
// replaced by one that writes down what it was given.
class OptionsMenuEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("stelvano-menu-events-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        settingsPath = (dir / "Settings.json").string();
        SessionLog::resetForTesting();
        SessionLog::open(dir);
        SDL_SetLogOutputFunction(captureSdlLog, &sdlLog);
        windowPixelRatio = 1;
        renderer.displayScale = 1;
        renderer.outputMode = 0;
        renderer.fullscreen = false;
        resetMenuTextAtlas();
        for (const MenuAtlasText& t : menuAtlasTexts(optionEntries)) {
            menuAtlasRect(t.text) = {0, 0, 10.0f * static_cast<float>(t.text.size()), 20};
        }
        openIn(720);
        for (auto& [title, callback] : menuCallback) {
            callback = [this, title = title](int index) { calls.emplace_back(title, index); };
        }
        renderer.optionsOpen = true;
    }
    void TearDown() override
    {
        SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
        renderer.optionsOpen = false;
        optionEntries = savedEntries;
        optionSelection = savedSelection;
        optionHover = savedHover;
        menuCallback = savedCallbacks;
        deferredOptionStart.clear();
        menuScrollRequest = menuScroll = menuMaxScroll = 0;
        resetMenuTextAtlas();
        renderer.windowPixelSize = savedWindow;
        renderer.mousePosition = savedPointer;
        leftButtonHeld = pressConsumed = false;
        lastLeftReleaseTime = 0;
        settingsPath = savedSettingsPath;
        SessionLog::resetForTesting();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The menu laid out again for a window `height` pixels high, unscrolled.
    void openIn(float height)
    {
        renderer.windowPixelSize = {1280, height};
        menuScrollRequest = menuScroll = 0;
        layoutOptionsMenu(renderer);
    }
    OptionEntry& entry(const std::string& title)
    {
        for (OptionEntry& e : optionEntries) {
            if (e.title == title) return e;
        }
        ADD_FAILURE() << title;
        return optionEntries[0];
    }
    // Points at an item's centre (pointer rows count from the top), lets the
    // menu find what is under it, and clicks.
    void clickItem(const std::string& title, size_t item)
    {
        const auto& r = entry(title).itemRects.at(item);
        const float x = r[0], y = renderer.windowPixelSize.y - (r[1] + menuScroll);
        renderer.mousePosition = {x, y};
        updateMenuHover();
        leftButton(true, x, y);
        leftButton(false, x, y);
    }
    bool logged(const std::string& text) const
    {
        for (const std::string& line : sdlLog) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    const std::vector<OptionEntry> savedEntries = optionEntries;
    const std::unordered_map<std::string, int> savedSelection = optionSelection;
    const std::unordered_map<std::string, int> savedHover = optionHover;
    const std::unordered_map<std::string, std::function<void(int)>> savedCallbacks = menuCallback;
    const Vec2f savedWindow = renderer.windowPixelSize;
    const Vec2f savedPointer = renderer.mousePosition;
    const std::string savedSettingsPath = settingsPath;
    std::vector<std::pair<std::string, int>> calls;
    std::vector<std::string> sdlLog;
    fs::path dir;
};

bool isDeferred(const std::string& title)
{
    return title == "Depth Conversion" || title == "Upscale Resolution" || title == "Sort Order";
}

// Every item the layout placed can be clicked, and the click hands its own
// index, always one of the entry's items, to the entry's callback.
TEST_F(OptionsMenuEvents, EveryPlacedItemChoosesItsOwnIndex)
{
    openIn(2000);  // the whole menu in view
    ASSERT_EQ(menuMaxScroll, 0);
    int clicked = 0;
    for (const OptionEntry& e : savedEntries) {
        const OptionEntry& placed = entry(e.title);
        if (placed.readOnly) continue;
        ASSERT_TRUE(placed.laidOut) << e.title;
        for (size_t i = 0; i < placed.itemRects.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << e.title << " item " << i);
            calls.clear();
            deferredOptionStart.clear();
            clickItem(e.title, i);
            ASSERT_EQ(optionHover.at(e.title), static_cast<int>(i));
            EXPECT_TRUE(placed.items.empty() ? i == 0 : i < placed.items.size());
            EXPECT_EQ(optionSelection.at(e.title), static_cast<int>(i));
            if (isDeferred(e.title)) {
                EXPECT_TRUE(calls.empty()) << "applied when the menu closes";
                EXPECT_TRUE(deferredOptionStart.contains(e.title));
            } else if (menuCallback.contains(e.title)) {
                EXPECT_EQ(calls, (std::vector<std::pair<std::string, int>>{{e.title, static_cast<int>(i)}}));
            }
            ++clicked;
        }
    }
    // 11 + 7 + 3 + 3 + 4 + 4 + 4 + 2 + 3 + 6 items, GPU Support's two and
    // the version line.
    EXPECT_EQ(clicked, 50);
    EXPECT_TRUE(renderer.optionsOpen) << "a click keeps the menu open";
}

TEST_F(OptionsMenuEvents, ADeferredOptionKeepsTheIndexItHadWhenTheMenuOpened)
{
    clickItem("Sort Order", 1);
    clickItem("Sort Order", 3);
    EXPECT_EQ(optionSelection.at("Sort Order"), 3);
    EXPECT_EQ(deferredOptionStart.at("Sort Order"), 0);
    EXPECT_TRUE(calls.empty());
}

// A click reaches an item by its place in the layout; when the entry no
// longer holds that item (its list shrank since it was laid out), the index
// is logged and nothing is chosen, though the callback's own table would
// still take it.
TEST_F(OptionsMenuEvents, AnItemIndexThatNamesNoItemIsIgnored)
{
    const int before = optionSelection.at("Background Color");
    entry("Background Color").items.resize(2);
    clickItem("Background Color", 3);
    EXPECT_EQ(optionHover.at("Background Color"), 3);
    EXPECT_EQ(optionSelection.at("Background Color"), before);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(logged("Ignored option index 3 for \"Background Color\""));

    // The same for a deferred option: nothing is recorded for it.
    entry("Upscale Resolution").items.resize(1);
    clickItem("Upscale Resolution", 2);
    EXPECT_EQ(optionSelection.at("Upscale Resolution"), 0);
    EXPECT_FALSE(deferredOptionStart.contains("Upscale Resolution"));
    EXPECT_TRUE(logged("Ignored option index 2 for \"Upscale Resolution\""));

    // An item still in the list is chosen as before.
    clickItem("Background Color", 1);
    EXPECT_EQ(optionSelection.at("Background Color"), 1);
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, int>>{{"Background Color", 1}}));
}

TEST_F(OptionsMenuEvents, TheWheelAndThePagingKeysScrollWithinTheRange)
{
    openIn(600);
    const float page = 0.75f * 600;
    ASSERT_GT(menuMaxScroll, page + 64) << "the menu is taller than the window";
    const float range = menuMaxScroll;
    press(SDLK_PAGEDOWN);
    EXPECT_FLOAT_EQ(menuScroll, page);
    wheel(1);  // up: back toward the top, 64 pixels a notch
    EXPECT_FLOAT_EQ(menuScroll, page - 64);
    wheel(1, SDL_MOUSEWHEEL_FLIPPED);
    EXPECT_FLOAT_EQ(menuScroll, page);
    press(SDLK_END);
    EXPECT_FLOAT_EQ(menuScroll, range);
    wheel(-3);
    EXPECT_FLOAT_EQ(menuScroll, range) << "never past the end";
    press(SDLK_PAGEUP);
    EXPECT_FLOAT_EQ(menuScroll, range - page);
    press(SDLK_HOME);
    EXPECT_FLOAT_EQ(menuScroll, 0);
    wheel(2);
    EXPECT_FLOAT_EQ(menuScroll, 0) << "never above the top";
    EXPECT_EQ(menuScrollRequest, menuScroll);

    // Scrolled, the items are hit where they are drawn.
    press(SDLK_END);
    clickItem("Save Format", 2);
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, int>>{{"Save Format", 2}}));
}

}  // namespace
