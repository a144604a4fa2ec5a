// The pure rules of the event dispatch, case by case.
#include "app/dispatch_rules.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_keyboard.h>

#include <cmath>
#include <string>

namespace {

// Checks the decisions behind keys, clicks, wheel and drags as pure functions: values go in, an
// answer comes back, and no event is sent or window opened. The export key depends on many
// conditions at once, so its tests fill an ExportKeyState and change a flag or format at a time.
// The other rules take their few inputs as arguments, in tables where there are many cases.
TEST(DispatchRules, PlainKeysAllowShiftOnly)
{
    EXPECT_TRUE(isPlainKey(SDL_KMOD_NONE));
    EXPECT_TRUE(isPlainKey(SDL_KMOD_LSHIFT));
    // Num Lock and Caps Lock are states left on, not keys held down, so they must not disable the
    // plain keys.
    EXPECT_TRUE(isPlainKey(SDL_KMOD_NUM | SDL_KMOD_CAPS));
    EXPECT_FALSE(isPlainKey(SDL_KMOD_LCTRL));
    EXPECT_FALSE(isPlainKey(SDL_KMOD_RALT));
    // Shift is allowed, but it does not excuse another modifier held with it.
    EXPECT_FALSE(isPlainKey(SDL_KMOD_LGUI | SDL_KMOD_SHIFT));
}

TEST(DispatchRules, FullscreenKeys)
{
    struct Case {
        SDL_Keycode key;
        SDL_Keymod mod;
        bool repeat;
        bool toggles;
    };
    // F, F11 and keypad 0 toggle alone, Return only with an Alt key. Repeats are refused, or
    // holding the key would flip the window back and forth. Keypad Enter and the 0 of the main row
    // are near misses that must stay out.
    const Case cases[] = {
        {SDLK_F, SDL_KMOD_NONE, false, true},          {SDLK_F11, SDL_KMOD_NONE, false, true},
        {SDLK_KP_0, SDL_KMOD_NONE, false, true},       {SDLK_F, SDL_KMOD_NONE, true, false},
        {SDLK_F11, SDL_KMOD_NONE, true, false},        {SDLK_RETURN, SDL_KMOD_LALT, false, true},
        {SDLK_RETURN, SDL_KMOD_RALT, false, true},     {SDLK_RETURN, SDL_KMOD_NONE, false, false},
        {SDLK_RETURN, SDL_KMOD_LALT, true, false},     {SDLK_RETURN, SDL_KMOD_LCTRL, false, false},
        {SDLK_KP_ENTER, SDL_KMOD_LALT, false, false},  {SDLK_0, SDL_KMOD_NONE, false, false},
        {SDLK_G, SDL_KMOD_NONE, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isFullscreenKey(c.key, c.mod, c.repeat), c.toggles)
            << SDL_GetKeyName(c.key) << " mod=" << c.mod << " repeat=" << c.repeat;
    }
}

TEST(DispatchRules, StepKeys)
{
    for (SDL_Keycode k : {SDLK_A, SDLK_LEFT, SDLK_UP, SDLK_KP_4, SDLK_KP_8}) {
        EXPECT_EQ(stepKeyDirection(k), StepDirection::Back) << k;
    }
    for (SDL_Keycode k : {SDLK_D, SDLK_RIGHT, SDLK_DOWN, SDLK_KP_2, SDLK_KP_6}) {
        EXPECT_EQ(stepKeyDirection(k), StepDirection::Forward) << k;
    }
    // W, S and keypad 5 lie among the step keys but take no part in stepping.
    for (SDL_Keycode k : {SDLK_W, SDLK_S, SDLK_KP_5, SDLK_SPACE, SDLK_PAGEDOWN, SDLK_1}) {
        EXPECT_EQ(stepKeyDirection(k), StepDirection::None) << k;
    }
}

TEST(DispatchRules, OneKeyCyclesThroughTheThreeDModesOnly)
{
    // displayModeTable: 4, 5, 7, 8, 6, 11, 12, 13, 9, 15, 1.
    struct Case {
        int mode;
        int position;
    };
    // The answer is the table position of the next mode, not a mode number. Mode 4 is at position
    // 0 and gives 1; mode 15 is at position 9, and as position 10 is Disabled it wraps to 0. Modes
    // not in the table also start over at 0.
    const Case cases[] = {
        {4, 1},  {5, 2},  {7, 3},  {8, 4}, {6, 5}, {11, 6}, {12, 7}, {13, 8}, {9, 9},
        {15, 0},  // the next row would be Disabled
        {1, 0},   // past the end
        {14, 0},  // the internal flat view is not in the table
        {0, 0},   {99, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(nextDisplayModePosition(c.mode), c.position) << c.mode;
}

// A valid picture with the remaining fields at their defaults, so that a test sets only the
// condition it is about.
ExportKeyState picture(int itemFormat, int exportFormat)
{
    ExportKeyState s;
    s.validItem = true;
    s.itemFormat = itemFormat;
    s.exportFormat = exportFormat;
    return s;
}

TEST(DispatchRules, ExportKeyOnPictures)
{
    // Colour plus depth exports in every format.
    EXPECT_EQ(exportKeyAction(picture(2, 2)), ExportKeyAction::ExportNow);
    EXPECT_EQ(exportKeyAction(picture(2, 3)), ExportKeyAction::ExportNow);
    // Other stereo pictures have no depth to export as colour plus depth.
    EXPECT_EQ(exportKeyAction(picture(3, 1)), ExportKeyAction::ExportNow);
    EXPECT_EQ(exportKeyAction(picture(3, 2)), ExportKeyAction::None);
    // Flat and anaglyph pictures are not exported.
    EXPECT_EQ(exportKeyAction(picture(0, 1)), ExportKeyAction::None);
    EXPECT_EQ(exportKeyAction(picture(1, 1)), ExportKeyAction::None);
    // Depth maps of a video do not count for pictures.
    ExportKeyState s = picture(0, 1);
    s.depthMapsShown = true;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::None);

    // Starts again from a picture that can be exported, so the invalid item is the sole reason for
    // the refusal.
    s = picture(2, 1);
    s.validItem = false;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::None);
}

TEST(DispatchRules, ExportKeyOnVideos)
{
    ExportKeyState s = picture(0, 2);
    s.videoOpen = true;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::None);
    // A flat video gains depth to export once its depth maps are shown; for a picture the same
    // flag changes nothing.
    s.depthMapsShown = true;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::ExportNow);
    s = picture(5, 1);
    s.videoOpen = true;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::ExportNow);
}

