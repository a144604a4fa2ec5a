// The settings file: every persisted setting survives a restart, session-only
// options are never written, values outside their type or range are skipped
// one by one, damaged files start with the defaults, the AI engine another
// run saved is kept, failed saves are reported, and the slider mappings.
#include "app/settings_file.h"

#include "app/app_state.h"
#include "app/media_list.h"
#include "common/session_log.h"
#include "layout/controls.h"
#include "layout/option_entries.h"
#include "layout/theme.h"
#include "player/video_player.h"
#include "render/renderer.h"
#include "ui/menu_actions.h"

#include <gtest/gtest.h>

#include "file_helpers.h"

#include <rapidjson/document.h>

#include <SDL3/SDL_log.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the options-menu callbacks set, compared as a whole.
struct CallbackEffects {
    // capture() fills these members by position, so a new one must go to the same place in its
    // braces; two swapped ints would still compile. It also needs a line in restore().
    int selectedDisplayMode, modeBefore2DView, lastThreeDMode;
    bool stereoEnabled;
    int exportFormatId;
    std::string exportSuffixName;
    int exportSaveFormat, depthQuality;
    std::string upscaleResolutionText;
    int backgroundMode, mediaSortMode;
    double slideshowDelay;
    int swapEyesMode, swapEyes, forcedStereoFormat, chosenAiEngine;

    // The members have the same names as the globals, so the globals are written with "::".
    // Background mode and swapped eyes come from the renderer.
    static CallbackEffects capture()
    {
        return {::selectedDisplayMode, ::modeBefore2DView, ::lastThreeDMode,    ::stereoEnabled,
                ::exportFormatId,      ::exportSuffixName, ::exportSaveFormat,  ::depthQuality,
                ::upscaleResolutionText, renderer.backgroundMode, ::mediaSortMode, ::slideshowDelay,
                ::swapEyesMode,        renderer.swapEyes,  ::forcedStereoFormat, ::chosenAiEngine};
    }
    void restore() const
    {
        ::selectedDisplayMode = selectedDisplayMode;
        ::modeBefore2DView = modeBefore2DView;
        ::lastThreeDMode = lastThreeDMode;
        ::stereoEnabled = stereoEnabled;
        // The renderer has its own stereo flag, which capture() does not read. Both are set from
        // the one captured value, so they agree after a restore.
        renderer.stereoEnabled = stereoEnabled;
        ::exportFormatId = exportFormatId;
        ::exportSuffixName = exportSuffixName;
        ::exportSaveFormat = exportSaveFormat;
        ::depthQuality = depthQuality;
        ::upscaleResolutionText = upscaleResolutionText;
        renderer.backgroundMode = backgroundMode;
        ::mediaSortMode = mediaSortMode;
        ::slideshowDelay = slideshowDelay;
        ::swapEyesMode = swapEyesMode;
        renderer.swapEyes = swapEyes;
        ::forcedStereoFormat = forcedStereoFormat;
        ::chosenAiEngine = chosenAiEngine;
    }
    // The defaulted comparison covers every member, a newly added one included, and compares
    // slideshowDelay exactly.
    bool operator==(const CallbackEffects&) const = default;
};

// GoogleTest prints both sides of a failed EXPECT_EQ through this operator; without it a mismatch
// would be reported in an unreadable form.
std::ostream& operator<<(std::ostream& out, const CallbackEffects& e)
{
    return out << "display mode " << e.selectedDisplayMode << ", export " << e.exportFormatId << " "
               << e.exportSuffixName << ", save format " << e.exportSaveFormat << ", depth quality "
               << e.depthQuality << ", upscale " << e.upscaleResolutionText << ", background "
               << e.backgroundMode << ", sort " << e.mediaSortMode << ", slideshow " << e.slideshowDelay
               << ", swap " << e.swapEyesMode << "/" << e.swapEyes << ", forced " << e.forcedStereoFormat
               << ", engine " << e.chosenAiEngine;
}

// Every global the settings file reads or writes, and the globals its
// callbacks and mappings touch.
struct SettingsGlobals {
    // The members from here on are filled by position in capture(), like those of CallbackEffects:
    // keep the order of declaration and braces the same when adding one.
    std::unordered_map<std::string, int> optionSelection;
    std::unordered_map<std::string, std::function<void(int)>> menuCallback;
    std::unordered_map<std::string, int> deferredOptionStart;
    bool hideGettingStarted, pulseIconAnimation, tooltipsShown, borderlessWindow, losslessDepthmaps;
    std::string modelDirectorySetting, runtimeDirectorySetting, settingsPath;
    // Two volumes, because the global setting and the player's own volume are separate values and
    // a load changes both.
    double videoVolume, playerVolume;
    double stereoStrength, depthRange, parallaxPosition, parallaxOffset;
    // A copy of the controls themselves, so the knob offsets and track lengths a test changes are
    // put back with it.
    std::vector<UiControl> controlList;
    bool aiEngineExplicitlyChanged, applyingStoredSettings, optionsOpen;
    bool conversionRequested, videoDepthRestartPending, coverConversionRequested;
    CallbackEffects effects;

    static SettingsGlobals capture()
    {
        return {::optionSelection,
                ::menuCallback,
                ::deferredOptionStart,
                ::hideGettingStarted,
                ::pulseIconAnimation,
                ::tooltipsShown,
                ::borderlessWindow,
                ::losslessDepthmaps,
                ::modelDirectorySetting,
                ::runtimeDirectorySetting,
                ::settingsPath,
                ::videoVolume,
                videoPlayer.volume(),
                ::stereoStrength,
                ::depthRange,
                ::parallaxPosition,
                ::parallaxOffset,
                ::controlList,
                ::aiEngineExplicitlyChanged,
                ::applyingStoredSettings,
                renderer.optionsOpen,
                ::conversionRequested,
                ::videoDepthRestartPending,
                ::coverConversionRequested,
                CallbackEffects::capture()};
    }

    // Everything but settingsPath, which each test points at its own folder.
    void restoreSettings() const
    {
        ::optionSelection = optionSelection;
        ::menuCallback = menuCallback;
        ::deferredOptionStart = deferredOptionStart;
        ::hideGettingStarted = hideGettingStarted;
        ::pulseIconAnimation = pulseIconAnimation;
        ::tooltipsShown = tooltipsShown;
        ::borderlessWindow = borderlessWindow;
        ::losslessDepthmaps = losslessDepthmaps;
        ::modelDirectorySetting = modelDirectorySetting;
        ::runtimeDirectorySetting = runtimeDirectorySetting;
        ::videoVolume = videoVolume;
        // The player is set through its own setter, since writing the global videoVolume above
        // does not reach it.
        videoPlayer.setVolume(playerVolume);
        ::stereoStrength = stereoStrength;
        ::depthRange = depthRange;
        ::parallaxPosition = parallaxPosition;
        ::parallaxOffset = parallaxOffset;
        ::controlList = controlList;  // element by element: pointers into the list stay valid
        ::activeControl = nullptr;
        ::aiEngineExplicitlyChanged = aiEngineExplicitlyChanged;
        ::applyingStoredSettings = applyingStoredSettings;
        renderer.optionsOpen = optionsOpen;
        ::conversionRequested = conversionRequested;
        ::videoDepthRestartPending = videoDepthRestartPending;
        ::coverConversionRequested = coverConversionRequested;
        // Everything is put back by plain assignment, apart from the player volume, and no menu
        // callback is run, so a restore cannot set off what choosing an option would.
        effects.restore();
    }
};

