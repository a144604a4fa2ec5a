// The event dispatch driven with hand-made SDL events and no window
// (renderer.window null), and the shell's control actions and open-file
// dialog callback. Effects are read from the globals, the pending selection
// and the session log.
#include "app/app_callbacks.h"
#include "app/app_state.h"
#include "app/shell_actions.h"
#include "app/window_state.h"
#include "common/session_log.h"
#include "depth/depth_services.h"
#include "layout/control_placement.h"
#include "layout/controls.h"
#include "layout/theme.h"
#include "render/renderer.h"
#include "render/text_texture.h"
#include "render/ui_fonts.h"
#include "ui/controls_state.h"
#include "ui/options_menu.h"
#include "ui/ui_services.h"

#include <gtest/gtest.h>

#include "file_helpers.h"
#include "synthetic_events.h"

#include <SDL3/SDL_thread.h>
#include <SDL3/SDL_timer.h>
#include <SDL3_ttf/SDL_ttf.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

SDL_AppResult motion(float x, float y, float dx, float dy)
{
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return appEvent(&e);
}

SDL_AppResult dropFile(const std::string& path)
{
    SDL_Event e{};
    e.type = SDL_EVENT_DROP_FILE;
    e.drop.type = SDL_EVENT_DROP_FILE;
    e.drop.data = path.c_str();  // SDL owns the text of real events; here it outlives the call
    return appEvent(&e);
}

SDL_AppResult windowEvent(SDL_EventType type, SDL_WindowID window = 0, Sint32 data1 = 0, Sint32 data2 = 0)
{
    SDL_Event e{};
    e.type = type;
    e.window.type = type;
    e.window.windowID = window;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return appEvent(&e);
}

std::vector<std::string> takePendingSelection()
{
    std::lock_guard<std::mutex> lock(selectionMutex);
    std::vector<std::string> taken;
    taken.swap(pendingSelection);
    return taken;
}

MediaItem picture(const std::string& name)
{
    MediaItem item;
    item.path = item.loadPath = "/pictures/" + name;
    item.fileName = item.title = name;
    item.stereoFormat = 0;
    return item;
}

// The transient state of the dispatch at its start values, before and after
// each test.
void resetDispatchState()
{
    mediaList.clear();
    currentIndex = -1;
    takePendingSelection();
    deferredTasks.clear();
    stepKeyLatch = false;
    leftButtonHeld = false;
    pressConsumed = false;
    lastLeftReleaseTime = 0;
    pointerMoved = false;
    seekDragActive = false;
    activeControl = nullptr;
    panDragActive = false;
    panDragDelta[0] = panDragDelta[1] = 0;
    zoomNotches = 0;
    uiBusy = false;
    depthConversionBusy = false;
    depthModelDownload.downloading = false;
    videoDepthModelDownload.downloading = false;
    superResolutionModelDownload.downloading = false;
    guideOverlayOpen = false;
    guidePausedPlayback = false;
    isFullscreen = false;
    windowMaximized = false;
    mouseOutsideWindow = false;
    slideshowRunning = false;
    prefetchRunning = false;
    liveSourceActive = false;
    titleListRequested = false;
    movieResume = MovieResume{};
    renderer.optionsOpen = false;
    renderer.loading = false;
    renderer.maximized = false;
    renderer.stepBackPending = false;
    renderer.stepForwardPending = false;
    stepRequested = false;
    itemChangePending = false;
    lastItemChangeTime = 0;
    navigationDirection = 1;
    windowPixelRatio = 1.0f;
    dialogOpen = false;
    takeDialogFailure();
    quitRequested = false;
    settingsPanelOpen = false;
    {
        std::lock_guard<std::mutex> lock(folderDialogMutex);
        folderDialogResult.clear();
    }
}

// Shared state that the program sets up before main and the tests change:
// taken as found and put back afterwards, for the other tests in the binary.
struct SharedState {
    std::unordered_map<std::string, int> optionSelection = ::optionSelection;
    std::unordered_map<std::string, std::function<void(int)>> menuCallback = ::menuCallback;
    std::vector<UiControl> controlList = ::controlList;
    int selectedDisplayMode = ::selectedDisplayMode, modeBefore2DView = ::modeBefore2DView;
    int lastThreeDMode = ::lastThreeDMode, renderMode = ::renderMode, outputMode = renderer.outputMode;
    bool stereoEnabled = ::stereoEnabled;
    int swapEyesMode = ::swapEyesMode, swapEyes = renderer.swapEyes, exportFormatId = ::exportFormatId;
    double zoomTarget = ::zoomTarget;
    int motionSkipCount = ::motionSkipCount;
    float displayScale = renderer.displayScale;
    Vec2f mousePosition = renderer.mousePosition;
    Vec2f windowPixelSize = renderer.windowPixelSize;
    std::string settingsPath = ::settingsPath;
    bool tooltipsShown = ::tooltipsShown;
    int batchFolderMode = ::batchFolderMode;
    DialogCalls dialogCalls = ::dialogCalls;

    void restore() const
    {
        ::optionSelection = optionSelection;
        ::menuCallback = menuCallback;
        ::controlList = controlList;
        ::selectedDisplayMode = selectedDisplayMode;
        ::modeBefore2DView = modeBefore2DView;
        ::lastThreeDMode = lastThreeDMode;
        ::renderMode = renderMode;
        renderer.outputMode = outputMode;
        ::stereoEnabled = renderer.stereoEnabled = stereoEnabled;
        ::swapEyesMode = swapEyesMode;
        renderer.swapEyes = swapEyes;
        ::exportFormatId = exportFormatId;
        ::zoomTarget = zoomTarget;
        ::motionSkipCount = motionSkipCount;
        renderer.displayScale = displayScale;
        renderer.mousePosition = mousePosition;
        renderer.windowPixelSize = windowPixelSize;
        ::settingsPath = settingsPath;
        ::tooltipsShown = tooltipsShown;
        ::batchFolderMode = batchFolderMode;
        ::dialogCalls = dialogCalls;
    }
};

class EventDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("stelvano-event-dispatch-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        settingsPath = (dir / "Settings.json").string();  // closing the options menu saves
        SessionLog::resetForTesting();
        SessionLog::open(dir);
        resetDispatchState();
        for (UiControl& c : controlList) c.action = nullptr;
        // A release time of 0 means "no earlier release"; the clock must have
        // left 0 for the double-click tests.
        while (SDL_GetTicks() == 0) SDL_Delay(1);
    }
    void TearDown() override
    {
        // A slideshow started by a test converts its pictures on the depth
        // thread; it must end before the next test, and before the program's
        // globals go at exit.
        stopDepthThread();
        resetDispatchState();
        shared.restore();
        SessionLog::resetForTesting();
        fs::remove_all(dir);
    }
    std::string log() const { return readFile(dir / "error_log.txt"); }
    void useThreePictures()
    {
        mediaList = {picture("a.jpg"), picture("b.jpg"), picture("c.jpg")};
        currentIndex = 1;
    }
    void clearStepRequests()
    {
        renderer.stepBackPending = renderer.stepForwardPending = stepRequested = false;
        itemChangePending = false;
    }

    const SharedState shared{};
    fs::path dir;
};

TEST_F(EventDispatchTest, QuitEndsTheProgramAndACloseRequestWaitsForIt)
{
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    EXPECT_EQ(appEvent(&quit), SDL_APP_SUCCESS);
    // SDL follows the close request of the last window with SDL_EVENT_QUIT.
    EXPECT_EQ(windowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED), SDL_APP_CONTINUE);
}

TEST_F(EventDispatchTest, HoldingAStepKeyStepsOnce)
{
    useThreePictures();
    EXPECT_EQ(press(SDLK_D), SDL_APP_CONTINUE);
    EXPECT_TRUE(renderer.stepForwardPending);
    EXPECT_TRUE(stepRequested);
    EXPECT_TRUE(stepKeyLatch);

    clearStepRequests();
    press(SDLK_D, SDL_KMOD_NONE, true);  // the key repeats while held
    press(SDLK_D, SDL_KMOD_NONE, true);
    EXPECT_FALSE(renderer.stepForwardPending);
    EXPECT_FALSE(stepRequested);

    // A second step key while the first is held does nothing.
    press(SDLK_A);
    EXPECT_FALSE(renderer.stepBackPending);
    EXPECT_FALSE(stepRequested);

    // Any release frees the latch; the next press steps again.
    release(SDLK_D);
    EXPECT_FALSE(stepKeyLatch);
    press(SDLK_A);
    EXPECT_TRUE(renderer.stepBackPending);
    EXPECT_TRUE(stepRequested);
}

TEST_F(EventDispatchTest, EveryStepKeyIsLatched)
{
    useThreePictures();
    for (SDL_Keycode back : {SDLK_A, SDLK_LEFT, SDLK_UP, SDLK_KP_4, SDLK_KP_8}) {
        clearStepRequests();
        press(back);
        EXPECT_TRUE(renderer.stepBackPending) << SDL_GetKeyName(back);
        release(back);
    }
    for (SDL_Keycode forward : {SDLK_D, SDLK_RIGHT, SDLK_DOWN, SDLK_KP_2, SDLK_KP_6}) {
        clearStepRequests();
        press(forward);
        EXPECT_TRUE(renderer.stepForwardPending) << SDL_GetKeyName(forward);
        release(forward);
    }
}

TEST_F(EventDispatchTest, EscapeWithTheOptionsMenuOpenOnlyClosesTheMenu)
{
    renderer.optionsOpen = true;
    EXPECT_EQ(press(SDLK_ESCAPE), SDL_APP_CONTINUE);
    EXPECT_FALSE(renderer.optionsOpen);
    EXPECT_TRUE(fs::exists(settingsPath));  // closing the menu saved the settings
    // The second Escape, with the menu closed, ends the program.
    EXPECT_EQ(press(SDLK_ESCAPE), SDL_APP_SUCCESS);
}

TEST_F(EventDispatchTest, EscapeRestoresAMaximisedWindowFirst)
{
    windowMaximized = true;
    renderer.maximized = true;
    zoomTarget = 2.0;
    EXPECT_EQ(press(SDLK_ESCAPE), SDL_APP_CONTINUE);
    EXPECT_FALSE(windowMaximized);
    EXPECT_FALSE(renderer.maximized);
    EXPECT_DOUBLE_EQ(zoomTarget, 1.0);
    EXPECT_EQ(motionSkipCount, 1);
    EXPECT_EQ(press(SDLK_ESCAPE), SDL_APP_SUCCESS);
}

TEST_F(EventDispatchTest, EscapeDoesNotEndTheProgramWhileADialogIsOpen)
{
    uiBusy = true;
    EXPECT_EQ(press(SDLK_ESCAPE), SDL_APP_CONTINUE);
    uiBusy = false;
    EXPECT_EQ(press(SDLK_ESCAPE), SDL_APP_SUCCESS);
}

TEST_F(EventDispatchTest, TabTogglesTheOptionsMenuOnlyWhenPlain)
{
    EXPECT_EQ(press(SDLK_TAB), SDL_APP_CONTINUE);
    EXPECT_TRUE(renderer.optionsOpen);
    press(SDLK_TAB, SDL_KMOD_LCTRL);
    EXPECT_TRUE(renderer.optionsOpen);
    press(SDLK_TAB, SDL_KMOD_NONE, true);
    EXPECT_TRUE(renderer.optionsOpen);
    press(SDLK_TAB, SDL_KMOD_LSHIFT);
    EXPECT_FALSE(renderer.optionsOpen);
}