TEST(DispatchRules, ExportKeyWaitsForBusyStatesAndStopsTheSlideshow)
{
    ExportKeyState s = picture(2, 1);
    s.prefetchRunning = true;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::None);
    // The state is rebuilt before each flag, so that one blocker cannot hide another.
    s = picture(2, 1);
    s.uiBusy = true;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::None);
    s = picture(2, 1);
    s.depthBusy = true;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::None);
    s = picture(2, 1);
    s.slideshowRunning = true;
    // A running pre-load alone blocks the key, as above. The slideshow must therefore be looked at
    // first, or the key could not stop it.
    s.prefetchRunning = true;  // discarded on the way
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::StopSlideshowThenExport);
    s = picture(2, 1);
    s.liveSource = true;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::None);
}

TEST(DispatchRules, ExportKeyOnTheBrowserStream)
{
    // Built without picture(), so no valid list item is set: here contentFormat decides instead of
    // itemFormat, and liveSource, which blocks the key for a picture, does not.
    ExportKeyState s;
    s.browserShown = true;
    s.liveSource = true;
    s.contentFormat = 3;
    s.exportFormat = 1;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::ExportNow);
    s.contentFormat = 1;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::None);
    s.contentFormat = 3;
    s.exportFormat = 2;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::None);
    s.depthMapsShown = true;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::ExportNow);
    s.uiBusy = true;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::None);
    // Cleared again so that depthBusy is tested alone.
    s.uiBusy = false;
    s.depthBusy = true;
    EXPECT_EQ(exportKeyAction(s), ExportKeyAction::None);
}

TEST(DispatchRules, ChapterKeys)
{
    // "[" 2 s into chapter 3 (index 2, starting at 100 s) goes to chapter 2.
    auto jump = chapterKeyTarget(false, 5, 2, 102.0, 100.0, false);
    // Stops the test here if there is no jump, since reading an empty optional is undefined.
    ASSERT_TRUE(jump);
    // Chapters are indexed from 0 but shown from 1, so index 1 reads "Chapter 2".
    EXPECT_EQ(jump->chapter, 1);
    EXPECT_EQ(jump->message, "Chapter 2 of 5");
    // 10 s into chapter 3 restarts it.
    jump = chapterKeyTarget(false, 5, 2, 110.0, 100.0, false);
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->chapter, 2);
    EXPECT_EQ(jump->message, "Chapter 3 of 5");
    // Exactly 3 s still goes back; the first chapter restarts.
    EXPECT_EQ(chapterKeyTarget(false, 5, 2, 103.0, 100.0, false)->chapter, 1);
    // There is no index before 0, so even 1 s in, going back stays on the first chapter.
    EXPECT_EQ(chapterKeyTarget(false, 5, 0, 1.0, 0.0, false)->chapter, 0);
    // "]" goes to the next chapter; on the last one nothing.
    jump = chapterKeyTarget(true, 5, 2, 102.0, 100.0, false);
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->chapter, 3);
    EXPECT_EQ(jump->message, "Chapter 4 of 5");
    // The last index of five is 4; the answer is empty and does not wrap to the first chapter.
    EXPECT_FALSE(chapterKeyTarget(true, 5, 4, 500.0, 480.0, false));
    // An audio CD counts tracks.
    EXPECT_EQ(chapterKeyTarget(true, 12, 0, 3.0, 0.0, true)->message, "Track 2 of 12");
}