void captureSdlLog(void* userdata, int, SDL_LogPriority, const char* message)
{
    // userdata is the fixture's sdlLog, registered in SetUp. SDL keeps that raw pointer, so the
    // function must be unregistered before the vector is destroyed.
    static_cast<std::vector<std::string>*>(userdata)->push_back(message);
}

// A home folder per test with the settings file in ".Stelvano", the session
// log opened beside it, SDL's developer log captured, and every settings
// global put back afterwards.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name together keep test processes that run at the same time
        // out of each other's folders.
        home = fs::temp_directory_path() /
               ("stelvano-settings-" + std::to_string(::getpid()) + "-" + info->name());
        // A crashed earlier run with the same process id could have left its folder behind, and
        // some tests depend on starting without a settings file.
        fs::remove_all(home);
        dataFolder = home / ".Stelvano";
        fs::create_directories(dataFolder);
        file = dataFolder / "Settings.json";
        // From here on loadSettings and saveSettings work on the test's own file. This must come
        // before a test body runs, or the settings of whoever runs the tests would be used.
        settingsPath = file.string();
        SessionLog::resetForTesting();
        SessionLog::open(dataFolder);
        SDL_SetLogOutputFunction(captureSdlLog, &sdlLog);
    }
    void TearDown() override
    {
        // Comes first because sdlLog goes away with the fixture, and the steps below could still
        // log a message.
        SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
        SessionLog::resetForTesting();
        scanMediaFolder({});
        defaults.restoreSettings();
        // restoreSettings() leaves the path alone so that restart() keeps using the test's file;
        // at the end of the test it has to be put back separately.
        settingsPath = defaults.settingsPath;
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not turn a passed test into a failed one.
        fs::remove_all(home, ignored);
    }

    // As after a restart: the built-in values, the same settings file.
    void restart() const { defaults.restoreSettings(); }

    std::string sessionLog() const { return readFile(dataFolder / "error_log.txt"); }
    bool sdlLogHas(const std::string& text) const
    {
        for (const std::string& line : sdlLog) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    // The persisted state as the file would hold it: compares every setting at once.
    static std::string state() { return settingsTextFromState(optionSelection["AI Engine"]); }

    // Initialised while the fixture is constructed, which GoogleTest does anew for each test and
    // before SetUp. It therefore holds the values from before SetUp changes settingsPath, and it
    // is const so that restart() returns to the same state however often it is called.
    const SettingsGlobals defaults = SettingsGlobals::capture();
    fs::path home, dataFolder, file;
    std::vector<std::string> sdlLog;
};

// The control of a 3D-panel slider or the volume slider in controlList.
UiControl& slider(int id)
{
    UiControl* control = findControl(controlList, id);
    EXPECT_TRUE(control && control->id == id) << "no control " << id;
    return *control;
}

TEST_F(SettingsFileTest, WithoutAFileTheBuiltInValuesStand)
{
    // SetUp has created the folder but no settings file, so this load finds nothing to read.
    loadSettings();
    // optionSelection holds menu indexes while lastThreeDMode holds a display mode. Index 10 is
    // Disabled, yet the remembered mode below is 4, Natural Color: switching 3D off does not count
    // as choosing a 3D mode.
    EXPECT_EQ(optionSelection["3D Mode"], 10);
    EXPECT_EQ(optionSelection["Force 3D Format"], 4);
    EXPECT_EQ(optionSelection["AI Engine"], 0);
    EXPECT_EQ(lastThreeDMode, 4);
    EXPECT_TRUE(tooltipsShown);
    EXPECT_TRUE(borderlessWindow);
    EXPECT_TRUE(losslessDepthmaps);
    EXPECT_TRUE(pulseIconAnimation);
    EXPECT_FALSE(hideGettingStarted);
    EXPECT_EQ(videoVolume, 1.0);
    // A knob offset of 0 is the middle of the track, position 0.5. The three parameters follow
    // from it: 0.1 + 0.8 * 0.5 = 0.5 for the strength, 0.25 + 0.5 * 0.5 = 0.5 for the depth range
    // and 0.02 * (1 - 0.5) = 0.01 for the parallax offset.
    EXPECT_EQ(slider(IdStrength).knobOffset, 0.0f);
    EXPECT_DOUBLE_EQ(stereoStrength, 0.5);
    EXPECT_DOUBLE_EQ(depthRange, 0.5);
    EXPECT_DOUBLE_EQ(parallaxOffset, 0.01);
    // A missing file is the normal first start: nothing is reported.
    EXPECT_EQ(sessionLog().find("settings_"), std::string::npos);
}

// What the real options-menu callback of each persisted title sets for an
// index, as the restore phase of start-up applies it.
const std::map<std::string, std::function<void(int)>>& restoredEffects()
{
    // Built once on first use. The checks read the globals when they are called, so they must run
    // after the load they judge. The expected values are written out by hand rather than taken
    // from the menu code, so that a change there is noticed.
    static const std::map<std::string, std::function<void(int)>> effects = {
        {"3D Mode",
         [](int i) {
             EXPECT_EQ(selectedDisplayMode, displayModeTable[i]);
             EXPECT_EQ(modeBefore2DView, displayModeTable[i]);
             // Index 10, Disabled, leaves the remembered mode at the built-in 4; the other indexes
             // store their own mode. Index 2, for example, gives mode 7 in all three variables.
             EXPECT_EQ(lastThreeDMode, i == 10 ? 4 : displayModeTable[i]);
             // Stereo output stays off whichever mode is restored: the mode is made current, but a
             // load does not switch the display to 3D.
             EXPECT_FALSE(stereoEnabled);
         }},
        {"Export Format",
         [](int i) {
             // The menu index is not the format id. The ids skip 4, so index 3 is id 5 with the
             // suffix "sbs_half_width". Both arrays are indexed by menu position and must keep the
             // same order.
             const int ids[] = {1, 2, 3, 5, 6, 7, 8};
             const char* suffixes[] = {"anaglyph", "rgbd", "sbs", "sbs_half_width", "free_view", "free_view_lrl", "qs"};
             EXPECT_EQ(exportFormatId, ids[i]);
             EXPECT_EQ(exportSuffixName, suffixes[i]);
         }},
        {"Depth Conversion", [](int i) { EXPECT_EQ(depthQuality, i); }},
        {"Upscale Resolution",
         [](int i) {
             const char* texts[] = {"1920", "2560", "3840"};
             EXPECT_EQ(upscaleResolutionText, texts[i]);
         }},
        {"Background Color", [](int i) { EXPECT_EQ(renderer.backgroundMode, i); }},
        {"Sort Order",
         [](int i) {
             // The last two are crossed: index 2, Newest, is mode 3 and index 3, Oldest, is mode
             // 2.
             const int modes[] = {0, 1, 3, 2};  // A-Z, Z-A, Newest, Oldest
             EXPECT_EQ(mediaSortMode, modes[i]);
         }},
        {"Slideshow Delay", [](int i) { EXPECT_EQ(slideshowDelay, 8.0 + 2 * i); }},
        {"Swap Eyes",
         [](int i) {
             // The menu choice and the renderer's flag are stored apart, so a restore has to set
             // both.
             EXPECT_EQ(swapEyesMode, i);
             EXPECT_EQ(renderer.swapEyes, i == 1 ? 1 : 0);
         }},
        {"Save Format", [](int i) { EXPECT_EQ(exportSaveFormat, i); }},
        {"AI Engine", [](int i) { EXPECT_EQ(chosenAiEngine, i); }},
    };
    return effects;
}

