// The controls kept in step with the application, on the program's own
// globals (controlList, the display mode, the renderer record) without a
// window: the refresh's hover test and info line, the output-mode switches,
// the 2D/3D and fullscreen controls and the options menu's toggle.
#include "ui/controls_state.h"

#include "app/app_state.h"
#include "app/media_list.h"
#include "layout/control_placement.h"
#include "layout/controls.h"
#include "layout/theme.h"
#include "render/renderer.h"
#include "render/text_texture.h"
#include "ui/ui_services.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_timer.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

MediaItem picture(const std::string& name, int format = 0)
{
    MediaItem item;
    item.path = item.loadPath = "/pictures/" + name;
    item.fileName = item.title = name;
    item.sizeText = "2MB";
    item.stereoFormat = format;
    return item;
}

// Every global these functions read or write, taken as found and put back
// afterwards for the other tests in the binary.
struct SavedGlobals {
    std::vector<UiControl> controlList = ::controlList;
    std::vector<MediaItem> mediaList = ::mediaList;
    int currentIndex = ::currentIndex;
    int mediaSortMode = ::mediaSortMode;
    int exportFormatId = ::exportFormatId;
    int selectedDisplayMode = ::selectedDisplayMode, modeBefore2DView = ::modeBefore2DView;
    int lastThreeDMode = ::lastThreeDMode, renderMode = ::renderMode;
    bool stereoEnabled = ::stereoEnabled, isFullscreen = ::isFullscreen, tooltipsShown = ::tooltipsShown;
    bool settingsPanelOpen = ::settingsPanelOpen, videoControlsShown = ::videoControlsShown;
    bool videoOpen = ::videoOpen, lenticularProbePending = ::lenticularProbePending;
    double lastMouseMotionTime = ::lastMouseMotionTime;
    std::string settingsPath = ::settingsPath;
    std::unordered_map<std::string, int> optionSelection = ::optionSelection;
    std::unordered_map<std::string, int> deferredOptionStart = ::deferredOptionStart;
    Renderer renderer = ::renderer;

    void restore() const
    {
        ::controlList = controlList;
        ::mediaList = mediaList;
        ::currentIndex = currentIndex;
        ::mediaSortMode = mediaSortMode;
        ::exportFormatId = exportFormatId;
        ::selectedDisplayMode = selectedDisplayMode;
        ::modeBefore2DView = modeBefore2DView;
        ::lastThreeDMode = lastThreeDMode;
        ::renderMode = renderMode;
        ::stereoEnabled = stereoEnabled;
        ::isFullscreen = isFullscreen;
        ::tooltipsShown = tooltipsShown;
        ::settingsPanelOpen = settingsPanelOpen;
        ::videoControlsShown = videoControlsShown;
        ::videoOpen = videoOpen;
        ::lenticularProbePending = lenticularProbePending;
        ::lastMouseMotionTime = lastMouseMotionTime;
        ::settingsPath = settingsPath;
        ::optionSelection = optionSelection;
        ::deferredOptionStart = deferredOptionStart;
        ::renderer = renderer;
        activeControl = nullptr;
        controlHovered = false;
        infoMessageVisible = statusMessageVisible = false;
        conversionRequested = coverConversionRequested = videoDepthRestartPending = false;
        depthConversionBusy = false;
    }
};

class ControlsStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("stelvano-controls-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        settingsPath = (dir / "Settings.json").string();
        // A 1280 x 800 window at UI scale 1, size class 1 (step 80, G 24,
        // T 112): the placements' numbers below follow from these.
        renderer.windowPixelSize = {1280, 800};
        renderer.displayScale = 1;
        setUiSizeClass(1280, 1500);
        renderer.optionsOpen = false;
        renderer.infoLine.clear();
        renderer.stereoFormat = 0;
        guideOverlayOpen = false;
        tooltipsShown = true;
        isFullscreen = false;
        stereoEnabled = renderer.stereoEnabled = false;
        selectedDisplayMode = modeBefore2DView = 4;
        settingsPanelOpen = videoControlsShown = videoOpen = false;
        lenticularProbePending = false;
        mediaList.clear();
        currentIndex = -1;
        activeControl = nullptr;
        while (SDL_GetTicks() == 0) SDL_Delay(1);
        lastMouseMotionTime = SDL_GetTicks() / 1000.0;  // the controls are shown
    }
    void TearDown() override
    {
        saved.restore();
        // The size class as found (a side of 1000, 1500 or 2000 logical
        // pixels makes class 0, 1 or 2).
        const float side = sizeClass == 0 ? 1000.0f : sizeClass == 1 ? 1500.0f : 2000.0f;
        setUiSizeClass(side, side);
        fs::remove_all(dir);
    }
    const int sizeClass = uiSizeClass();
    UiControl& control(int id)
    {
        UiControl* c = findControl(controlList, id);
        EXPECT_EQ(c->id, id);
        return *c;
    }
    void pointAt(float x, float y)
    {
        renderer.mousePosition = {x, y};
        refreshControls();
    }
    void useTwoPictures(int format = 0)
    {
        mediaList = {picture("a.jpg", format), picture("b.jpg", format)};
        currentIndex = 0;
        renderer.stereoFormat = format;
    }

    const SavedGlobals saved{};
    fs::path dir;
};

TEST_F(ControlsStateTest, TheHoveredControlShowsItsTooltipInTheInfoLine)
{
    useTwoPictures();
    pointAt(80, 88);  // the centre of Open
    EXPECT_TRUE(controlHovered);
    EXPECT_EQ(control(IdOpen).hoverState, 2);
    EXPECT_TRUE(control(IdOpen).visible);
    EXPECT_EQ(renderer.infoLine, "Open Media Files");
    EXPECT_TRUE(infoMessageVisible);
    // Disc sits in the same group: in its area but not over it.
    EXPECT_EQ(control(IdDisc).hoverState, 1);

    // Away from every control nothing is hovered and the line goes.
    pointAt(640, 400);
    EXPECT_FALSE(controlHovered);
    EXPECT_EQ(control(IdOpen).hoverState, 0);
    EXPECT_TRUE(control(IdOpen).visible);  // the controls are shown
    EXPECT_FALSE(infoMessageVisible);

    // Once the controls hide, only the pointer's area shows them.
    lastMouseMotionTime = 0;
    pointAt(640, 400);
    EXPECT_FALSE(control(IdOpen).visible);
    EXPECT_FALSE(control(IdBack).visible);
    pointAt(10, 600);  // in the left band, over nothing
    EXPECT_TRUE(control(IdBack).visible);
    EXPECT_EQ(control(IdBack).hoverState, 1);
}

TEST_F(ControlsStateTest, TooltipsOffKeepTheInfoLineEmptyExceptForTheirOwnButton)
{
    useTwoPictures();
    tooltipsShown = false;
    pointAt(80, 88);
    EXPECT_TRUE(controlHovered);  // still pressable
    EXPECT_FALSE(infoMessageVisible);
    const ControlLayout help = controlPlacement(IdHelp, 1);
    pointAt(1280 + help.offsetX, help.offsetY);
    EXPECT_EQ(control(IdHelp).hoverState, 2);
    EXPECT_EQ(renderer.infoLine, "Show Tooltips");
    EXPECT_TRUE(infoMessageVisible);
}

TEST_F(ControlsStateTest, InfoTextsThatFollowTheControl)
{
    useTwoPictures();
    renderer.contentSize = {4000, 3000};
    // Batch names the export format while hovered.
    const ControlLayout batch = controlPlacement(IdBatch, 1);
    exportFormatId = 2;  // colour plus depth
    pointAt(batch.offsetX, batch.offsetY);
    EXPECT_EQ(control(IdBatch).hoverState, 2);
    EXPECT_EQ(renderer.infoLine, "Batch Convert to Color + Depth");
    // Previous shows the current item's title line instead of its tooltip,
    // rendered into the info texture even when showing the picture set the
    // line's text to that title already.
    renderer.infoLine = "a.jpg [4000x3000] 2MB";
    pointAt(80, 400);
    EXPECT_EQ(control(IdBack).hoverState, 2);
    EXPECT_EQ(control(IdBack).tooltip, "Previous Image");
    EXPECT_EQ(renderer.infoLine, "a.jpg [4000x3000] 2MB");
    EXPECT_EQ(lastInfoText, "a.jpg [4000x3000] 2MB");
    // Moving over it again renders nothing new.
    lastRenderedText = "untouched";
    pointAt(81, 400);
    EXPECT_EQ(lastRenderedText, "untouched");
    EXPECT_TRUE(infoMessageVisible);
    // The play control names what a press does.
    const ControlLayout play = controlPlacement(IdPlay, 1);
    pointAt(1280 + play.offsetX, 800 + play.offsetY);
    EXPECT_EQ(renderer.infoLine, "Start Slideshow");
    slideshowRunning = true;
    pointAt(1280 + play.offsetX, 800 + play.offsetY);
    slideshowRunning = false;
    EXPECT_EQ(control(IdPlay).icon, 36);
    EXPECT_EQ(renderer.infoLine, "Stop Slideshow");
}