TEST_F(EventDispatchTest, BusyModeLetsOnlyTheFullscreenKeysThrough)
{
    useThreePictures();
    depthModelDownload.downloading = true;
    EXPECT_EQ(press(SDLK_D), SDL_APP_CONTINUE);
    EXPECT_FALSE(renderer.stepForwardPending);
    EXPECT_FALSE(stepKeyLatch);
    EXPECT_EQ(press(SDLK_TAB), SDL_APP_CONTINUE);
    EXPECT_FALSE(renderer.optionsOpen);
    EXPECT_EQ(press(SDLK_ESCAPE), SDL_APP_CONTINUE);  // does not end the program
    EXPECT_EQ(press(SDLK_F), SDL_APP_CONTINUE);       // goes through (no window to switch here)

    // Wheel and drops are ignored; a drag in progress is cancelled.
    wheel(2.0f);
    EXPECT_DOUBLE_EQ(zoomNotches, 0.0);
    dropFile("/pictures/new.jpg");
    EXPECT_TRUE(takePendingSelection().empty());
    panDragActive = true;
    leftButtonHeld = true;
    motion(40, 30, 3, 0);
    EXPECT_FALSE(panDragActive);
    EXPECT_FLOAT_EQ(renderer.mousePosition.x, 40);  // motion goes on to the main view
    EXPECT_TRUE(pointerMoved);

    // A key release still frees the step latch.
    stepKeyLatch = true;
    release(SDLK_D);
    EXPECT_FALSE(stepKeyLatch);

    // The other two downloads count as busy too; when all end, keys work again.
    depthModelDownload.downloading = false;
    superResolutionModelDownload.downloading = true;
    press(SDLK_D);
    EXPECT_FALSE(renderer.stepForwardPending);
    superResolutionModelDownload.downloading = false;
    videoDepthModelDownload.downloading = true;
    press(SDLK_D);
    EXPECT_FALSE(renderer.stepForwardPending);
    videoDepthModelDownload.downloading = false;
    press(SDLK_D);
    EXPECT_TRUE(renderer.stepForwardPending);
}

TEST_F(EventDispatchTest, BusyModeLeftButtonConsumesThePress)
{
    depthModelDownload.downloading = true;
    lastLeftReleaseTime = 5.0;
    leftButton(true, 20, 25);
    EXPECT_TRUE(pressConsumed);
    EXPECT_DOUBLE_EQ(lastLeftReleaseTime, 0.0);
    EXPECT_FLOAT_EQ(renderer.mousePosition.x, 20);
    EXPECT_FALSE(leftButtonHeld);  // the normal press path did not run
    EXPECT_FALSE(panDragActive);
    leftButtonHeld = true;
    leftButton(false, 21, 25);
    EXPECT_FALSE(pressConsumed);
    EXPECT_FALSE(leftButtonHeld);
    EXPECT_DOUBLE_EQ(lastLeftReleaseTime, 0.0);
}

TEST_F(EventDispatchTest, WheelFractionsAddUp)
{
    wheel(0.3f);
    wheel(0.3f);
    wheel(0.5f);
    EXPECT_NEAR(zoomNotches, 1.1, 1e-6);
    // The flipped direction counts the other way.
    wheel(0.5f, SDL_MOUSEWHEEL_FLIPPED);
    EXPECT_NEAR(zoomNotches, 0.6, 1e-6);
    // Over the open menu the wheel scrolls it instead of zooming.
    renderer.optionsOpen = true;
    wheel(3.0f);
    EXPECT_NEAR(zoomNotches, 0.6, 1e-6);
}

TEST_F(EventDispatchTest, ADroppedTextFileIsIgnoredWithoutARecord)
{
    EXPECT_EQ(dropFile("/documents/notes.txt"), SDL_APP_CONTINUE);
    EXPECT_TRUE(takePendingSelection().empty());
    EXPECT_EQ(log().find("media_selection_queued"), std::string::npos) << log();
}

TEST_F(EventDispatchTest, ADroppedPictureQueuesASelection)
{
    mouseOutsideWindow = true;
    dropFile("/pictures/Holiday.JPG");
    EXPECT_EQ(takePendingSelection(), std::vector<std::string>{"/pictures/Holiday.JPG"});
    EXPECT_FALSE(mouseOutsideWindow);
    EXPECT_NE(log().find("ms INFO media_selection_queued source=drop count=1\n"), std::string::npos) << log();
}

TEST_F(EventDispatchTest, OfSeveralDroppedFilesTheLastIsOpened)
{
    dropFile("/pictures/a.png");
    dropFile("/pictures/b.png");
    dropFile("/videos/c.mkv");
    dropFile("/documents/d.pdf");  // ignored: the last accepted one stays
    EXPECT_EQ(takePendingSelection(), std::vector<std::string>{"/videos/c.mkv"});
}

TEST_F(EventDispatchTest, TheGuideOverlayOwnsKeysAndMouseAndADropClosesIt)
{
    useThreePictures();
    guideOverlayOpen = true;
    press(SDLK_D);
    EXPECT_FALSE(renderer.stepForwardPending);
    EXPECT_FALSE(stepKeyLatch);
    press(SDLK_TAB);
    EXPECT_FALSE(renderer.optionsOpen);
    wheel(1.0f);
    EXPECT_DOUBLE_EQ(zoomNotches, 0.0);
    EXPECT_TRUE(guideOverlayOpen);
    // Escape closes the guide and goes no further (it would end the program).
    EXPECT_EQ(press(SDLK_ESCAPE), SDL_APP_CONTINUE);
    EXPECT_FALSE(guideOverlayOpen);
    EXPECT_FALSE(guidePausedPlayback);

    guideOverlayOpen = true;
    guidePausedPlayback = true;
    dropFile("/pictures/new.jpg");
    EXPECT_FALSE(guideOverlayOpen);
    EXPECT_FALSE(guidePausedPlayback);
    EXPECT_EQ(takePendingSelection(), std::vector<std::string>{"/pictures/new.jpg"});
}