// The slider positions are kept as the knobs of controls 24, 25 and 26 on
// their tracks: without a track length no position could be saved.
TEST(SettingsSliders, PanelSlidersHaveTheirTrackFromTheStart)
{
    // No fixture and no load here: the track length has to be in controlList from the start,
    // because the saved position is worked out from the knob offset divided by that length.
    for (const int id : {IdStrength, IdDepth, IdOffset}) {
        const UiControl* control = findControl(controlList, id);
        ASSERT_TRUE(control && control->id == id);
        EXPECT_EQ(control->sliderLength, UiTheme::sliderLength(uiSizeClass())) << "control " << id;
        EXPECT_EQ(control->knobOffset, 0.0f) << "control " << id;
    }
}

TEST_F(SettingsFileTest, EveryPersistedSettingSurvivesARestart)
{
    // The slider cases below are fractions of this length. With a length of 0 they would set every
    // knob to 0 and change nothing.
    ASSERT_GT(slider(IdStrength).sliderLength, 0.0f) << "the 3D-panel sliders get their track length at load";
    struct Case {
        std::string what;
        std::function<void()> change;
        std::function<void()> expect;
        bool changesFile = true;  // false: the change picks the built-in value again
    };
    std::vector<Case> cases;
    // Every item of every persisted option, applied through the real callback.
    for (const OptionEntry& entry : optionEntries) {
        const std::string title = entry.title;
        // The three named options last for the session and are not saved, so there is nothing to
        // bring back; an entry without items offers nothing to choose.
        if (title == "Force 3D Format" || title == "Installed Runtime Packs" || title == "GPU Support" ||
            entry.items.empty()) {
            continue;
        }
        const auto effect = restoredEffects().find(title);
        // Makes a newly added persisted option fail here until its expected effect is entered in
        // restoredEffects(), instead of passing untested.
        ASSERT_NE(effect, restoredEffects().end()) << "no expected effect for " << title;
        for (int index = 0; index < static_cast<int>(entry.items.size()); ++index) {
            // A copy, since the lambdas below capture by value: they run after this loop has
            // ended, when its variables are gone.
            const std::function<void(int)> check = effect->second;
            // Chosen as the menu does: the selection, then the entry's action
            // (which only records while applyingStoredSettings is set, except
            // "3D Mode", which also remembers its mode as the last 3D mode).
            const auto choose = [=] {
                optionSelection[title] = index;
                menuCallback.at(title)(index);
            };
            // The last value is worked out now, while the built-in selections still stand. For
            // "Sort Order", whose built-in index is 0, index 0 gives changesFile = false and
            // indexes 1 to 3 give true.
            cases.push_back({title + " " + entry.items[index], choose,
                             [=] {
                                 EXPECT_EQ(optionSelection[title], index);
                                 check(index);
                             },
                             index != optionSelection[title]});
        }
    }
    const float length = slider(IdStrength).sliderLength;
    // Knob offsets count from the middle of the track, so -0.3 of the length is position 0.5 - 0.3
    // = 0.2, and the strength comes to 0.1 + 0.8 * 0.2 = 0.26.
    cases.push_back({"Separation", [=] { slider(IdStrength).knobOffset = -0.3f * length; },
                     [=] {
                         EXPECT_NEAR(slider(IdStrength).knobOffset, -0.3f * length, 1e-4);
                         EXPECT_NEAR(stereoStrength, 0.1 + 0.8 * 0.2, 1e-6);
                     }});
    // A quarter of the length right of the middle is position 0.75, which gives a depth range of
    // 0.25 + 0.5 * 0.75 = 0.625.
    cases.push_back({"Depth", [=] { slider(IdDepth).knobOffset = 0.25f * length; },
                     [=] {
                         EXPECT_NEAR(slider(IdDepth).knobOffset, 0.25f * length, 1e-4);
                         EXPECT_NEAR(depthRange, 0.25 + 0.5 * 0.75, 1e-6);
                     }});
    // Half the length is the right end of the track, position 1. The parallax offset runs the
    // other way from the position, so it is 0 there.
    cases.push_back({"Parallax", [=] { slider(IdOffset).knobOffset = 0.5f * length; },
                     [=] {
                         EXPECT_NEAR(slider(IdOffset).knobOffset, 0.5f * length, 1e-4);
                         EXPECT_NEAR(parallaxPosition, 1.0, 1e-6);
                         EXPECT_NEAR(parallaxOffset, 0.0, 1e-8);
                     }});
    cases.push_back({"Display Info", [] { tooltipsShown = false; }, [] { EXPECT_FALSE(tooltipsShown); }});
    cases.push_back({"Borderless Window", [] { borderlessWindow = false; }, [] { EXPECT_FALSE(borderlessWindow); }});
    // Folder names are bytes: UTF-8, a byte that is not UTF-8, quotes and a backslash.
    const std::string folder = "/home/u/mod\xC3\xA9les \"x\"\\y\xFF";
    cases.push_back({"modelDirectory", [=] { modelDirectorySetting = folder; },
                     [=] { EXPECT_EQ(modelDirectorySetting, folder); }});
    cases.push_back({"runtimeDirectory", [] { runtimeDirectorySetting = "/opt/packs"; },
                     [] { EXPECT_EQ(runtimeDirectorySetting, "/opt/packs"); }});
    // The load must pass the volume on to the player as well; the global alone would show the
    // right value while the player kept its old one.
    cases.push_back({"videoVolume", [] { videoVolume = 0.35; },
                     [] {
                         EXPECT_DOUBLE_EQ(videoVolume, 0.35);
                         EXPECT_DOUBLE_EQ(videoPlayer.volume(), 0.35);
                     }});
    cases.push_back(
        {"losslessDepthmaps", [] { losslessDepthmaps = false; }, [] { EXPECT_FALSE(losslessDepthmaps); }});
    cases.push_back(
        {"pulseIconAnimation", [] { pulseIconAnimation = false; }, [] { EXPECT_FALSE(pulseIconAnimation); }});
    cases.push_back(
        {"hideGettingStarted", [] { hideGettingStarted = true; }, [] { EXPECT_TRUE(hideGettingStarted); }});
    // 13 is a display mode. The file stores an index for it, so this case covers the conversion in
    // both directions.
    cases.push_back({"Last 3D Mode", [] { lastThreeDMode = 13; }, [] { EXPECT_EQ(lastThreeDMode, 13); }});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the built-in values so that no case sees the change made by the one before.
        restart();
        std::error_code ignored;
        // saveSettings takes over the AI engine it finds in an existing file, so the file of the
        // previous case must be gone.
        fs::remove(file, ignored);
        const std::string before = state();
        c.change();
        const std::string changed = state();
        // Guards the case itself: if the change did not show in the saved text, the comparison
        // after the load would pass without having tested anything.
        if (c.changesFile) {
            ASSERT_NE(changed, before) << "the case changes nothing that is saved";
        }
        aiEngineExplicitlyChanged = true;  // this run's engine is the one to write
        saveSettings();
        ASSERT_TRUE(fs::exists(file));

        // The change is wiped from memory before loading, so whatever the checks below find must
        // have come out of the file.
        restart();
        loadSettings();
        c.expect();
        // The case's own check looks at one setting; this comparison of the whole text shows that
        // the round trip did not disturb the others.
        EXPECT_EQ(state(), changed);
    }
    // The session log is not reset between the cases, so one search covers every save and load
    // above.
    EXPECT_EQ(sessionLog().find("settings_"), std::string::npos) << sessionLog();
}