TEST(DispatchRules, DoubleClickTogglesMaximisation)
{
    EXPECT_TRUE(releaseTogglesMaximize(false, false, false, 10.2, 10.0));
    EXPECT_FALSE(releaseTogglesMaximize(false, false, false, 10.3, 10.0));
    // The releases here are 0.1 s apart, quick enough for a double click, so the flag alone
    // refuses.
    EXPECT_FALSE(releaseTogglesMaximize(true, false, false, 10.1, 10.0));   // on a control
    EXPECT_FALSE(releaseTogglesMaximize(false, true, false, 10.1, 10.0));   // options menu open
    EXPECT_FALSE(releaseTogglesMaximize(false, false, true, 10.1, 10.0));   // fullscreen
    EXPECT_FALSE(releaseTogglesMaximize(false, false, false, 0.1, 0.0));    // no earlier release
}

TEST(DispatchRules, WheelAmountUndoesTheFlippedDirection)
{
    EXPECT_DOUBLE_EQ(wheelAmount(1.5f, SDL_MOUSEWHEEL_NORMAL), 1.5);
    EXPECT_DOUBLE_EQ(wheelAmount(1.5f, SDL_MOUSEWHEEL_FLIPPED), -1.5);
    // 0.3 has no exact float value, so widening it to double leaves a tiny difference; 1.5 is
    // exact and can be compared directly.
    EXPECT_NEAR(wheelAmount(0.3f, SDL_MOUSEWHEEL_NORMAL), 0.3, 1e-6);  // never truncated
}

TEST(DispatchRules, SliderPressFraction)
{
    // The second argument is the middle of the track: centre 100 and length 200 span 0 to 200, so
    // a press at 50 gives 0.25. Presses beyond the ends are held to 0 or 1, and a track of no
    // length gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(sliderPressFraction(100, 100, 200), 0.5);
    EXPECT_DOUBLE_EQ(sliderPressFraction(50, 100, 200), 0.25);
    EXPECT_DOUBLE_EQ(sliderPressFraction(-20, 100, 200), 0.0);
    EXPECT_DOUBLE_EQ(sliderPressFraction(500, 100, 200), 1.0);
    EXPECT_DOUBLE_EQ(sliderPressFraction(100, 100, 0), 0.0);
}

TEST(DispatchRules, DraggedKnobStaysOnItsTrack)
{
    // Scale 2, pixel ratio 2, f 1: one window unit per knob unit.
    EXPECT_FLOAT_EQ(draggedKnobOffset(10, 5, 2, 2, 1, 100), 15);
    // SBS Full in fullscreen halves the motion.
    EXPECT_FLOAT_EQ(draggedKnobOffset(10, 6, 2, 2, 2, 100), 13);
    // The offset counts from the middle of the track, so a length of 100 allows -50 to 50: 45 + 20
    // = 65 stops at 50.
    EXPECT_FLOAT_EQ(draggedKnobOffset(45, 20, 1, 1, 1, 100), 50);
    EXPECT_FLOAT_EQ(draggedKnobOffset(-45, -20, 1, 1, 1, 100), -50);
    // Without a usable scale the knob stays.
    EXPECT_FLOAT_EQ(draggedKnobOffset(10, 5, 0, 1, 1, 100), 10);
    EXPECT_FLOAT_EQ(draggedKnobOffset(10, 5, 1, 0, 1, 100), 10);
}

TEST(DispatchRules, EngineHintNamesTheEngine)
{
    // GPU is named only when the flag is true and the number is 5; either one without the other
    // still reads CPU.
    EXPECT_EQ(engineHintText(true, 1), "AI engine: CPU. Check Options to Configure AI Engine");
    EXPECT_EQ(engineHintText(false, 5), "AI engine: CPU. Check Options to Configure AI Engine");
    EXPECT_EQ(engineHintText(true, 5), "AI engine: GPU requested. Check Options to Configure AI Engine");
}

TEST(DispatchRules, BusyModeControls)
{
    // Sweeps the whole range and not just the four ids that respond, so a control let through by
    // mistake fails under its own id.
    for (int id = 0; id < 50; ++id) {
        const bool expected = id == 8 || id == 12 || id == 13 || id == 15;
        EXPECT_EQ(respondsInBusyMode(id), expected) << id;
    }
}

}  // namespace