TEST_F(EventDispatchTest, SwapEyesKeys)
{
    press(SDLK_EQUALS);
    EXPECT_EQ(optionSelection["Swap Eyes"], 1);
    EXPECT_EQ(swapEyesMode, 1);
    EXPECT_EQ(renderer.swapEyes, 1);
    press(SDLK_MINUS, SDL_KMOD_LCTRL);  // any modifiers
    EXPECT_EQ(optionSelection["Swap Eyes"], 0);
    EXPECT_EQ(swapEyesMode, 0);
    EXPECT_EQ(renderer.swapEyes, 0);
    press(SDLK_KP_PLUS, SDL_KMOD_NONE, true);  // repeats too
    EXPECT_EQ(optionSelection["Swap Eyes"], 1);
    EXPECT_EQ(renderer.swapEyes, 1);
    press(SDLK_KP_MINUS);
    EXPECT_EQ(optionSelection["Swap Eyes"], 0);
    EXPECT_EQ(renderer.swapEyes, 0);
    EXPECT_FALSE(fs::exists(settingsPath));  // not saved here
}

TEST_F(EventDispatchTest, OneKeyMovesToTheNextThreeDMode)
{
    stereoEnabled = renderer.stereoEnabled = true;
    selectedDisplayMode = 4;  // Natural Color, position 0
    press(SDLK_1);
    EXPECT_EQ(selectedDisplayMode, 5);
    EXPECT_EQ(optionSelection["3D Mode"], 1);
    EXPECT_TRUE(fs::exists(settingsPath));

    // Light Field wraps around to the first mode, skipping Disabled. (A
    // flat source may have turned 3D off on the way; it is on again here.)
    stereoEnabled = renderer.stereoEnabled = true;
    selectedDisplayMode = 15;
    press(SDLK_1);
    EXPECT_EQ(selectedDisplayMode, 4);
    EXPECT_EQ(optionSelection["3D Mode"], 0);

    // Not with a modifier, not on repeat, not while busy.
    stereoEnabled = renderer.stereoEnabled = true;
    press(SDLK_1, SDL_KMOD_LALT);
    press(SDLK_1, SDL_KMOD_NONE, true);
    uiBusy = true;
    press(SDLK_1);
    EXPECT_EQ(selectedDisplayMode, 4);
    EXPECT_EQ(optionSelection["3D Mode"], 0);
}

TEST_F(EventDispatchTest, SpaceAndKeypadFiveToggle3DOnAPicture)
{
    mediaList = {picture("a_sbs.jpg")};
    mediaList[0].stereoFormat = 3;  // side by side: no conversion needed
    currentIndex = 0;
    selectedDisplayMode = 4;
    press(SDLK_SPACE);
    EXPECT_TRUE(stereoEnabled);
    press(SDLK_SPACE, SDL_KMOD_NONE, true);  // also on repeat
    EXPECT_FALSE(stereoEnabled);
    press(SDLK_KP_5);
    EXPECT_TRUE(stereoEnabled);

    // Not while a conversion or a pre-load runs or a live source is shown.
    depthConversionBusy = true;
    press(SDLK_SPACE);
    press(SDLK_KP_5);
    depthConversionBusy = false;
    prefetchRunning = true;
    press(SDLK_SPACE);
    prefetchRunning = false;
    liveSourceActive = true;
    press(SDLK_KP_5);
    liveSourceActive = false;
    EXPECT_TRUE(stereoEnabled);
}

TEST_F(EventDispatchTest, ExportKeyDuringASlideshowExportsFromADeferredTask)
{
    mediaList = {picture("a_rgbd.png"), picture("b.png")};
    mediaList[0].stereoFormat = 2;  // colour plus depth
    currentIndex = 0;
    slideshowRunning = true;
    press(SDLK_E, SDL_KMOD_NONE, true);  // not on repeat
    EXPECT_TRUE(slideshowRunning);
    EXPECT_TRUE(deferredTasks.empty());
    press(SDLK_E);
    EXPECT_FALSE(slideshowRunning);
    EXPECT_EQ(deferredTasks.size(), 1u);

    // A flat picture has nothing to export.
    deferredTasks.clear();
    mediaList[0].stereoFormat = 0;
    slideshowRunning = true;
    press(SDLK_E);
    EXPECT_TRUE(slideshowRunning);
    EXPECT_TRUE(deferredTasks.empty());
}

TEST_F(EventDispatchTest, DoubleClickOnTheContentTogglesMaximisation)
{
    leftButton(true);
    EXPECT_TRUE(leftButtonHeld);
    EXPECT_TRUE(panDragActive);  // a press on the content starts a pan drag
    leftButton(false);
    EXPECT_FALSE(windowMaximized);
    EXPECT_FALSE(panDragActive);
    leftButton(true);
    leftButton(false);
    EXPECT_TRUE(windowMaximized);
    leftButton(true);
    leftButton(false);  // a third quick release toggles again
    EXPECT_FALSE(windowMaximized);
}

TEST_F(EventDispatchTest, DoubleClickDoesNothingInFullscreenOrWithTheMenuOpen)
{
    isFullscreen = true;
    for (int i = 0; i < 2; ++i) {
        leftButton(true);
        leftButton(false);
    }
    EXPECT_FALSE(windowMaximized);

    isFullscreen = false;
    lastLeftReleaseTime = 0;
    renderer.optionsOpen = true;
    for (int i = 0; i < 2; ++i) {
        leftButton(true);
        leftButton(false);
    }
    EXPECT_FALSE(windowMaximized);
    EXPECT_DOUBLE_EQ(lastLeftReleaseTime, 0.0);  // presses in the menu are consumed
}