TEST_F(SettingsFileTest, SavedFileHoldsExactlyThePersistedKeysOnePerLine)
{
    // Another run's file with keys this run does not keep.
    writeFile(file, R"j({"Force 3D Format": 1, "Unknown": 5, "AI Engine (Restart Required)": 1, "Sort Order": 2})j");
    // The session-only options are given values of their own, so that there is something to leak
    // into the file if they were written by mistake.
    optionSelection["Force 3D Format"] = 1;
    optionSelection["Installed Runtime Packs"] = 3;
    optionSelection["GPU Support"] = 1;
    saveSettings();
    const std::string text = readFile(file);

    rapidjson::Document document;
    document.Parse(text.c_str());
    ASSERT_TRUE(document.IsObject()) << text;
    std::vector<std::string> keys;
    const rapidjson::Value& object = document;
    for (const auto& member : object.GetObject()) keys.emplace_back(member.name.GetString());
    // Both lists are sorted because the order of the keys is not part of this check. The
    // comparison catches a missing key, an extra one and a repeated one.
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> expected = {
        "3D Mode", "Export Format", "Depth Conversion", "Upscale Resolution", "Background Color",
        "Sort Order", "Slideshow Delay", "Swap Eyes", "Save Format", "AI Engine",
        "Separation", "Depth", "Parallax", "Display Info", "Borderless Window",
        "modelDirectory", "runtimeDirectory", "videoVolume", "losslessDepthmaps", "pulseIconAnimation",
        "hideGettingStarted", "Last 3D Mode"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    // Nothing of the old file is carried over but its AI engine.
    EXPECT_EQ(document["Sort Order"].GetInt(), 0);
    // The old file had the engine under an earlier key name; the value 1 is found there and
    // written under the current name.
    EXPECT_EQ(document["AI Engine"].GetInt(), 1);
    // The type matters as much as the value: loading accepts a JSON number for a slider and a
    // whole number for an option, so each has to be written in its own form.
    EXPECT_TRUE(document["Separation"].IsDouble());
    EXPECT_TRUE(document["Display Info"].IsBool());
    // The built-in last mode is 4, but the file holds its index, 0.
    EXPECT_EQ(document["Last 3D Mode"].GetInt(), 0);

    // One member per line, indented by four spaces.
    std::istringstream lines(text);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    // 22 members and the two lines with the braces make 24. Two members on one line, or a blank
    // line, would change the count.
    ASSERT_EQ(all.size(), expected.size() + 2);
    EXPECT_EQ(all.front(), "{");
    EXPECT_EQ(all.back(), "}");
    // The first and last lines hold the braces and are left out. The pattern asks for exactly four
    // blanks, a quoted key, a colon and a single blank before the value.
    for (size_t i = 1; i + 1 < all.size(); ++i) {
        EXPECT_TRUE(std::regex_match(all[i], std::regex("    \"[^\"]+\": [^ ].*"))) << all[i];
    }

    // The session-only options are not read back either.
    restart();
    // The values differ from the built-in 4, 0 and -1 expected below, so reading any of them back
    // would show.
    writeFile(file, R"({"Force 3D Format": 1, "Installed Runtime Packs": 2, "GPU Support": 0})");
    loadSettings();
    EXPECT_EQ(optionSelection["Force 3D Format"], 4);
    EXPECT_EQ(optionSelection["Installed Runtime Packs"], 0);
    EXPECT_EQ(optionSelection["GPU Support"], -1);
}

TEST_F(SettingsFileTest, ValuesOfTheWrongTypeOrRangeAreSkippedOneByOne)
{
    struct Case {
        const char* member;  // JSON text of one member
        const char* key;     // expected in the log record; null: skipped without a record
        const char* reason;
    };
    // A number that does not fit an int counts as the wrong type, not as out of range: 2147483647
    // still fits and is out of range, 2147483648 is not an int. 4294967297 is 2^32 + 1, which cut
    // down to 32 bits would be the valid index 1. 2.0 and 1e0 are whole numbers but not written as
    // integers, so they are refused as well. "3D Mode" 11 is one past its last index, 10.
    const Case cases[] = {
        {R"("Sort Order": 4)", "Sort Order", "out_of_range"},
        {R"("Sort Order": -1)", "Sort Order", "out_of_range"},
        {R"("Sort Order": "2")", "Sort Order", "wrong_type"},
        {R"("Sort Order": 2.0)", "Sort Order", "wrong_type"},
        {R"("Sort Order": 1e0)", "Sort Order", "wrong_type"},
        {R"("Sort Order": 4294967297)", "Sort Order", "wrong_type"},
        {R"("Sort Order": 2147483648)", "Sort Order", "wrong_type"},
        {R"("Sort Order": null)", "Sort Order", "wrong_type"},
        {R"("3D Mode": 11)", "3D Mode", "out_of_range"},
        {R"("3D Mode": 2147483647)", "3D Mode", "out_of_range"},
        {R"("Depth Conversion": 3)", "Depth Conversion", "out_of_range"},
        {R"("Upscale Resolution": 3)", "Upscale Resolution", "out_of_range"},
        {R"("Background Color": 4)", "Background Color", "out_of_range"},
        {R"("Slideshow Delay": 4)", "Slideshow Delay", "out_of_range"},
        {R"("Slideshow Delay": -1)", "Slideshow Delay", "out_of_range"},
        {R"("Export Format": 7)", "Export Format", "out_of_range"},
        {R"("Swap Eyes": 2)", "Swap Eyes", "out_of_range"},
        {R"("Depth Conversion": -2147483648)", "Depth Conversion", "out_of_range"},
        {R"("Background Color": [1])", "Background Color", "wrong_type"},
        {R"("AI Engine": 3)", "AI Engine", "out_of_range"},
        {R"("AI Engine": true)", "AI Engine", "wrong_type"},
        {R"("Last 3D Mode": 11)", "Last 3D Mode", "out_of_range"},
        {R"("Last 3D Mode": -1)", "Last 3D Mode", "out_of_range"},
        {R"("Last 3D Mode": "4")", "Last 3D Mode", "wrong_type"},
        {R"("Last 3D Mode": 10)", nullptr, nullptr},  // Disabled is never remembered
        {R"("Separation": "0.3")", "Separation", "wrong_type"},
        {R"("Depth": null)", "Depth", "wrong_type"},
        {R"("Parallax": {})", "Parallax", "wrong_type"},
        {R"("videoVolume": "loud")", "videoVolume", "wrong_type"},
        {R"("hideGettingStarted": 1)", "hideGettingStarted", "wrong_type"},
        {R"("pulseIconAnimation": null)", "pulseIconAnimation", "wrong_type"},
        {R"("losslessDepthmaps": "no")", "losslessDepthmaps", "wrong_type"},
        {R"("losslessDepthmaps": 0.0)", "losslessDepthmaps", "wrong_type"},
        {R"("modelDirectory": 5)", "modelDirectory", "wrong_type"},
        {R"("runtimeDirectory": "a\u0000b")", "runtimeDirectory", "invalid_text"},
        {R"("Force 3D Format": "x")", nullptr, nullptr},  // never read, so never checked
        {R"("Unknown key": [[[]]])", nullptr, nullptr},
    };
    // The valid member beside each bad one is applied all the same, through
    // its callback; the bad one reaches no callback, so no table is indexed
    // with it.
    writeFile(file, R"({"Save Format": 2})");
    // This load gives the state to compare with: the one good member that every case carries, and
    // the built-in values for the rest.
    loadSettings();
    const std::string expected = state();
    const CallbackEffects expectedEffects = CallbackEffects::capture();
    // Makes sure the comparison state comes from a value that was really applied, not from a load
    // that did nothing.
    ASSERT_EQ(expectedEffects.exportSaveFormat, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        restart();
        // A new log file for each case, so that a record found below belongs to this case and a
        // missing one is really missing.
        SessionLog::resetForTesting();
        fs::remove(dataFolder / "error_log.txt");
        SessionLog::open(dataFolder);
        // Puts the bad member after the good one, for example {"Save Format": 2, "Sort Order": 4}.
        writeFile(file, std::string("{\"Save Format\": 2, ") + c.member + "}");
        loadSettings();
        EXPECT_EQ(state(), expected);
        // state() covers what would be saved. This covers the variables behind it, such as
        // mediaSortMode, which a callback run with a bad index would have changed.
        EXPECT_EQ(CallbackEffects::capture(), expectedEffects);
        const std::string log = sessionLog();
        if (c.key) {
            EXPECT_NE(log.find(std::string("WARN settings_value_ignored key=\"") + c.key + "\" reason=" + c.reason),
                      std::string::npos)
                << log;
        } else {
            // No record of any kind is expected here: either the key is never looked up, or the
            // value is valid and simply has no effect.
            EXPECT_EQ(log.find("settings_"), std::string::npos) << log;
        }
    }
}

TEST_F(SettingsFileTest, StoredValuesAreAppliedThroughTheirCallbacksAndMappings)
{
    // Filled by the recording callbacks below through references. Those callbacks stay in the
    // global menuCallback until a restart or TearDown replaces them, so they must not be called
    // after the test body has returned.
    std::vector<std::pair<std::string, int>> calls;
    std::vector<bool> duringRestore;
    for (const char* title : {"3D Mode", "Sort Order", "Export Format", "AI Engine", "Force 3D Format"}) {
        // The title is copied into the callback as a string of its own, while calls and
        // duringRestore are shared by reference.
        menuCallback[title] = [&, title = std::string(title)](int index) {
            calls.emplace_back(title, index);
            // Stores the flag as it was at the moment of the call; reading it after the load would
            // not tell what a callback saw.
            duringRestore.push_back(applyingStoredSettings);
            // Like the real "3D Mode" action: it remembers any mode but Disabled.
            if (title == "3D Mode" && displayModeTable[index] != 1) lastThreeDMode = displayModeTable[index];
        };
    }
    menuCallback["Swap Eyes"] = nullptr;  // an empty callback is not called
    // restart() puts the real callbacks back, so the recording ones are kept here and installed
    // again for every case.
    const auto callbacks = menuCallback;
    const float length = slider(IdStrength).sliderLength;
    ASSERT_GT(length, 0.0f);

    struct Case {
        const char* json;
        std::function<void()> expect;
        // Holds calls of the replaced callbacks only. "Slideshow Delay" keeps its real callback,
        // so its case expects an empty list although its value is applied.
        std::vector<std::pair<std::string, int>> calls;
    };
    // "Last 3D Mode" is an index: 1 becomes mode 5 and 4 becomes mode 6. With 5 under "AI Engine"
    // and a usable 1 under the older name, no engine is applied: the first name present decides,
    // even when its value is bad.
    const Case cases[] = {
        {R"({"Sort Order": 3})", [] { EXPECT_EQ(optionSelection["Sort Order"], 3); }, {{"Sort Order", 3}}},
        {R"({"Swap Eyes": 1})", [] { EXPECT_EQ(optionSelection["Swap Eyes"], 1); }, {}},
        {R"({"Slideshow Delay": 3})", [] { EXPECT_EQ(optionSelection["Slideshow Delay"], 3); }, {}},
        // The "3D Mode" callback runs after "Last 3D Mode" is read, so its mode wins.
        {R"({"3D Mode": 2, "Last 3D Mode": 0})", [] { EXPECT_EQ(lastThreeDMode, 7); }, {{"3D Mode", 2}}},
        {R"({"Last 3D Mode": 1, "3D Mode": 10})", [] { EXPECT_EQ(lastThreeDMode, 5); }, {{"3D Mode", 10}}},
        {R"({"Last 3D Mode": 4})", [] { EXPECT_EQ(lastThreeDMode, 6); }, {}},
        {R"({"Last 3D Mode": 10})", [] { EXPECT_EQ(lastThreeDMode, 4); }, {}},
        // The AI engine goes through its callback, found under three names.
        {R"({"AI Engine": 1})", [] {}, {{"AI Engine", 1}}},
        {R"j({"AI Engine": 5, "AI Engine (Restart Required)": 1})j", [] {}, {}},
        {R"j({"AI Inference (Restart Required)": 2})j", [] {}, {{"AI Engine", 2}}},
        {R"j({"AI Engine (Restart Required)": 1, "AI Inference (Restart Required)": 2})j", [] {},
         {{"AI Engine", 1}}},
        {R"({"Separation": -3})",
         [=] {
             // Numbers outside 0 to 1 are clamped rather than ignored: -3 becomes position 0, the
             // left end at minus half the length, where the strength is 0.1.
             EXPECT_FLOAT_EQ(slider(IdStrength).knobOffset, -length / 2);
             EXPECT_DOUBLE_EQ(stereoStrength, 0.1);
         },
         {}},
        {R"({"Separation": 7})",
         [=] {
             // 7 becomes position 1, the right end, where the strength is 0.1 + 0.8 = 0.9.
             EXPECT_FLOAT_EQ(slider(IdStrength).knobOffset, length / 2);
             EXPECT_DOUBLE_EQ(stereoStrength, 0.9);
         },
         {}},
        {R"({"Depth": 0, "Parallax": 0.75})",
         [=] {
             // Position 0 gives 0.25 for the depth range. Position 0.75 puts the parallax knob at
             // (0.75 - 0.5) * length, a quarter of the track, and the offset at 0.02 * 0.25 =
             // 0.005.
             EXPECT_DOUBLE_EQ(depthRange, 0.25);
             EXPECT_NEAR(parallaxPosition, 0.75, 1e-6);
             EXPECT_NEAR(parallaxOffset, 0.005, 1e-8);
             EXPECT_NEAR(slider(IdOffset).knobOffset, length / 4, 1e-4);
             EXPECT_DOUBLE_EQ(stereoStrength, 0.5);  // the other slider is left alone
         },
         {}},
        {R"({"videoVolume": 1.5})", [] { EXPECT_EQ(videoVolume, 1.0); }, {}},
        {R"({"videoVolume": -1})",
         [] {
             EXPECT_EQ(videoVolume, 0.0);
             EXPECT_EQ(videoPlayer.volume(), 0.0);
         },
         {}},
        {R"({"losslessDepthmaps": 0})", [] { EXPECT_FALSE(losslessDepthmaps); }, {}},
        {R"({"losslessDepthmaps": 0, "pulseIconAnimation": false, "hideGettingStarted": true})",
         [] {
             // An integer 0 is accepted as false for this key, while 0.0 and "no" are refused as
             // the wrong type in the test above.
             EXPECT_FALSE(losslessDepthmaps);
             EXPECT_FALSE(pulseIconAnimation);
             EXPECT_TRUE(hideGettingStarted);
         },
         {}},
        {"\t\r\n {\"Sort Order\" : 1 } \n\r\t", [] { EXPECT_EQ(optionSelection["Sort Order"], 1); },
         {{"Sort Order", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        restart();
        menuCallback = callbacks;
        calls.clear();
        duringRestore.clear();
        writeFile(file, c.json);
        loadSettings();
        c.expect();
        EXPECT_EQ(calls, c.calls);
        // Real callbacks use this flag to tell a restore from a choice the user makes, so it must
        // be set before the first of them runs.
        for (bool restoring : duringRestore) EXPECT_TRUE(restoring);
    }

    // The volume knob follows the restored volume on the track it has.
    restart();
    // A track length is set by hand, so that the knob position can be foretold: (0.25 - 0.5) * 120
    // = -30.
    slider(IdVideoVolume).sliderLength = 120;
    writeFile(file, R"({"videoVolume": 0.25})");
    loadSettings();
    EXPECT_FLOAT_EQ(slider(IdVideoVolume).knobOffset, -30);

    // Without an "AI Engine" callback the engine is recorded as its selection.
    restart();
    writeFile(file, R"j({"AI Inference (Restart Required)": 2})j");
    loadSettings();
    EXPECT_EQ(optionSelection["AI Engine"], 2);
    EXPECT_TRUE(sdlLogHas("Restored AI Engine=2 from " + file.string()));
}

// The real callbacks during start-up: "3D Mode" makes its mode current and
// remembers it, the others only record their values and start nothing.
TEST_F(SettingsFileTest, RealCallbacksOnlyRecordDuringStartUpExceptThe3DMode)
{
    // The program starts with the flag set and the test relies on it: the real callbacks only
    // record their values while it is true.
    ASSERT_TRUE(applyingStoredSettings);
    writeFile(file, R"({"3D Mode": 2, "Last 3D Mode": 0})");
    loadSettings();
    // Index 2 is mode 7. It also replaces the remembered mode that index 0 of "Last 3D Mode" had
    // set to 4 a moment before.
    EXPECT_EQ(selectedDisplayMode, 7);  // SBS Full
    EXPECT_EQ(lastThreeDMode, 7);

    restart();
    writeFile(file, R"({"3D Mode": 10, "Last 3D Mode": 0})");
    loadSettings();
    EXPECT_EQ(selectedDisplayMode, 1);  // Disabled
    EXPECT_EQ(lastThreeDMode, 4);       // Natural Color stays remembered
    EXPECT_FALSE(stereoEnabled);

    // A folder is listed, so a "Sort Order" that acted would list it again.
    restart();
    const fs::path media = home / "media";
    fs::create_directories(media);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) writeFile(media / name, "x");
    // Naming one file lists the folder it is in, hence three items below.
    scanMediaFolder({(media / "b.jpg").string()});
    ASSERT_EQ(mediaList.size(), 3u);
    // "Sort Order" 1 is Z-A, so a sort during the load would bring c.jpg to the front and change
    // this path.
    const std::string firstBefore = mediaList.front().path;
    const std::string settingsBefore = R"j({"Depth Conversion": 2, "Upscale Resolution": 2, "Sort Order": 1,
        "AI Engine": 1, "Swap Eyes": 1})j";
    writeFile(file, settingsBefore);
    loadSettings();
    EXPECT_EQ(depthQuality, 2);
    EXPECT_EQ(upscaleResolutionText, "3840");
    EXPECT_EQ(mediaSortMode, 1);
    EXPECT_EQ(mediaList.front().path, firstBefore) << "the list is not sorted again during start-up";
    EXPECT_FALSE(coverConversionRequested) << "no depth reset during start-up";
    EXPECT_EQ(optionSelection["AI Engine"], 1);
    EXPECT_EQ(chosenAiEngine, 1);
    // An engine read from the file is not a choice made in this run. If the mark were set here,
    // the next save would overwrite an engine that another run stored in the meantime.
    EXPECT_FALSE(aiEngineExplicitlyChanged);
    // The text has several members on one line, unlike the saved form, so even a save of the same
    // values would be noticed.
    EXPECT_EQ(readFile(file), settingsBefore) << "choosing the stored engine saves nothing";
    EXPECT_EQ(renderer.swapEyes, 1);
}

TEST_F(SettingsFileTest, DamagedFilesStartWithTheDefaults)
{
    // Makes the valid text differ from the built-in one, so that an applied file and a refused one
    // can be told apart.
    optionSelection["Sort Order"] = 2;
    const std::string valid = state();
    restart();
    const std::string defaultsText = state();

    // A parser that calls itself for every bracket could run out of stack on such input; the load
    // has to come back with the defaults instead.
    const std::string deep = std::string(30000, '[') + std::string(30000, ']');  // valid, not an object
    const std::string unclosed(60000, '{');
    std::string padded = R"({"Sort Order": 2})";
    // Blanks after the object are valid JSON, so this file and the one a single byte longer differ
    // in nothing but their size, and the limit alone decides.
    const std::string atLimit = padded + std::string(settingsFileMaxBytes - padded.size(), ' ');
    const std::string overLimit = atLimit + " ";

    struct Case {
        const char* what;
        // A std::string rather than a C string, because two cases contain NUL bytes; those are
        // built with an explicit length, as the text would otherwise end at the NUL.
        std::string content;
        bool applied;
    };
    const Case cases[] = {
        {"file of exactly the size limit", atLimit, true},
        {"one byte over the size limit", overLimit, false},
        {"far over the size limit", valid + std::string(200000, ' '), false},
        {"truncated save", valid.substr(0, valid.size() / 2), false},
        {"last brace missing", valid.substr(0, valid.size() - 1), false},
        {"not JSON", "Sort Order = 2\n", false},
        {"array root", "[{\"Sort Order\": 2}]", false},
        {"number root", "2", false},
        {"text after the object", valid + " x", false},
        {"two objects", valid + valid, false},
        {"NUL after the object", valid + std::string("\0junk", 5), false},
        {"comment", "// saved\n" + valid, false},
        {"deep nesting", deep, false},
        {"deep unclosed nesting", unclosed, false},
        {"binary", std::string("\xFF\xFE\x00{\x01", 5), false},
        {"empty file", "", false},
        {"only blanks", " \n\t\r ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        SessionLog::resetForTesting();
        fs::remove(dataFolder / "error_log.txt");
        SessionLog::open(dataFolder);
        writeFile(file, c.content);
        loadSettings();
        // The file at the size limit holds nothing but "Sort Order", yet its state equals the full
        // valid text, since the other settings have their built-in values in both.
        EXPECT_EQ(state(), c.applied ? valid : defaultsText);
        EXPECT_EQ(mediaSortMode, c.applied ? 3 : 0);  // "Newest" through its callback
        const bool logged = sessionLog().find("WARN settings_read result=defaults") != std::string::npos;
        // Works both ways: a refused file must leave the record, and the accepted one must not.
        EXPECT_EQ(logged, !c.applied) << sessionLog();
    }

    // Something other than a regular file in its place: no read, no wait.
    for (const char* what : {"folder", "fifo"}) {
        SCOPED_TRACE(what);
        restart();
        // Removes what the step before left at this path, the last damaged file or the folder;
        // mkfifo fails when the name is taken.
        fs::remove_all(file);
        if (std::string(what) == "folder") {
            fs::create_directories(file);
        } else {
            // A plain open of a FIFO for reading waits until someone opens it for writing, which
            // nobody does here. A loader that did not look at the file type would hang.
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        }
        loadSettings();
        EXPECT_EQ(state(), defaultsText);
        EXPECT_NE(sessionLog().find("reason=\"not a readable file\""), std::string::npos);
    }
}

TEST_F(SettingsFileTest, SaveKeepsTheEngineAnotherRunStoredUnlessThisRunChoseOne)
{
    // Another run stored ROCm after this one started on CPU.
    writeFile(file, R"({"AI Engine": 2})");
    // This run has engine 0 and has not marked it as chosen, so the 2 found in the file is written
    // back.
    saveSettings();
    // The comma in the searched text ends the number, so 2 cannot be matched as the start of a
    // longer one.
    EXPECT_NE(readFile(file).find("\"AI Engine\": 2,"), std::string::npos) << readFile(file);
    EXPECT_TRUE(sdlLogHas("Saved AI Engine=2 to " + file.string() + " (explicit change=0)"));

    // The user chose CPU in this run: that wins, and the mark is cleared.
    optionSelection["AI Engine"] = 0;
    aiEngineExplicitlyChanged = true;
    saveSettings();
    EXPECT_NE(readFile(file).find("\"AI Engine\": 0,"), std::string::npos) << readFile(file);
    EXPECT_TRUE(sdlLogHas("Saved AI Engine=0 to " + file.string() + " (explicit change=1)"));
    // With the mark cleared, later saves follow the file again, which the next step needs in order
    // to take over the 1 stored there.
    EXPECT_FALSE(aiEngineExplicitlyChanged);

    // An old key name is read, and written back under the current name.
    writeFile(file, R"j({"AI Inference (Restart Required)": 1})j");
    saveSettings();
    const std::string text = readFile(file);
    EXPECT_NE(text.find("\"AI Engine\": 1,"), std::string::npos) << text;
    EXPECT_EQ(text.find("Restart Required"), std::string::npos) << text;

    struct Case {
        const char* stored;
        int current;
        bool explicitlyChanged;
        int expected;
    };
    // The stored text wins only if it parses as an object with a usable engine and this run made
    // no choice. 3 and "2" are not usable, so the current 1 stays. With 7 under the current name
    // the search ends there, and the good 2 under the old name is not used.
    const Case cases[] = {
        {R"({"AI Engine": 2})", 0, false, 2},
        {R"({"AI Engine": 2})", 1, true, 1},
        {R"({"AI Engine": 3})", 1, false, 1},
        {R"({"AI Engine": "2"})", 1, false, 1},
        {R"j({"AI Engine": 7, "AI Inference (Restart Required)": 2})j", 1, false, 1},
        {R"j({"AI Engine (Restart Required)": 0})j", 2, false, 0},
        {R"([2])", 1, false, 1},
        {R"({"AI Engine": 2)", 1, false, 1},
        {"", 1, false, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(aiEngineForSave(c.stored, c.current, c.explicitlyChanged), c.expected) << c.stored;
    }
    // Valid JSON with the usable engine 2, made too long by blanks alone: text over the size limit
    // is not considered, and the current engine is kept.
    const std::string overSize = std::string(R"({"AI Engine": 2})") + std::string(settingsFileMaxBytes, ' ');
    EXPECT_EQ(aiEngineForSave(overSize, 1, false), 1);
}

TEST_F(SettingsFileTest, FailedSaveIsReportedAndLeavesTheOldFile)
{
    struct Case {
        const char* what;
        // Called inside the loop, after the fixture has made its folders, and it builds the
        // obstacle on disk before it returns the path.
        std::function<fs::path()> prepare;  // returns the settings path to use
        const char* message;
        bool oldFileKept;
    };
    const std::string oldContent = R"({"Sort Order": 1})";
    const Case cases[] = {
        {"folder blocked by a file",
         [&] {
             // A regular file stands where the parent folder should be, so nothing can be created
             // below it and the save already fails at its lock.
             writeFile(home / "blocked", "a file");
             return home / "blocked" / "Settings.json";
         },
         "Could not lock settings at ", false},
        {"folder in the file's place",
         [&] {
             // A folder with something in it holds the place of the settings file, and a file
             // cannot take over that name.
             fs::create_directories(dataFolder / "Taken.json" / "inside");
             return dataFolder / "Taken.json";
         },
         "Could not save settings to ", false},
        {"temporary name too long",
         [&] {
             // The name has 241 + 5 = 246 characters, within the 255 bytes Linux file systems
             // commonly allow for one name, so the old file can be written. The longer temporary
             // name no longer fits.
             const fs::path path = dataFolder / (std::string(241, 's') + ".json");
             writeFile(path, oldContent);
             return path;
         },
         "Could not save settings to ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sdlLog.clear();
        const fs::path path = c.prepare();
        settingsPath = path.string();
        // Differs from the 1 in the old content, so a save that got through in part would show in
        // the kept file.
        optionSelection["Sort Order"] = 3;
        aiEngineExplicitlyChanged = true;
        saveSettings();
        EXPECT_TRUE(sdlLogHas(c.message + path.string() + ": ")) << (sdlLog.empty() ? "" : sdlLog.back());
        // The success message must not appear together with the failure.
        EXPECT_FALSE(sdlLogHas("Saved AI Engine"));
        // Not saved, so the choice is still to be written by the next save.
        EXPECT_TRUE(aiEngineExplicitlyChanged);
        if (c.oldFileKept) {
            EXPECT_EQ(readFile(path), oldContent);
        }
        EXPECT_NE(sessionLog().find("ERROR settings_save result=failed"), std::string::npos);
    }
}

TEST_F(SettingsFileTest, DeferredOptionsRunOnceTheMenuIsClosed)
{
    std::vector<std::pair<std::string, int>> calls;
    for (const char* title : {"Depth Conversion", "Upscale Resolution", "Sort Order", "Save Format"}) {
        menuCallback[title] = [&, title = std::string(title)](int index) { calls.emplace_back(title, index); };
    }
    optionSelection["Depth Conversion"] = 2;   // changed from 0
    optionSelection["Upscale Resolution"] = 1; // changed and changed back
    optionSelection["Save Format"] = 2;        // not a deferred option
    // Maps each title to the index it had when the menu change began. An option runs only if its
    // selection differs from this value when the menu has closed.
    deferredOptionStart = {{"Depth Conversion", 0}, {"Upscale Resolution", 1}, {"Save Format", 0}};

    renderer.optionsOpen = true;
    // With the menu open nothing runs and the start values are kept, because the user can still
    // change the selection again.
    applyDeferredOptions();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(deferredOptionStart.size(), 3u);

    renderer.optionsOpen = false;
    applyDeferredOptions();
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, int>>{{"Depth Conversion", 2}}));
    // The whole map is emptied, including the entries that ran nothing; otherwise the second call
    // below would compare with outdated start values.
    EXPECT_TRUE(deferredOptionStart.empty());
    applyDeferredOptions();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_FALSE(conversionRequested);  // these callbacks leave no depth work pending
}

// With the real callbacks after start-up: a new depth quality resets the
// depth conversions, and closing the menu asks for the conversion again.
TEST_F(SettingsFileTest, ClosingTheMenuAfterANewDepthQualityRequestsTheConversion)
{
    // Start-up leaves this flag set, and under it the callback would record the quality without
    // resetting anything.
    applyingStoredSettings = false;
    // Gives the reset something to clear: the name must be empty afterwards, so that the model for
    // the new quality gets loaded.
    loadedDepthModelName = "DA2-SMALL-560.onnx";
    optionSelection["Depth Conversion"] = 2;
    deferredOptionStart = {{"Depth Conversion", 0}};
    applyDeferredOptions();
    EXPECT_EQ(depthQuality, 2);
    EXPECT_TRUE(coverConversionRequested);
    EXPECT_TRUE(conversionRequested);
    EXPECT_EQ(loadedDepthModelName, "");
    // This global is not part of SettingsGlobals, so TearDown would not put it back.
    loadedDepthModelName.clear();

    // Back to the first choice before closing: nothing runs, nothing is asked for.
    restart();
    // restart() has set the flag again, so it has to be cleared a second time; with it set, a
    // callback run by mistake could go unnoticed.
    applyingStoredSettings = false;
    optionSelection["Sort Order"] = 0;
    deferredOptionStart = {{"Sort Order", 0}};
    applyDeferredOptions();
    EXPECT_FALSE(coverConversionRequested);
    EXPECT_FALSE(conversionRequested);
}

TEST(ReadAiEngineSetting, FirstNamePresentDecides)
{
    struct Case {
        const char* json;
        int expected;
    };
    // -1 means that no usable engine was found. Keys are matched with their exact case, 1.0 is not
    // an integer, and an array or a string as the root gives -1 as well. Where the current name
    // holds 5, the valid 1 under the older name does not help.
    const Case cases[] = {
        {R"({"AI Engine": 0})", 0},
        {R"({"AI Engine": 2})", 2},
        {R"({"AI Engine": -1})", -1},
        {R"({"AI Engine": 3})", -1},
        {R"({"AI Engine": 1.0})", -1},
        {R"j({"AI Engine": 5, "AI Engine (Restart Required)": 1})j", -1},
        {R"j({"AI Engine (Restart Required)": 1, "AI Inference (Restart Required)": 2})j", 1},
        {R"j({"AI Inference (Restart Required)": 2})j", 2},
        {R"({"ai engine": 2})", -1},
        {R"({})", -1},
        {R"([{"AI Engine": 2}])", -1},
        {R"("AI Engine")", -1},
    };
    for (const Case& c : cases) {
        rapidjson::Document document;
        document.Parse(c.json);
        // Every text here is valid JSON, so a -1 below comes from the lookup and not from a failed
        // parse.
        ASSERT_FALSE(document.HasParseError()) << c.json;
        EXPECT_EQ(readAiEngineSetting(document), c.expected) << c.json;
    }
}

TEST(ParseSettingsText, KeepsOnlyUsableMembers)
{
    const std::vector<OptionEntry> entries = makeOptionEntries();
    StoredSettings stored;
    std::string error;
    ASSERT_TRUE(parseSettingsText(R"({"Sort Order": 3, "Swap Eyes": 2, "Separation": 9, "videoVolume": -0.5,
        "Last 3D Mode": 9, "modelDirectory": "", "GPU Support": 1, "AI Engine": 2})",
                                  entries, stored, error))
        << error;
    // "Swap Eyes" 2 is dropped as out of range and "GPU Support" is not read; "AI Engine" is valid
    // but kept in a field of its own, so one option remains.
    EXPECT_EQ(stored.options, (std::vector<std::pair<std::string, int>>{{"Sort Order", 3}}));
    // A slider value is clamped while parsing, 9 to 1.0, so whoever applies it gets a position
    // within the track. The volume of -0.5 becomes 0 in the same way.
    EXPECT_EQ(stored.sliders, (std::vector<std::pair<std::string, double>>{{"Separation", 1.0}}));
    EXPECT_EQ(stored.videoVolume, 0.0);
    // Already translated: index 9 in the file is display mode 15.
    EXPECT_EQ(stored.lastThreeDMode, 15);
    // An empty text is a value of its own, unlike a missing key, which leaves the optional empty
    // as the next line shows.
    EXPECT_EQ(stored.modelDirectory, std::string());
    EXPECT_FALSE(stored.runtimeDirectory.has_value());
    EXPECT_EQ(stored.aiEngine, 2);
    // Clamped values and session-only options are not listed; of the eight members only "Swap
    // Eyes" is.
    ASSERT_EQ(stored.ignored.size(), 1u);
    EXPECT_EQ(stored.ignored[0].key, "Swap Eyes");

    EXPECT_FALSE(parseSettingsText("{\"Sort Order\": 3", entries, stored, error));
    EXPECT_NE(error.find("not valid JSON"), std::string::npos) << error;
    // stored still held the results of the first call, so a failed parse has to clear them; a
    // caller could otherwise apply old values.
    EXPECT_TRUE(stored.options.empty());
    EXPECT_FALSE(parseSettingsText("[]", entries, stored, error));
    EXPECT_NE(error, "");
}

