// The options-menu callbacks: each entry's action sets its value for every
// item, an index outside the entry's items never reaches a table, the restore
// phase of start-up only records values (except "3D Mode"), and after start-up
// the actions reset, rescan and open what their entries say.
#include "ui/menu_callbacks.h"

#include "app/app_state.h"
#include "app/media_list.h"
#include "app/video_depth.h"
#include "common/session_log.h"
#include "layout/option_entries.h"
#include "render/renderer.h"
#include "ui/ui_services.h"

#include <gtest/gtest.h>

#include "file_helpers.h"
#include "message_box_recorder.h"

#include <SDL3/SDL_log.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Everything a callback sets, as one comparable value.
auto callbackEffects()
{
    return std::make_tuple(selectedDisplayMode, modeBefore2DView, lastThreeDMode, stereoEnabled, exportFormatId,
                           exportSuffixName, exportSaveFormat, depthQuality, upscaleResolutionText,
                           renderer.backgroundMode, mediaSortMode, slideshowDelay, swapEyesMode, renderer.swapEyes,
                           forcedStereoFormat, chosenAiEngine, optionSelection["AI Engine"]);
}

void captureSdlLog(void* userdata, int, SDL_LogPriority, const char* message)
{
    static_cast<std::vector<std::string>*>(userdata)->push_back(message);
}