TEST_F(EventDispatchTest, MotionDragsTheKnobOfTheActiveSlider)
{
    UiControl* slider = findControl(controlList, IdStrength);
    ASSERT_EQ(slider->id, IdStrength);
    int actions = 0;
    slider->action = [&] { ++actions; };
    renderer.displayScale = 1.0f;
    slider->sliderLength = 100;
    slider->knobOffset = 0;
    slider->knobOffset2 = 7;
    activeControl = slider;
    leftButtonHeld = true;
    motion(50, 50, 12, 0);
    EXPECT_FLOAT_EQ(slider->knobOffset, 12);
    EXPECT_FLOAT_EQ(slider->knobOffset2, 0);
    EXPECT_EQ(actions, 1);
    motion(150, 50, 100, 0);  // the knob stops at the end of its track
    EXPECT_FLOAT_EQ(slider->knobOffset, 50);
    EXPECT_EQ(actions, 2);
    // Without the button held, the drag ends.
    leftButtonHeld = false;
    motion(60, 50, 10, 0);
    EXPECT_EQ(activeControl, nullptr);
    EXPECT_EQ(actions, 2);
}

TEST_F(EventDispatchTest, WindowEventsOfTheMainWindow)
{
    windowEvent(SDL_EVENT_WINDOW_MAXIMIZED);
    EXPECT_TRUE(windowMaximized);
    EXPECT_TRUE(renderer.maximized);
    windowEvent(SDL_EVENT_WINDOW_RESTORED);
    EXPECT_FALSE(windowMaximized);
    EXPECT_FALSE(renderer.maximized);
    windowEvent(SDL_EVENT_WINDOW_MOUSE_LEAVE);
    EXPECT_TRUE(mouseOutsideWindow);
    windowEvent(SDL_EVENT_WINDOW_MOUSE_ENTER);
    EXPECT_FALSE(mouseOutsideWindow);

    activeControl = findControl(controlList, IdDepth);
    leftButtonHeld = true;
    windowEvent(SDL_EVENT_WINDOW_FOCUS_LOST);
    EXPECT_EQ(activeControl, nullptr);
    EXPECT_FALSE(leftButtonHeld);

    windowEvent(SDL_EVENT_WINDOW_ENTER_FULLSCREEN);
    windowEvent(SDL_EVENT_WINDOW_LEAVE_FULLSCREEN);
    EXPECT_NE(log().find(" INFO fullscreen_event kind=entered\n"), std::string::npos) << log();
    EXPECT_NE(log().find(" INFO fullscreen_event kind=left\n"), std::string::npos) << log();
}

TEST_F(EventDispatchTest, EventsOfAnotherWindowAreIgnored)
{
    windowEvent(SDL_EVENT_WINDOW_MAXIMIZED, 42);
    EXPECT_FALSE(windowMaximized);
    windowEvent(SDL_EVENT_WINDOW_MOUSE_LEAVE, 42);
    EXPECT_FALSE(mouseOutsideWindow);
}

TEST_F(EventDispatchTest, DisplayEventsAreLogged)
{
    SDL_Event e{};
    e.type = SDL_EVENT_DISPLAY_ADDED;
    e.display.type = SDL_EVENT_DISPLAY_ADDED;
    e.display.displayID = 3;
    EXPECT_EQ(appEvent(&e), SDL_APP_CONTINUE);
    e.type = SDL_EVENT_DISPLAY_REMOVED;
    e.display.type = SDL_EVENT_DISPLAY_REMOVED;
    EXPECT_EQ(appEvent(&e), SDL_APP_CONTINUE);
    EXPECT_NE(log().find(" INFO display_event kind=added display=3\n"), std::string::npos) << log();
    EXPECT_NE(log().find(" INFO display_event kind=removed display=3\n"), std::string::npos) << log();
}

// ---- Shell control actions and the open-file dialog ----

TEST_F(EventDispatchTest, AttachedActionsReachTheirControls)
{
    attachControlActions();
    for (const UiControl& c : controlList) {
        // Every control acts on a press except the loading indicator.
        EXPECT_EQ(static_cast<bool>(c.action), c.id != IdLoading) << c.id;
    }
    // A 3D-settings slider's action sets its parameter from the knob.
    UiControl* strength = findControl(controlList, IdStrength);
    ASSERT_EQ(strength->id, IdStrength);
    ASSERT_GT(strength->sliderLength, 0);
    const double savedStrength = stereoStrength;
    strength->knobOffset = strength->sliderLength / 2;  // the far end
    activeControl = strength;
    strength->action();
    activeControl = nullptr;
    EXPECT_DOUBLE_EQ(stereoStrength, 0.9);
    strength->knobOffset = 0;
    stereoStrength = savedStrength;
}

TEST_F(EventDispatchTest, ThePlayControlTogglesTheSlideshowOnAPicture)
{
    attachControlActions();
    UiControl* play = findControl(controlList, IdPlay);
    play->action();
    EXPECT_TRUE(slideshowRunning);
    EXPECT_EQ(play->icon, 36);
    play->action();
    EXPECT_FALSE(slideshowRunning);
    EXPECT_EQ(play->icon, 35);
    // Nothing while a live source is shown.
    liveSourceActive = true;
    play->action();
    liveSourceActive = false;
    EXPECT_FALSE(slideshowRunning);
}