TEST_F(ControlsStateTest, ASliderShowsItsValueInPercent)
{
    useTwoPictures(2);  // colour plus depth: the panel applies
    stereoEnabled = true;
    settingsPanelOpen = true;
    UiControl& strength = control(IdStrength);
    ASSERT_FLOAT_EQ(strength.sliderLength, 140);
    strength.knobOffset = 0;
    pointAt(640 - 192, 800 - 34);  // the knob at the middle of the track
    EXPECT_EQ(strength.hoverState, 2);
    EXPECT_TRUE(strength.visible);
    EXPECT_EQ(renderer.infoLine, "Stereo Strength : 50%");
    // With the knob past the right end the number is 100.
    strength.knobOffset = 90;
    pointAt(640 - 192 + 90, 800 - 34);
    EXPECT_EQ(renderer.infoLine, "Stereo Strength : 100%");
    // On the track away from the knob it counts as over the slider too.
    strength.knobOffset = -70;
    pointAt(640 - 192 + 60, 800 - 34);
    EXPECT_EQ(strength.hoverState, 2);
    EXPECT_EQ(renderer.infoLine, "Stereo Strength : 0%");
    strength.knobOffset = 0;

    // Dragged out of its area the slider stays shown and hovered.
    activeControl = &strength;
    pointAt(640, 100);
    EXPECT_TRUE(strength.visible);
    EXPECT_EQ(strength.hoverState, 2);
    EXPECT_TRUE(controlHovered);
    activeControl = nullptr;
    pointAt(640, 100);
    EXPECT_FALSE(strength.visible);  // a slider shows only near the pointer
}

TEST_F(ControlsStateTest, SbsFullInFullscreenDoublesHorizontalDistances)
{
    useTwoPictures();
    // 200 pixels from the left edge: outside Open (centre 80, radius 48) and,
    // in the normal layout, inside its group's area (0..240).
    pointAt(200, 88);
    EXPECT_NE(control(IdOpen).hoverState, 2);
    pointAt(400, 88);
    EXPECT_EQ(control(IdOpen).hoverState, 0);  // outside the group

    selectedDisplayMode = OutputSbsFull;
    isFullscreen = true;
    pointAt(200, 88);  // the centre is at 160 now, the radius 96 across
    EXPECT_EQ(control(IdOpen).hoverState, 2);
    pointAt(400, 88);  // the group reaches to 480
    EXPECT_EQ(control(IdOpen).hoverState, 1);
    // Vertical distances count double: 50 pixels below the centre is 100.
    pointAt(160, 138);
    EXPECT_NE(control(IdOpen).hoverState, 2);

    // Only fullscreen doubles.
    isFullscreen = false;
    pointAt(200, 88);
    EXPECT_NE(control(IdOpen).hoverState, 2);
}

TEST_F(ControlsStateTest, TheStartScreenKeepsItsFourControls)
{
    lastMouseMotionTime = 0;  // the controls are hidden
    pointAt(640, 400);
    for (int id : {IdMinimize, IdClose, IdOpen, IdDisc, IdLoading}) EXPECT_TRUE(control(id).visible) << id;
    for (int id : {IdOptions, IdFullscreen, IdHelp, IdBack, IdStereo3D, IdPlay, IdBatch}) {
        EXPECT_FALSE(control(id).visible) << id;
    }
    // Options shows while the pointer is in its area.
    const ControlLayout options = controlPlacement(IdOptions, 1);
    pointAt(options.offsetX, 800 + options.offsetY);
    EXPECT_TRUE(control(IdOptions).visible);
    EXPECT_EQ(control(IdOptions).hoverState, 2);
    EXPECT_EQ(renderer.infoLine, "Show Options");
}