TEST(SliderMappings, KnobOffsetsGiveTheThreeParameters)
{
    struct Case {
        float knob;
        float length;
        double position, strength, depth, parallaxOffset;
    };
    // The position is 0.5 + knob / length, clamped to 0 to 1. Knob 35 on 140 gives 0.75, hence 0.1
    // + 0.8 * 0.75 = 0.7, 0.25 + 0.5 * 0.75 = 0.625 and 0.02 * 0.25 = 0.005.
    const Case cases[] = {
        {0, 140, 0.5, 0.5, 0.5, 0.01},       // centred: the built-in parameters
        {-70, 140, 0.0, 0.1, 0.25, 0.02},    // low end
        {70, 140, 1.0, 0.9, 0.75, 0.0},      // high end
        {35, 140, 0.75, 0.7, 0.625, 0.005},  // three quarters
        {-500, 140, 0.0, 0.1, 0.25, 0.02},   // beyond the ends: clamped
        {500, 140, 1.0, 0.9, 0.75, 0.0},
        {10, 0, 0.0, 0.1, 0.25, 0.02},  // a track without length counts as the low end
        {10, -40, 0.0, 0.1, 0.25, 0.02},
        {NAN, 140, 0.5, 0.5, 0.5, 0.01},  // a broken knob counts as centred
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "knob " << c.knob << " on " << c.length);
        EXPECT_NEAR(sliderPosition(c.knob, c.length), c.position, 1e-12);
        EXPECT_NEAR(stereoStrengthFor(c.knob, c.length), c.strength, 1e-12);
        EXPECT_NEAR(depthRangeFor(c.knob, c.length), c.depth, 1e-12);
        const ParallaxSetting parallax = parallaxFor(c.knob, c.length);
        EXPECT_NEAR(parallax.position, c.position, 1e-12);
        EXPECT_NEAR(parallax.offset, c.parallaxOffset, 1e-12);
    }

    struct KnobCase {
        double position;
        float length;
        float knob;
    };
    // The way back is (position - 0.5) * length: 0.25 on 140 gives -35. -3 and 7 are clamped to
    // the ends, and a NaN goes to the middle.
    const KnobCase knobs[] = {
        {0.5, 140, 0}, {0.25, 140, -35}, {1, 140, 70}, {0, 170, -85}, {-3, 140, -70}, {7, 140, 70}, {NAN, 140, 0},
    };
    for (const KnobCase& k : knobs) {
        EXPECT_FLOAT_EQ(knobOffsetForPosition(k.position, k.length), k.knob) << k.position;
        // A clamped position cannot come back as itself, so those are left out; a NaN fails both
        // comparisons and is skipped too. The tolerance allows for the knob being a float.
        if (k.position >= 0 && k.position <= 1) {
            EXPECT_NEAR(sliderPosition(knobOffsetForPosition(k.position, k.length), k.length), k.position, 1e-7);
        }
    }
}

// "Display Info" and "Borderless Window" are on only when they are JSON true:
// a number, a string or null turns them off rather than being ignored.
TEST_F(SettingsFileTest, DisplayInfoAndBorderlessWindowAreOnOnlyWhenTrue)
{
    struct Case {
        const char* value;
        bool on;
    };
    const Case cases[] = {{"true", true}, {"false", false}, {"1", false}, {"\"true\"", false}, {"null", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        restart();
        // Both start at the opposite of what is expected, so the load has to write them; a value
        // that was merely ignored would fail the check.
        tooltipsShown = !c.on;
        borderlessWindow = !c.on;
        writeFile(file, std::string("{\"Display Info\": ") + c.value + ", \"Borderless Window\": " + c.value + "}");
        loadSettings();
        EXPECT_EQ(tooltipsShown, c.on);
        EXPECT_EQ(borderlessWindow, c.on);
    }
}

}  // namespace