TEST_F(EventDispatchTest, TrackSelectionDoesNothingUnlessTheItemIsOpen)
{
    useThreePictures();
    attachControlActions();
    movieResume = MovieResume{};
    findControl(controlList, IdTrackSelection)->action();
    EXPECT_FALSE(titleListRequested);
    EXPECT_FALSE(movieResume.valid);
    EXPECT_EQ(movieResume.title, -1);
}

TEST_F(EventDispatchTest, TheDialogKeepsMediaFilesAndLogsTheirCount)
{
    uiBusy = true;
    const char* files[] = {"/pictures/a.jpg", "/documents/b.txt", "/videos/c.mp4", nullptr};
    openFileDialogCallback(nullptr, files, 0);
    EXPECT_EQ(takePendingSelection(), (std::vector<std::string>{"/pictures/a.jpg", "/videos/c.mp4"}));
    EXPECT_FALSE(uiBusy);
    EXPECT_NE(log().find("ms INFO media_selection_queued source=dialog count=2\n"), std::string::npos) << log();
}

TEST_F(EventDispatchTest, ACancelledDialogOnlyClearsUiBusyAndAFailedOneIsReported)
{
    const char* none[] = {nullptr};
    uiBusy = true;
    openFileDialogCallback(nullptr, none, -1);
    EXPECT_FALSE(uiBusy);
    EXPECT_FALSE(takeDialogFailure()) << "a cancel is no failure";
    const char* onlyText[] = {"/documents/b.txt", nullptr};
    uiBusy = true;
    openFileDialogCallback(nullptr, onlyText, 0);
    EXPECT_FALSE(uiBusy);
    EXPECT_FALSE(takeDialogFailure());
    EXPECT_EQ(log().find("file_dialog"), std::string::npos) << log();
    // SDL answers with no list at all when it has no dialog to show, its
    // reason in SDL_GetError on the thread that calls back.
    uiBusy = true;
    std::thread dialog([] {
        SDL_SetError("No \"dialog\" here");
        openFileDialogCallback(nullptr, nullptr, -1);
        // Not a thread SDL started: its error buffer goes only when asked.
        SDL_CleanupTLS();
    });
    dialog.join();
    EXPECT_FALSE(uiBusy);
    EXPECT_TRUE(takeDialogFailure());
    EXPECT_FALSE(takeDialogFailure()) << "reported once";
    EXPECT_NE(log().find(" ERROR file_dialog dialog=open_file reason=\"No 'dialog' here\"\n"), std::string::npos)
        << log();
    EXPECT_TRUE(takePendingSelection().empty());
    EXPECT_EQ(log().find("media_selection_queued"), std::string::npos) << log();
}

TEST_F(EventDispatchTest, TheDialogCallbackRunsOnAnotherThread)
{
    uiBusy = true;
    std::thread dialog([] {
        const char* files[] = {"/pictures/a.png", nullptr};
        openFileDialogCallback(nullptr, files, 0);
    });
    dialog.join();
    EXPECT_FALSE(uiBusy);
    EXPECT_EQ(takePendingSelection(), std::vector<std::string>{"/pictures/a.png"});
}

// ---- The controls by mouse, and the file and folder dialogs ----

// What the dialog calls were asked, in order; each answers the way the test
// says (or not at all, like a dialog the user has not closed yet).
struct DialogRecorder {
    struct Call {
        bool folder = false;
        int filterCount = 0;
        bool allowMany = false;
        int purpose = -1;  // batchFolderMode when a folder dialog was asked for
    };
    std::vector<Call> calls;
    SDL_DialogFileCallback callback = nullptr;
    void* userdata = nullptr;

    void install()
    {
        dialogCalls.openFile = [this](SDL_DialogFileCallback cb, void* data, SDL_Window*,
                                      const SDL_DialogFileFilter* filters, int count, const char*, bool many) {
            EXPECT_EQ(filters, mediaFileFilters);
            calls.push_back({false, count, many, -1});
            callback = cb;
            userdata = data;
        };
        dialogCalls.openFolder = [this](SDL_DialogFileCallback cb, void* data, SDL_Window*, const char*,
                                        bool many) {
            calls.push_back({true, 0, many, batchFolderMode});
            callback = cb;
            userdata = data;
        };
    }
    // The user's answer, given on a thread of its own as SDL's dialog thread
    // gives it; a null list is a failed dialog.
    void answer(std::vector<const char*> paths, bool failed = false)
    {
        paths.push_back(nullptr);
        std::thread dialog([&] { callback(userdata, failed ? nullptr : paths.data(), 0); });
        dialog.join();
    }
};

// The centre of a control in a 1280 x 800 window at UI scale 1.
Vec2f centreOf(int id)
{
    const ControlLayout l = controlPlacement(id, uiSizeClass());
    return {l.anchorX * 1280 + l.offsetX, l.anchorY * 800 + l.offsetY};
}

class ControlClickTest : public EventDispatchTest {
protected:
    void SetUp() override
    {
        EventDispatchTest::SetUp();
        renderer.windowPixelSize = {1280, 800};
        renderer.displayScale = 1;
        setUiSizeClass(1280, 1500);  // class 1
        selectedDisplayMode = modeBefore2DView = 4;
        tooltipsShown = true;
        attachControlActions();
        dialogs.install();
    }
    void TearDown() override
    {
        slideshowRunning = false;
        // The size class as found (a side of 1000, 1500 or 2000 logical
        // pixels makes class 0, 1 or 2), for the tests that read it later.
        const float side = sizeClass == 0 ? 1000.0f : sizeClass == 1 ? 1500.0f : 2000.0f;
        setUiSizeClass(side, side);
        EventDispatchTest::TearDown();
    }
    const int sizeClass = uiSizeClass();
    // A click (press and release) at the centre of a control.
    void click(int id)
    {
        const Vec2f at = centreOf(id);
        leftButton(true, at.x, at.y);
        leftButton(false, at.x, at.y);
    }
    DialogRecorder dialogs;
};