// Puts every global the callbacks touch back after each test, points the
// data folder and the settings file at a folder of the test's own, captures
// SDL's log and replaces xdg-open (what SDL_OpenURL runs) by a script that
// writes down the URL it was given.
class MenuCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        home = fs::temp_directory_path() / ("stelvano-menu-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(home);
        fs::create_directories(home / "bin");
        urlLog = home / "opened.txt";
        const fs::path opener = home / "bin" / "xdg-open";
        writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + urlLog.string() + "'\n");
        fs::permissions(opener, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        setenv("PATH", (home / "bin").c_str(), 1);

        dataFolder = home / ".Stelvano";
        settingsPath = (dataFolder / "Settings.json").string();
        SDL_SetLogOutputFunction(captureSdlLog, &sdlLog);
    }
    void TearDown() override
    {
        SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
        setenv("PATH", oldPath.c_str(), 1);
        scanMediaFolder({});
        std::apply(
            [](auto... values) {
                std::tie(selectedDisplayMode, modeBefore2DView, lastThreeDMode, stereoEnabled, exportFormatId,
                         exportSuffixName, exportSaveFormat, depthQuality, upscaleResolutionText,
                         renderer.backgroundMode, mediaSortMode, slideshowDelay, swapEyesMode, renderer.swapEyes,
                         forcedStereoFormat, chosenAiEngine, optionSelection["AI Engine"]) =
                    std::make_tuple(values...);
            },
            effects);
        renderer.stereoEnabled = stereoEnabled;
        optionSelection = savedSelection;
        dataFolder = savedDataFolder;
        settingsPath = savedSettingsPath;
        applyingStoredSettings = savedRestorePhase;
        aiEngineExplicitlyChanged = false;
        coverConversionRequested = false;
        conversionRequested = false;
        videoDepthRestartPending = false;
        depthConversionBusy = false;
        preconvertPending = false;
        loadedDepthModelName.clear();
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    bool sdlLogHas(const std::string& text) const
    {
        for (const std::string& line : sdlLog) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    // The URLs the stand-in xdg-open was given, waiting up to two seconds
    // for the count expected (it runs in the background).
    std::vector<std::string> openedUrls(size_t expected) const
    {
        std::vector<std::string> urls;
        for (int attempt = 0; attempt < 200; ++attempt) {
            urls.clear();
            const std::string text = readFile(urlLog);
            size_t start = 0;
            for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
                urls.push_back(text.substr(start, end - start));
            }
            if (urls.size() >= expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return urls;
    }

    // Lists three pictures of a folder of the test's own, "b.jpg" current.
    void listThreePictures()
    {
        const fs::path media = home / "media";
        fs::create_directories(media);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) writeFile(media / name, "x");
        scanMediaFolder({(media / "b.jpg").string()});
        ASSERT_EQ(mediaList.size(), 3u);
    }
    std::vector<std::string> listedNames() const
    {
        std::vector<std::string> names;
        for (const MediaItem& item : mediaList) names.push_back(fs::path(item.path).filename().string());
        return names;
    }

    const decltype(callbackEffects()) effects = callbackEffects();
    const std::unordered_map<std::string, int> savedSelection = optionSelection;
    const fs::path savedDataFolder = dataFolder;
    const std::string savedSettingsPath = settingsPath;
    const bool savedRestorePhase = applyingStoredSettings;
    fs::path home, urlLog;
    std::string oldPath;
    std::vector<std::string> sdlLog;
};

void call(const std::string& title, int index)
{
    const auto it = menuCallback.find(title);
    ASSERT_NE(it, menuCallback.end()) << title;
    ASSERT_TRUE(it->second) << title;
    it->second(index);
}

TEST(MenuCallbacks, EveryEntryWithAnActionHasOne)
{
    const auto callbacks = makeMenuCallbacks();
    std::set<std::string> titles;
    for (const auto& [title, callback] : callbacks) {
        EXPECT_TRUE(callback) << title;
        EXPECT_NE(findOptionEntry(optionEntries, title), nullptr) << title << " is no entry";
        titles.insert(title);
    }
    const std::set<std::string> expected = {
        "3D Mode",    "Export Format",   "Depth Conversion", "Upscale Resolution", "Background Color",
        "Sort Order", "Slideshow Delay", "Swap Eyes",        "Save Format",        "Force 3D Format",
        "AI Engine",  "GPU Support",     versionLineTitle};
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(callbacks.count("Installed Runtime Packs"), 0u);
    EXPECT_EQ(callbacks.count(makerLineTitle), 0u);

    // The program's map is this one.
    std::set<std::string> installed;
    for (const auto& [title, callback] : menuCallback) {
        if (callback) installed.insert(title);
    }
    EXPECT_EQ(installed, expected);
}

TEST_F(MenuCallbacksTest, EveryItemSetsItsValue)
{
    ASSERT_TRUE(applyingStoredSettings);
    struct Case {
        const char* title;
        int index;
        std::function<void()> expect;
    };
    const auto exportIs = [](int id, std::string suffix) {
        return [=] { EXPECT_EQ(std::tie(exportFormatId, exportSuffixName), std::tie(id, suffix)); };
    };
    const Case cases[] = {
        {"3D Mode", 0, [] { EXPECT_EQ(selectedDisplayMode, 4); }},
        {"3D Mode", 2, [] { EXPECT_EQ(selectedDisplayMode, 7); }},
        {"3D Mode", 4, [] { EXPECT_EQ(selectedDisplayMode, 6); }},
        {"3D Mode", 9, [] { EXPECT_EQ(selectedDisplayMode, 15); }},
        {"3D Mode", 10, [] { EXPECT_EQ(selectedDisplayMode, 1); }},
        {"Export Format", 0, exportIs(1, "anaglyph")},
        {"Export Format", 1, exportIs(2, "rgbd")},
        {"Export Format", 2, exportIs(3, "sbs")},
        {"Export Format", 3, exportIs(5, "sbs_half_width")},
        {"Export Format", 4, exportIs(6, "free_view")},
        {"Export Format", 5, exportIs(7, "free_view_lrl")},
        {"Export Format", 6, exportIs(8, "qs")},
        {"Save Format", 1, [] { EXPECT_EQ(exportSaveFormat, 1); }},
        {"Save Format", 2, [] { EXPECT_EQ(exportSaveFormat, 2); }},
        {"Depth Conversion", 1, [] { EXPECT_EQ(depthQuality, 1); }},
        {"Depth Conversion", 2, [] { EXPECT_EQ(depthQuality, 2); }},
        {"Upscale Resolution", 0, [] { EXPECT_EQ(upscaleResolutionText, "1920"); }},
        {"Upscale Resolution", 1, [] { EXPECT_EQ(upscaleResolutionText, "2560"); }},
        {"Upscale Resolution", 2, [] { EXPECT_EQ(upscaleResolutionText, "3840"); }},
        {"Background Color", 3, [] { EXPECT_EQ(renderer.backgroundMode, 3); }},
        {"Sort Order", 0, [] { EXPECT_EQ(mediaSortMode, 0); }},
        {"Sort Order", 1, [] { EXPECT_EQ(mediaSortMode, 1); }},
        {"Sort Order", 2, [] { EXPECT_EQ(mediaSortMode, 3); }},  // "Newest"
        {"Sort Order", 3, [] { EXPECT_EQ(mediaSortMode, 2); }},  // "Oldest"
        {"Slideshow Delay", 0, [] { EXPECT_EQ(slideshowDelay, 8.0); }},
        {"Slideshow Delay", 2, [] { EXPECT_EQ(slideshowDelay, 12.0); }},
        {"Slideshow Delay", 3, [] { EXPECT_EQ(slideshowDelay, 14.0); }},
        {"Swap Eyes", 1, [] { EXPECT_EQ(std::tie(swapEyesMode, renderer.swapEyes), std::make_tuple(1, 1)); }},
        {"Swap Eyes", 0, [] { EXPECT_EQ(std::tie(swapEyesMode, renderer.swapEyes), std::make_tuple(0, 0)); }},
        {"Force 3D Format", 0, [] { EXPECT_EQ(forcedStereoFormat, 3); }},
        {"Force 3D Format", 1, [] { EXPECT_EQ(forcedStereoFormat, 5); }},
        {"Force 3D Format", 2, [] { EXPECT_EQ(forcedStereoFormat, 9); }},
        {"Force 3D Format", 3, [] { EXPECT_EQ(forcedStereoFormat, 10); }},
        {"Force 3D Format", 4, [] { EXPECT_EQ(forcedStereoFormat, 0); }},
        {"Force 3D Format", 5, [] { EXPECT_EQ(forcedStereoFormat, 1); }},
        {"AI Engine", 2,
         [] { EXPECT_EQ(std::tie(optionSelection["AI Engine"], chosenAiEngine), std::make_tuple(2, 2)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.title << " " << c.index);
        call(c.title, c.index);
        c.expect();
    }
}

// "3D Mode" makes its mode current in every phase and remembers any mode but
// Disabled; Disabled turns 3D off and cancels a running photo conversion.
TEST_F(MenuCallbacksTest, ThreeDModeAppliesItsModeInEveryPhase)
{
    for (const bool restorePhase : {true, false}) {
        SCOPED_TRACE(restorePhase ? "restore phase" : "after start-up");
        applyingStoredSettings = restorePhase;
        lastThreeDMode = 4;
        call("3D Mode", 2);
        EXPECT_EQ(selectedDisplayMode, 7);
        EXPECT_EQ(modeBefore2DView, 7);
        EXPECT_EQ(lastThreeDMode, 7);

        set3DEnabled(true);
        depthConversionBusy = true;
        call("3D Mode", 10);
        EXPECT_EQ(selectedDisplayMode, 1);
        EXPECT_EQ(lastThreeDMode, 7) << "Disabled is never remembered";
        EXPECT_FALSE(stereoEnabled);
        EXPECT_FALSE(renderer.stereoEnabled);
        EXPECT_FALSE(depthConversionBusy);
    }
}

// The settings reader checks every index, but a callback is also reached from
// the menu: an index outside the entry's items is ignored (or clamped where
// the entry says so) and never used to index a table. Under AddressSanitizer
// a read past any table would stop the test.
TEST_F(MenuCallbacksTest, AnIndexOutsideTheItemsNeverReachesATable)
{
    listThreePictures();
    const std::vector<std::string> namesBefore = listedNames();
    // "AI Engine" offers ROCm's pack and "GPU Support" shows the engine box
    // for every item but the data folder's; none of the boxes is answered.
    MessageBoxRecorder boxes;
    for (const bool restorePhase : {true, false}) {
        applyingStoredSettings = restorePhase;
        for (const auto& [title, callback] : makeMenuCallbacks()) {
            if (title == versionLineTitle) continue;  // takes no index
            const OptionEntry* entry = findOptionEntry(optionEntries, title);
            ASSERT_NE(entry, nullptr);
            const int count = static_cast<int>(entry->items.size());
            for (const int index : {-1, count, count + 1, INT_MAX, INT_MIN}) {
                SCOPED_TRACE(::testing::Message() << title << " " << index << (restorePhase ? " restoring" : ""));
                const auto before = callbackEffects();
                callback(index);
                auto expected = before;
                if (title == "Export Format") {
                    // Clamped to the first or the last format.
                    std::get<4>(expected) = index < 0 ? 1 : 8;
                    std::get<5>(expected) = index < 0 ? "anaglyph" : "qs";
                } else if (title == "AI Engine" && restorePhase) {
                    // Clamped to CPU or ROCm and recorded.
                    std::get<15>(expected) = std::get<16>(expected) = index < 0 ? 0 : 2;
                } else if (title == "AI Engine") {
                    // Clamped; CPU is taken, ROCm needs a pack and the menu keeps the last engine.
                    if (index < 0) std::get<15>(expected) = std::get<16>(expected) = 0;
                }
                EXPECT_EQ(callbackEffects(), expected);
                if (title == "GPU Support") {
                    EXPECT_EQ(optionSelection["GPU Support"], -1);
                }
            }
        }
    }
    EXPECT_EQ(listedNames(), namesBefore) << "no ignored index lists the folder again";
    EXPECT_TRUE(sdlLogHas("Ignored option index -1 for \"Sort Order\""));
    EXPECT_TRUE(sdlLogHas("Ignored option index 2147483647 for \"3D Mode\""));
    // Nothing was opened for an index that names no item.
    EXPECT_TRUE(openedUrls(0).empty());
    EXPECT_TRUE(boxes.urls.empty());
    // The three above ROCm: the built-in catalog has no pack to download.
    std::vector<std::string> expectedBoxes(3, "GPU Runtime Packs");
    expectedBoxes.resize(8, "AI Engine");                                  // all five for GPU Support
    std::vector<std::string> shown = boxes.titles();
    std::sort(shown.begin(), shown.end());
    std::sort(expectedBoxes.begin(), expectedBoxes.end());
    EXPECT_EQ(shown, expectedBoxes);
}

// During start-up the expensive options only record their values; after it
// they reset the depth work, list the folder again and open what they name.
TEST_F(MenuCallbacksTest, RestorePhaseOnlyRecordsTheExpensiveOptions)
{
    ASSERT_TRUE(applyingStoredSettings);
    listThreePictures();
    loadedDepthModelName = "DA2-SMALL-560.onnx";
    call("Depth Conversion", 2);
    call("Upscale Resolution", 1);
    call("Sort Order", 1);
    call("Force 3D Format", 0);
    call("GPU Support", 1);
    call(versionLineTitle, 0);
    EXPECT_EQ(depthQuality, 2);
    EXPECT_EQ(upscaleResolutionText, "2560");
    EXPECT_EQ(mediaSortMode, 1);
    EXPECT_EQ(forcedStereoFormat, 3);
    EXPECT_EQ(loadedDepthModelName, "DA2-SMALL-560.onnx");
    EXPECT_FALSE(coverConversionRequested);
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(optionSelection["GPU Support"], -1);
    EXPECT_EQ(optionSelection[versionLineTitle], -1);
    EXPECT_FALSE(fs::exists(dataFolder)) << "nothing is opened during start-up";
    EXPECT_TRUE(openedUrls(0).empty());
}

TEST_F(MenuCallbacksTest, DepthAndUpscaleChoicesResetTheDepthWorkAfterStartUp)
{
    applyingStoredSettings = false;
    loadedDepthModelName = "DA2-SMALL-560.onnx";
    call("Depth Conversion", 1);
    EXPECT_EQ(depthQuality, 1);
    EXPECT_TRUE(coverConversionRequested);
    EXPECT_EQ(loadedDepthModelName, "");
    EXPECT_FALSE(videoDepthRestartPending) << "no video depth runs";

    coverConversionRequested = false;
    call("Upscale Resolution", 2);
    EXPECT_EQ(upscaleResolutionText, "3840");
    EXPECT_TRUE(coverConversionRequested) << "without a video the photo conversions are reset";
}

// A new quality marks video depth for a restart when a flat video (or a live
// source) is shown in 3D and the chosen model is not the one in use, whether
// or not its processor runs yet; a choice back to the model in use takes an
// earlier mark back; with nothing playing the mark stays as it was.
TEST_F(MenuCallbacksTest, DepthConversionMarksAVideoDepthRestartByWhatIsShown)
{
    applyingStoredSettings = false;
    listThreePictures();
    const bool keptVideoOpen = videoOpen, keptLive = liveSourceActive;
    const int keptRunning = runningVideoDepthQuality;
    struct Case {
        const char* what;
        bool videoOpen, live, stereo;
        int itemFormat;
        int running;  // quality video depth runs with, -1 none
        bool markBefore;
        int chosen;
        bool markAfter;
    };
    const Case cases[] = {
        {"flat video in 3D, its depth not started yet", true, false, true, 0, -1, false, 1, true},
        {"flat video in 3D, another model", true, false, true, 0, 0, false, 2, true},
        {"flat video in 3D, back to the model in use", true, false, true, 0, 2, true, 2, false},
        {"side-by-side video in 3D", true, false, true, 3, -1, true, 1, false},
        {"flat video in 2D keeps the mark", true, false, false, 0, 0, true, 2, true},
        {"live source in 3D", false, true, true, 0, 0, false, 1, true},
        {"live source in 2D", false, true, false, 0, 0, true, 1, false},
        {"pictures keep the mark", false, false, true, 0, 0, true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        videoOpen = c.videoOpen;
        liveSourceActive = c.live;
        stereoEnabled = c.stereo;
        mediaList[currentIndex].stereoFormat = c.itemFormat;
        runningVideoDepthQuality = c.running;
        videoDepthRestartPending = c.markBefore;
        call("Depth Conversion", c.chosen);
        EXPECT_EQ(videoDepthRestartPending, c.markAfter);
        EXPECT_EQ(depthQuality, c.chosen);
    }
    videoOpen = keptVideoOpen;
    liveSourceActive = keptLive;
    runningVideoDepthQuality = keptRunning;
}

TEST_F(MenuCallbacksTest, SortOrderListsTheFolderAgainAfterStartUp)
{
    applyingStoredSettings = false;
    call("Sort Order", 1);  // an empty list: nothing to list
    EXPECT_EQ(mediaSortMode, 1);
    EXPECT_TRUE(mediaList.empty());
    EXPECT_FALSE(coverConversionRequested);

    listThreePictures();  // sorted Z-A already
    call("Sort Order", 0);
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(fs::path(mediaList[currentIndex].path).filename(), "b.jpg") << "the same item stays current";
    EXPECT_TRUE(coverConversionRequested);
    call("Sort Order", 1);
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"c.jpg", "b.jpg", "a.jpg"}));
    EXPECT_EQ(fs::path(mediaList[currentIndex].path).filename(), "b.jpg");
}

TEST_F(MenuCallbacksTest, ForcingTwoDTurnsThreeDOff)
{
    applyingStoredSettings = false;
    set3DEnabled(true);
    call("Force 3D Format", 0);
    EXPECT_EQ(forcedStereoFormat, 3);
    EXPECT_TRUE(stereoEnabled);
    call("Force 3D Format", 4);
    EXPECT_EQ(forcedStereoFormat, 0);
    EXPECT_FALSE(stereoEnabled);
}

TEST_F(MenuCallbacksTest, VersionLineAndDataFolderOpenTheirAddresses)
{
    applyingStoredSettings = false;
    call(versionLineTitle, 0);
    call("GPU Support", 1);
    EXPECT_EQ(optionSelection[versionLineTitle], -1);
    EXPECT_EQ(optionSelection["GPU Support"], -1);
    EXPECT_TRUE(fs::is_directory(dataFolder)) << "a first run's data folder is made to be opened";
    const std::vector<std::string> urls = openedUrls(2);
    std::set<std::string> opened(urls.begin(), urls.end());
    EXPECT_EQ(opened, (std::set<std::string>{makerWebPageUrl, fileUrlForPath(dataFolder.string())}));

    {
        // The other item shows the engine box (not answered here).
        MessageBoxRecorder boxes;
        call("GPU Support", 0);
        EXPECT_EQ(boxes.titles(), (std::vector<std::string>{"AI Engine"}));
        EXPECT_EQ(optionSelection["GPU Support"], -1);
    }

    // Without anything to open the page with, the failure is logged.
    setenv("PATH", (home / "nothing").c_str(), 1);
    call(versionLineTitle, 0);
    EXPECT_TRUE(sdlLogHas("Could not open Stelvano website: "));
}

TEST_F(MenuCallbacksTest, ChoosingAnEngineAfterStartUp)
{
    applyingStoredSettings = false;
    chosenAiEngine = 0;

    // A GPU engine without its runtime pack: the menu returns to the engine
    // in force, the box says that the built-in catalog has no pack to
    // download, and nothing is saved.
    {
        MessageBoxRecorder boxes;
        optionSelection["AI Engine"] = 1;  // as the menu click sets it
        call("AI Engine", 1);
        EXPECT_EQ(boxes.titles(), (std::vector<std::string>{"GPU Runtime Packs"}));
    }
    EXPECT_EQ(optionSelection["AI Engine"], 0);
    EXPECT_EQ(chosenAiEngine, 0);
    EXPECT_FALSE(aiEngineExplicitlyChanged);
    EXPECT_FALSE(fs::exists(settingsPath));

    // CPU is taken at once, marked as this run's choice and saved.
    call("AI Engine", 0);
    EXPECT_EQ(optionSelection["AI Engine"], 0);
    EXPECT_TRUE(sdlLogHas("AI Engine explicitly selected: 0"));
    EXPECT_TRUE(sdlLogHas("Saved AI Engine=0 to " + settingsPath + " (explicit change=1)"));
    EXPECT_NE(readFile(settingsPath).find("\"AI Engine\": 0,"), std::string::npos);
    EXPECT_FALSE(aiEngineExplicitlyChanged) << "the save clears the mark";
}

TEST(FileUrlForPath, EncodesEveryByteButUnreservedOnesSlashesAndColons)
{
    struct Case {
        const char* path;
        const char* url;
    };
    const Case cases[] = {
        {"/home/u/.Stelvano", "file:///home/u/.Stelvano"},
        {"/home/u/My Pictures/a_b-c~d", "file:///home/u/My%20Pictures/a_b-c~d"},
        {"/d/\xC3\xA9#%?", "file:///d/%C3%A9%23%25%3F"},
        {"/mnt/c:d/x y", "file:///mnt/c:d/x%20y"},
        {"", "file://"},
    };
    for (const Case& c : cases) EXPECT_EQ(fileUrlForPath(c.path), c.url) << c.path;
}

}  // namespace