TEST_F(ControlsStateTest, NothingChangesWhileTheGuideIsOpen)
{
    useTwoPictures();
    guideOverlayOpen = true;
    renderer.mousePosition = {80, 88};
    controlHovered = false;
    refreshControls();
    EXPECT_FALSE(controlHovered);
    EXPECT_EQ(control(IdOpen).hoverState, 0);
    guideOverlayOpen = false;
}

TEST_F(ControlsStateTest, SetDisplayModeRemembersOnlyMenuModesOtherThanDisabled)
{
    useTwoPictures(3);
    stereoEnabled = renderer.stereoEnabled = true;
    struct Case {
        int mode;
        bool select;
        int lastThreeD;  // lastThreeDMode afterwards, from 4
        int before2D;    // modeBefore2DView afterwards, from 4
    };
    const Case cases[] = {
        {5, true, 5, 5}, {11, false, 11, 4}, {15, true, 15, 15}, {1, true, 4, 1}, {14, false, 4, 4},
        {2, true, 4, 2},  // not an output mode of the menu
    };
    for (const Case& c : cases) {
        lastThreeDMode = 4;
        modeBefore2DView = 4;
        lenticularProbePending = true;
        setDisplayMode(c.mode, c.select);
        EXPECT_EQ(selectedDisplayMode, c.mode);
        EXPECT_EQ(lastThreeDMode, c.lastThreeD) << c.mode;
        EXPECT_EQ(modeBefore2DView, c.before2D) << c.mode;
    }
}

TEST_F(ControlsStateTest, SbsFullOutsideFullscreenRendersFlat)
{
    struct Case {
        int format;
        bool stereoBefore;
        int renderMode;
        bool stereoAfter;
    };
    const Case cases[] = {
        {0, true, 0, false},  // a 2D picture: flat, 3D off
        {3, true, 1, true},   // side by side: one eye, 3D stays on
        {2, false, 1, false},
    };
    for (const Case& c : cases) {
        useTwoPictures(c.format);
        stereoEnabled = renderer.stereoEnabled = c.stereoBefore;
        setDisplayMode(OutputSbsFull, true);
        EXPECT_EQ(renderMode, c.renderMode) << c.format;
        EXPECT_EQ(renderer.outputMode, c.renderMode) << c.format;
        EXPECT_EQ(stereoEnabled, c.stereoAfter) << c.format;
        EXPECT_EQ(renderer.stereoEnabled, c.stereoAfter) << c.format;
        // In fullscreen the mode itself.
        isFullscreen = true;
        stereoEnabled = renderer.stereoEnabled = c.stereoBefore;
        setDisplayMode(OutputSbsFull, true);
        EXPECT_EQ(renderMode, OutputSbsFull) << c.format;
        isFullscreen = false;
    }
}

TEST_F(ControlsStateTest, SetDisplayModeWithNothingShownChangesNoRenderMode)
{
    renderMode = renderer.outputMode = 0;
    stereoEnabled = renderer.stereoEnabled = true;
    setDisplayMode(5, true);
    EXPECT_EQ(selectedDisplayMode, 5);
    EXPECT_EQ(renderMode, 0);
    EXPECT_TRUE(stereoEnabled);
    EXPECT_EQ(control(IdStereo3D).icon, 27);  // the toggle follows at once
}

TEST_F(ControlsStateTest, LightFieldWaitsForTheStartUpProbe)
{
    useTwoPictures(3);
    stereoEnabled = renderer.stereoEnabled = true;
    selectedDisplayMode = OutputLightField;
    lenticularProbePending = true;  // the output is held until the probe
    applySourceFormat(3);
    EXPECT_EQ(renderMode, 1);
    lenticularProbePending = false;
    applySourceFormat(3);
    EXPECT_EQ(renderMode, OutputLightField);
    applySourceFormat(0);  // a flat source there turns 3D off
    EXPECT_EQ(renderMode, 0);
    EXPECT_FALSE(stereoEnabled);
}