TEST_F(ControlClickTest, TheOpenDialogOffersTheFourFilters)
{
    ASSERT_EQ(std::string(mediaFileFilters[0].name), "All Media");
    EXPECT_EQ(std::string(mediaFileFilters[1].name), "Just Images");
    EXPECT_EQ(std::string(mediaFileFilters[2].name), "Just Videos");
    EXPECT_EQ(std::string(mediaFileFilters[3].name), "Just Audio");
    const std::string all = mediaFileFilters[0].pattern;
    EXPECT_EQ(all.substr(0, 20), "jpg;jpeg;jpe;jfif;ji");
    EXPECT_NE(all.find(";bdmv;BDMV;ssif;m2ts;ts;gif;"), std::string::npos);
    EXPECT_EQ(all.substr(all.size() - 8), ";wav;cda");
    // All Media is the three others together, in their order.
    EXPECT_EQ(all, std::string(mediaFileFilters[1].pattern) + ";" + mediaFileFilters[2].pattern + ";" +
                       mediaFileFilters[3].pattern);
    EXPECT_EQ(std::string(mediaFileFilters[3].pattern), "aac;flac;m4a;mp3;oga;ogg;opus;wav;cda");

    click(IdOpen);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_FALSE(dialogs.calls[0].folder);
    EXPECT_EQ(dialogs.calls[0].filterCount, 4);
    EXPECT_TRUE(dialogs.calls[0].allowMany);
    EXPECT_TRUE(uiBusy);
    dialogs.answer({"/pictures/x.png", "/documents/y.txt"});
    EXPECT_FALSE(uiBusy);
    EXPECT_FALSE(dialogOpen);
    EXPECT_EQ(takePendingSelection(), std::vector<std::string>{"/pictures/x.png"});
}

TEST_F(ControlClickTest, PressingOpenTwiceBeforeTheDialogClosesOpensOneDialog)
{
    click(IdOpen);
    click(IdOpen);
    EXPECT_EQ(dialogs.calls.size(), 1u);
    // A status message that times out clears uiBusy; the dialog still shows.
    uiBusy = false;
    click(IdOpen);
    click(IdDisc);
    EXPECT_EQ(dialogs.calls.size(), 1u);
    // Cancelled: the next press opens a dialog again.
    dialogs.answer({});
    EXPECT_FALSE(dialogOpen);
    click(IdOpen);
    EXPECT_EQ(dialogs.calls.size(), 2u);
}

TEST_F(ControlClickTest, TwoFolderDialogsInARow)
{
    mediaList = {picture("a.jpg")};
    currentIndex = 0;
    const std::string folder = dir.string();
    click(IdDisc);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_TRUE(dialogs.calls[0].folder);
    EXPECT_FALSE(dialogs.calls[0].allowMany);
    EXPECT_EQ(dialogs.calls[0].purpose, 0);
    std::string chosen;
    EXPECT_FALSE(takeFolderDialogResult(chosen));  // nothing chosen yet
    EXPECT_TRUE(dialogOpen);
    dialogs.answer({folder.c_str()});
    ASSERT_TRUE(takeFolderDialogResult(chosen));
    EXPECT_EQ(chosen, folder);
    EXPECT_FALSE(dialogOpen);
    EXPECT_FALSE(uiBusy);
    EXPECT_FALSE(takeFolderDialogResult(chosen));  // taken once

    // The second one opens, this time for a batch conversion.
    click(IdBatch);
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_TRUE(dialogs.calls[1].folder);
    EXPECT_EQ(dialogs.calls[1].purpose, 1);
    dialogs.answer({folder.c_str()});
    ASSERT_TRUE(takeFolderDialogResult(chosen));
    EXPECT_EQ(chosen, folder);
    EXPECT_FALSE(dialogOpen);

    // And a third after that.
    click(IdDisc);
    EXPECT_EQ(dialogs.calls.size(), 3u);
}

TEST_F(ControlClickTest, ACancelledOrFailedFolderDialogAnswersError)
{
    click(IdDisc);
    dialogs.answer({});
    std::string chosen;
    ASSERT_TRUE(takeFolderDialogResult(chosen));
    EXPECT_EQ(chosen, "ERROR");
    EXPECT_FALSE(dialogOpen);
    EXPECT_FALSE(takeDialogFailure()) << "a cancel is no failure";
    click(IdDisc);
    dialogs.answer({}, true);
    ASSERT_TRUE(takeFolderDialogResult(chosen));
    EXPECT_EQ(chosen, "ERROR");
    EXPECT_TRUE(takeDialogFailure());
    EXPECT_NE(log().find(" ERROR file_dialog dialog=open_folder reason="), std::string::npos) << log();
    click(IdDisc);
    dialogs.answer({""});
    ASSERT_TRUE(takeFolderDialogResult(chosen));
    EXPECT_EQ(chosen, "ERROR");
    EXPECT_FALSE(takeDialogFailure());
    EXPECT_EQ(dialogs.calls.size(), 3u);
}

TEST_F(ControlClickTest, TheFolderAnswerIsTakenAfterAStatusMessageClearedUiBusy)
{
    click(IdDisc);
    uiBusy = false;  // a status message timed out while the dialog showed
    dialogs.answer({"/media/disc"});
    std::string chosen;
    ASSERT_TRUE(takeFolderDialogResult(chosen));
    EXPECT_EQ(chosen, "/media/disc");
    EXPECT_FALSE(dialogOpen);
}

TEST_F(ControlClickTest, PlayAndBatchWorkWithTheMouse)
{
    mediaList = {picture("a.jpg"), picture("b.jpg")};
    currentIndex = 0;
    click(IdPlay);
    EXPECT_TRUE(slideshowRunning);
    EXPECT_EQ(findControl(controlList, IdPlay)->icon, 36);
    // The slideshow converts its pictures: while that runs, Play still stops it.
    depthConversionBusy = true;
    click(IdPlay);
    EXPECT_FALSE(slideshowRunning);
    EXPECT_EQ(findControl(controlList, IdPlay)->icon, 35);
    // Other controls wait for the conversion when no slideshow runs.
    click(IdPlay);
    EXPECT_FALSE(slideshowRunning);
    click(IdBatch);
    EXPECT_TRUE(dialogs.calls.empty());

    // Once it is done (the frame loop clears the flag), Play starts it again.
    depthConversionBusy = false;
    click(IdPlay);
    ASSERT_TRUE(slideshowRunning);
    // During the slideshow, with a pre-load running, Batch stops it and
    // opens its dialog from the next frame's deferred task.
    depthConversionBusy = false;
    prefetchRunning = true;
    click(IdBatch);
    prefetchRunning = false;
    EXPECT_FALSE(slideshowRunning);
    EXPECT_TRUE(dialogs.calls.empty());
    ASSERT_EQ(deferredTasks.size(), 1u);
    deferredTasks.back()();
    deferredTasks.clear();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].purpose, 1);
    dialogs.answer({});
    std::string chosen;
    ASSERT_TRUE(takeFolderDialogResult(chosen));

    // Without a slideshow Batch opens its dialog at once.
    depthConversionBusy = false;
    click(IdBatch);
    EXPECT_EQ(dialogs.calls.size(), 2u);
}

TEST_F(ControlClickTest, EveryToolbarButtonWorksWithTheMouse)
{
    mediaList = {picture("a_rgbd.png"), picture("b_rgbd.png"), picture("c_rgbd.png")};
    for (MediaItem& item : mediaList) item.stereoFormat = 2;
    renderer.stereoFormat = 2;
    currentIndex = 1;

    click(IdClose);
    EXPECT_TRUE(quitRequested);
    quitRequested = false;

    click(IdHelp);
    EXPECT_FALSE(tooltipsShown);
    EXPECT_TRUE(fs::exists(settingsPath));
    click(IdHelp);
    EXPECT_TRUE(tooltipsShown);

    click(IdForward);
    EXPECT_TRUE(renderer.stepForwardPending);
    clearStepRequests();
    click(IdBack);
    EXPECT_TRUE(renderer.stepBackPending);
    clearStepRequests();

    click(IdStereo3D);
    EXPECT_TRUE(stereoEnabled);
    click(IdSettings);
    EXPECT_TRUE(settingsPanelOpen);
    EXPECT_EQ(findControl(controlList, IdSettings)->icon, 15);
    click(IdSettings);
    EXPECT_FALSE(settingsPanelOpen);

    fs::remove(settingsPath);
    click(IdOptions);
    EXPECT_TRUE(renderer.optionsOpen);
    EXPECT_EQ(findControl(controlList, IdOptions)->icon, 15);
    click(IdOptions);  // the same button closes it
    EXPECT_FALSE(renderer.optionsOpen);
    EXPECT_TRUE(fs::exists(settingsPath));

    click(IdMinimize);  // without a window there is nothing to minimise; it must not fail
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(ControlClickTest, HiddenControlsTakeNoClick)
{
    // One picture: no Previous or Next, and Batch hides for a video file.
    mediaList = {picture("a.jpg")};
    currentIndex = 0;
    click(IdForward);
    EXPECT_FALSE(renderer.stepForwardPending);
    mediaList[0].path = "/videos/a.mp4";
    click(IdBatch);
    EXPECT_TRUE(dialogs.calls.empty());
    // With the options menu open the toolbar's dialogs are hidden.
    renderer.optionsOpen = true;
    click(IdOpen);
    EXPECT_TRUE(dialogs.calls.empty());
}

// After a resize the help line comes back with the last help message, not
// with the last text rendered anywhere (a tooltip, a track label).
TEST_F(ControlClickTest, RelayoutRendersTheLastHelpMessageAgain)
{
    ASSERT_TRUE(TTF_Init());
    ASSERT_EQ(loadUiFonts(renderer), 0);
    const std::string help = "Loading Depth Model, Please Wait";
    showHelpMessage(help);
    const float helpWidth = helpTextSize[0];
    ASSERT_GT(helpWidth, 100);
    EXPECT_EQ(lastHelpText, help);

    // A tooltip and an info message are rendered after it.
    mediaList = {picture("a.jpg")};
    currentIndex = 0;
    const Vec2f open = centreOf(IdOpen);
    motion(open.x, open.y, 1, 0);
    motion(open.x, open.y, 1, 0);
    ASSERT_EQ(renderer.infoLine, "Open Media Files");
    showInfoMessage("Chapter 2");
    ASSERT_EQ(lastRenderedText, "Chapter 2");
    EXPECT_EQ(lastHelpText, help);

    // The window's 800 pixels make size class 0: a smaller help font.
    relayoutUi();
    ASSERT_EQ(uiSizeClass(), 0);
    EXPECT_EQ(lastRenderedText, help);
    EXPECT_EQ(lastHelpText, help);
    EXPECT_FLOAT_EQ(helpTextSize[0], measureTextWidth(helpFont, help));
    EXPECT_LT(helpTextSize[0], helpWidth);
    EXPECT_GT(helpTextSize[0], 2 * measureTextWidth(helpFont, "Chapter 2"));

    // The relayout asked for the menu's atlas at the new size; its worker is
    // stopped (as the renderer's shutdown does) before the fonts go.
    finishMenuAtlasBuilds();
    EXPECT_FALSE(menuAtlasBuildPending());
    closeUiFonts();
    TTF_Quit();
}

}  // namespace