TEST_F(ControlsStateTest, TheThreeDToggleFollowsTheFlagAndTheMode)
{
    struct Case {
        bool stereo;
        int mode;
        int icon;
        const char* tooltip;
    };
    const Case cases[] = {
        {true, 4, 27, "Revert to 2D"}, {false, 4, 28, "Switch to 3D"}, {false, 14, 27, "Switch to 3D"},
        {true, 14, 27, "Revert to 2D"}, {true, 1, 38, "Revert to 2D"}, {false, 1, 39, "Switch to 3D"},
    };
    for (const Case& c : cases) {
        stereoEnabled = c.stereo;
        selectedDisplayMode = c.mode;
        update3DToggleControl();
        EXPECT_EQ(control(IdStereo3D).icon, c.icon) << c.stereo << " " << c.mode;
        EXPECT_EQ(control(IdStereo3D).tooltip, c.tooltip) << c.stereo << " " << c.mode;
    }
}

TEST_F(ControlsStateTest, TheSettingsPanelStaysOpenOnlyWith3D)
{
    stereoEnabled = true;
    toggle3DSettingsPanel();
    EXPECT_TRUE(settingsPanelOpen);
    EXPECT_EQ(control(IdSettings).icon, 15);
    EXPECT_EQ(control(IdSettings).tooltip, "Close 3D Settings");
    set3DEnabled(true);
    EXPECT_TRUE(settingsPanelOpen);
    EXPECT_EQ(control(IdSettings).icon, 15);
    set3DEnabled(false);
    EXPECT_FALSE(settingsPanelOpen);
    EXPECT_FALSE(renderer.stereoEnabled);
    EXPECT_EQ(control(IdSettings).icon, 19);
    EXPECT_EQ(control(IdSettings).tooltip, "Open 3D Settings");
    EXPECT_EQ(control(IdStereo3D).icon, 28);
    set3DEnabled(true);
    EXPECT_FALSE(settingsPanelOpen);  // not reopened
    toggle3DSettingsPanel();
    close3DSettingsPanel();
    EXPECT_FALSE(settingsPanelOpen);
    EXPECT_EQ(control(IdSettings).icon, 19);
}

TEST_F(ControlsStateTest, TheOptionsMenuClosesThePanelAndSavesOnEveryClose)
{
    stereoEnabled = true;
    toggle3DSettingsPanel();
    toggleOptionsPanel();
    EXPECT_TRUE(renderer.optionsOpen);
    EXPECT_EQ(control(IdOptions).icon, 15);
    EXPECT_FALSE(settingsPanelOpen);
    EXPECT_EQ(control(IdSettings).icon, 19);
    EXPECT_FALSE(fs::exists(settingsPath));  // opening saves nothing
    toggleOptionsPanel();
    EXPECT_FALSE(renderer.optionsOpen);
    EXPECT_EQ(control(IdOptions).icon, 18);
    EXPECT_TRUE(fs::exists(settingsPath));
    fs::remove(settingsPath);
    toggleOptionsPanel();
    toggleOptionsPanel();
    EXPECT_TRUE(fs::exists(settingsPath));
    EXPECT_FALSE(conversionRequested);
}

TEST_F(ControlsStateTest, ClosingTheMenuAppliesTheDeferredChoice)
{
    useTwoPictures();
    toggleOptionsPanel();
    // "Sort Order" chosen while open: Z-A, recorded as the menu does.
    deferredOptionStart["Sort Order"] = optionSelection["Sort Order"];
    optionSelection["Sort Order"] = 1;
    toggleOptionsPanel();
    EXPECT_TRUE(deferredOptionStart.empty());
    EXPECT_EQ(mediaSortMode, 1);
}

TEST_F(ControlsStateTest, ClosingTheMenuAnnouncesTheDepthWorkItAskedFor)
{
    struct Case {
        const char* name;
        bool videoModel, photoReset, stereo, video;
        const char* message;  // nullptr: none
        bool loading;
    };
    const Case cases[] = {
        {"PhotoResetIn3D", false, true, true, false, "Loading Depth Model, Please Wait", true},
        {"PhotoResetIn2D", false, true, false, false, nullptr, false},
        {"VideoModelWhileAVideoPlays", true, false, true, true, "Loading Video Depth Model", false},
        {"VideoModelWithA2DVideo", true, false, false, true, nullptr, false},
        {"VideoModelOnAPicture", true, true, true, false, "Loading Depth Model, Please Wait", true},
    };
    for (const Case& c : cases) {
        useTwoPictures();
        videoOpen = c.video;
        stereoEnabled = c.stereo;
        lastHelpText = "before";
        statusMessageVisible = depthConversionBusy = conversionRequested = false;
        toggleOptionsPanel();
        videoDepthRestartPending = c.videoModel;
        coverConversionRequested = c.photoReset;
        toggleOptionsPanel();
        EXPECT_TRUE(conversionRequested) << c.name;
        EXPECT_EQ(lastHelpText, c.message ? c.message : "before") << c.name;
        EXPECT_EQ(statusMessageVisible, c.message != nullptr) << c.name;
        EXPECT_EQ(depthConversionBusy, c.loading) << c.name;
        EXPECT_TRUE(fs::exists(settingsPath)) << c.name;
        fs::remove(settingsPath);
        videoDepthRestartPending = coverConversionRequested = false;
    }
    videoOpen = false;
}

TEST_F(ControlsStateTest, TheOptionsMenuHidesTheVideoBarWhileOpen)
{
    useTwoPictures();
    videoOpen = true;  // a video plays (the player itself is not needed here)
    showVideoControls(true);
    ASSERT_TRUE(control(IdVideoSeek).visible);
    toggleOptionsPanel();
    EXPECT_FALSE(control(IdVideoSeek).visible);
    EXPECT_FALSE(control(IdVideoVolume).visible);
    toggleOptionsPanel();
    EXPECT_TRUE(control(IdVideoSeek).visible);
    EXPECT_TRUE(control(IdVideoVolume).visible);
    // The 3D settings panel takes the bar's place while open.
    stereoEnabled = true;
    toggle3DSettingsPanel();
    EXPECT_FALSE(control(IdVideoSeek).visible);
    close3DSettingsPanel();
    EXPECT_TRUE(control(IdVideoSeek).visible);
    videoOpen = false;
}

TEST_F(ControlsStateTest, FullscreenStateResetsTheViewAndTheControl)
{
    renderer.zoom = 2.5;
    renderer.pan = {30, -12};
    isFullscreen = true;  // no window: the flag stays as the application keeps it
    windowMaximized = true;
    syncFullscreenState();
    windowMaximized = false;
    EXPECT_DOUBLE_EQ(renderer.zoom, 1.0);
    EXPECT_FLOAT_EQ(renderer.pan.x, 0);
    EXPECT_FLOAT_EQ(renderer.pan.y, 0);
    EXPECT_TRUE(renderer.fullscreen);
    EXPECT_TRUE(renderer.maximized);
    EXPECT_EQ(control(IdFullscreen).icon, 9);
    EXPECT_EQ(control(IdFullscreen).tooltip, "Leave Fullscreen");
    // SBS Full follows the fullscreen flag.
    useTwoPictures(3);
    stereoEnabled = renderer.stereoEnabled = true;
    selectedDisplayMode = OutputSbsFull;
    syncFullscreenState();
    EXPECT_EQ(renderMode, OutputSbsFull);
    isFullscreen = false;
    syncFullscreenState();
    EXPECT_EQ(renderMode, 1);
    EXPECT_EQ(control(IdFullscreen).icon, 8);
    EXPECT_EQ(control(IdFullscreen).tooltip, "Enter Fullscreen");
}

TEST_F(ControlsStateTest, TheControlRecordsStartAsTheTableSays)
{
    std::vector<UiControl> fresh = makeControlList(true);
    for (const UiControl& c : fresh) {
        const bool transparent = c.id == IdLoading || c.id == IdDepth || c.id == IdPlay || c.id == IdTrackSelection;
        EXPECT_DOUBLE_EQ(c.opacity, transparent ? 0.0 : 1.0) << c.id;
        EXPECT_EQ(c.hoverState, c.id == IdLoading ? 2 : 0) << c.id;
        for (float channel : c.tint) EXPECT_FLOAT_EQ(channel, 1.0f) << c.id;
    }
    EXPECT_EQ(findControl(fresh, IdHelp)->tooltip, "Hide Tooltips");
    std::vector<UiControl> off = makeControlList(false);
    EXPECT_EQ(findControl(off, IdHelp)->tooltip, "Show Tooltips");
}

}  // namespace
