/*
 * Drives the guide overlay's state through synthetic SDL events and checks what each event leaves
 * behind, without a real window. Most tests take an overlay from one helper that sets by hand the
 * rectangles, surface sizes and scroll limit a composition would leave. They then pass events to
 * the handler and compare its result code, the state and the caller's hide flag. Hit testing and
 * pointer mapping are also called directly, so a failing click can be traced to one of them. The
 * last test goes through the program-wide overlay and its global flags, which it has to put back.
 */
#include "ui/guide_overlay.h"

#include "app/app_state.h"
#include "layout/guide_layout.h"
#include "render/renderer.h"

#include "input_events.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A window of 800 x 600 points and as many pixels.
const GuideWindowSize window800{800, 600, 800, 600};

SDL_Event keyDown(SDL_Keycode key, bool repeat = false)
{
    return keyEvent(key, SDL_KMOD_NONE, repeat);
}

SDL_Event pointer(Uint32 type, float x, float y, Uint8 button = SDL_BUTTON_LEFT)
{
    return pointerEvent(type, x, y, button);
}

SDL_Event wheel(float y, bool flipped = false)
{
    return wheelEvent(y, flipped);
}

// An open overlay as a composition at scale 1 of an 800 x 600 window leaves
// it: the footer's check box and button, a content surface taller than the
// view and one link word in it.
GuideOverlayState builtOverlay(int page)
{
    // Opening comes first because it resets the scroll, focus, hover and press and sets the dirty
    // mark. Done after the assignments below, it would undo the cleared mark the tests start from.
    GuideOverlayState s;
    openGuideState(s, page);
    s.builtPage = page;
    s.drawnWidth = 800;
    s.overlaySurface.reset(SDL_CreateSurface(800, 600, SDL_PIXELFORMAT_ABGR8888));
    s.contentSurface.reset(SDL_CreateSurface(800, 1000, SDL_PIXELFORMAT_ABGR8888));
    // The view is 514 rows high at scale 1, so 1000 - 514 leaves 486 rows to scroll.
    s.maxScroll = 1000 - guideViewHeight(600, 1.0f);
    // The check box exists on the Getting Started page only. It covers columns 28..227 and rows
    // 535..578, as the edge rows of the hit test confirm.
    if (page == GuidePage::GettingStarted) s.checkBoxRect = {28, 535, 200, 44};
    s.buttonRect = {660, 535, 112, 44};
    // Link rectangles are in content rows and move with the scroll, while the two footer
    // rectangles above are in overlay rows and stay put.
    s.linkRects = {{300, 900, 80, 28}};
    // Starting clean is what gives the later checks of the dirty mark their meaning: a mark found
    // afterwards was set by the event under test.
    s.dirty = false;
    return s;
}

TEST(GuideOverlayOpen, ShowsThePageWithScrollFocusHoverAndPressReset)
{
    // The overlay is built for the other page, so opening has to change the page as well. The
    // fields set below differ from what the reset must give; left at their reset values, they
    // would let a missing reset pass.
    for (int page : {0, 1}) {
        GuideOverlayState s = builtOverlay(1 - page);
        s.isOpen = false;
        s.scroll = 120;
        s.focus = GuideTarget::CheckBox;
        s.hover = GuideTarget::Button;
        s.pressed = GuideTarget::Link;
        openGuideState(s, page);
        EXPECT_TRUE(s.isOpen);
        EXPECT_EQ(s.page, page);
        EXPECT_EQ(s.scroll, 0);
        EXPECT_EQ(s.focus, GuideTarget::Button);
        EXPECT_EQ(s.hover, GuideTarget::None);
        EXPECT_EQ(s.pressed, GuideTarget::None);
        EXPECT_TRUE(s.dirty);
        // The pictures survive, so a reopened overlay is only recomposed.
        EXPECT_NE(s.contentSurface, nullptr);
    }
}

// Held keys split into two groups. Down, Page Down and Home act on repeats too, while a repeated
// Tab, Return, Space, Escape, F1 or F2 does nothing, so a key kept down cannot flip a choice back
// and forth or close a page that has just been shown.
TEST(GuideOverlayKeys, EachKeyActsAsItsRowSays)
{
    struct Case {
        const char* name;
        int page;
        // 0 is the check box and 1 the button. Page 1 has no check box, so Tab there leaves the
        // focus at 1.
        int focus;
        SDL_Keycode key;
        bool repeat;
        int scrollBefore;
        // 0 means nothing for the caller to do, 1 that the overlay closed, 2 that the stored
        // choice was flipped and 3 that the other page is shown.
        int result;
        bool open;
        int pageAfter;
        int focusAfter;
        int scrollAfter;
        bool hideAfter;  // starts false
    };
    // The end of the scroll range also caps Page Down: a step is 288, so a second one from 288
    // would reach 576 and stops at 486.
    const int maxScroll = 1000 - guideViewHeight(600, 1.0f);  // 486
    const Case cases[] = {
        {"Tab page 0", 0, 1, SDLK_TAB, false, 0, 0, true, 0, 0, 0, false},
        {"Tab page 0 from the check box", 0, 0, SDLK_TAB, false, 0, 0, true, 0, 1, 0, false},
        {"held Tab", 0, 1, SDLK_TAB, true, 0, 0, true, 0, 1, 0, false},
        {"Tab page 1", 1, 1, SDLK_TAB, false, 0, 0, true, 1, 1, 0, false},
        {"Return on the button", 0, 1, SDLK_RETURN, false, 0, 1, false, 0, 1, 0, false},
        {"Return on page 1", 1, 1, SDLK_RETURN, false, 0, 1, false, 1, 1, 0, false},
        {"Space on the check box", 0, 0, SDLK_SPACE, false, 0, 2, true, 0, 0, 0, true},
        {"keypad Enter on the check box", 0, 0, SDLK_KP_ENTER, false, 0, 2, true, 0, 0, 0, true},
        {"held Return", 0, 1, SDLK_RETURN, true, 0, 0, true, 0, 1, 0, false},
        {"held Space", 0, 0, SDLK_SPACE, true, 0, 0, true, 0, 0, 0, false},
        {"Escape", 0, 1, SDLK_ESCAPE, false, 0, 1, false, 0, 1, 0, false},
        {"held Escape", 1, 1, SDLK_ESCAPE, true, 0, 0, true, 1, 1, 0, false},
        {"F1 on page 0 closes", 0, 1, SDLK_F1, false, 0, 1, false, 0, 1, 0, false},
        {"F2 on page 1 closes", 1, 1, SDLK_F2, false, 0, 1, false, 1, 1, 0, false},
        {"F1 on page 1 shows page 0", 1, 1, SDLK_F1, false, 96, 3, true, 0, 1, 0, false},
        {"F2 on page 0 shows page 1", 0, 0, SDLK_F2, false, 96, 3, true, 1, 1, 0, false},
        {"held F1", 0, 1, SDLK_F1, true, 0, 0, true, 0, 1, 0, false},
        {"held F2", 0, 1, SDLK_F2, true, 0, 0, true, 0, 1, 0, false},
        {"Down", 0, 1, SDLK_DOWN, false, 0, 0, true, 0, 1, 48, false},
        {"held Down", 0, 1, SDLK_DOWN, true, 48, 0, true, 0, 1, 96, false},
        {"Up", 0, 1, SDLK_UP, false, 100, 0, true, 0, 1, 52, false},
        {"Up at the top", 0, 1, SDLK_UP, false, 10, 0, true, 0, 1, 0, false},
        {"Page Down", 0, 1, SDLK_PAGEDOWN, false, 0, 0, true, 0, 1, 288, false},
        {"held Page Down to the end", 0, 1, SDLK_PAGEDOWN, true, 288, 0, true, 0, 1, maxScroll, false},
        {"Page Up", 1, 1, SDLK_PAGEUP, false, 300, 0, true, 1, 1, 12, false},
        {"Home", 0, 1, SDLK_HOME, true, 300, 0, true, 0, 1, 0, false},
        {"End", 0, 1, SDLK_END, false, 0, 0, true, 0, 1, maxScroll, false},
        {"another key", 0, 1, SDLK_A, false, 40, 0, true, 0, 1, 40, false},
    };
    for (const Case& c : cases) {
        // A fresh overlay for each row keeps the rows independent, so they can be reordered or
        // added to freely.
        GuideOverlayState s = builtOverlay(c.page);
        s.focus = c.focus;
        s.scroll = c.scrollBefore;
        bool hide = false;
        const int result = handleGuideEvent(s, keyDown(c.key, c.repeat), window800, hide);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(s.isOpen, c.open) << c.name;
        EXPECT_EQ(s.page, c.pageAfter) << c.name;
        EXPECT_EQ(s.focus, c.focusAfter) << c.name;
        EXPECT_EQ(s.scroll, c.scrollAfter) << c.name;
        EXPECT_EQ(hide, c.hideAfter) << c.name;
        // The mark is expected on all rows, including those where the key is ignored, such as a
        // held F1: a key press asks for a new picture whether or not it changed anything. Pointer
        // events are stricter, as the hover test shows.
        EXPECT_TRUE(s.dirty) << c.name;
    }
}

// The key table starts with the choice off only. Starting here with it on catches a handler that
// sets the flag instead of flipping it: Space must turn it off and Return on again, with the
// overlay open throughout.
TEST(GuideOverlayKeys, TheCheckBoxFlipsTheStoredChoiceBothWays)
{
    GuideOverlayState s = builtOverlay(0);
    s.focus = GuideTarget::CheckBox;
    bool hide = true;
    EXPECT_EQ(handleGuideEvent(s, keyDown(SDLK_SPACE), window800, hide), GuideEventResult::HideToggled);
    EXPECT_FALSE(hide);
    EXPECT_EQ(handleGuideEvent(s, keyDown(SDLK_RETURN), window800, hide), GuideEventResult::HideToggled);
    EXPECT_TRUE(hide);
    EXPECT_TRUE(s.isOpen);
}

// A wheel notch moves 54 pixels and an arrow key 48, both multiplied by the build scale, so at
// scale 2 they give 108 and 96. The sum is then held within 0 and the limit: 20 notches down would
// be 1080 and end at 500.
TEST(GuideOverlayScroll, StepsFollowTheBuildScaleAndStayWithinTheContent)
{
    struct Case {
        float buildScale;
        int maxScroll;
        SDL_Event event;
        int scrollBefore;
        int scrollAfter;
    };
    const Case cases[] = {
        {1.0f, 500, wheel(-1), 0, 54},          // one notch towards the bottom
        {1.0f, 500, wheel(1), 100, 46},         // a positive y scrolls towards the top
        {1.0f, 500, wheel(-1, true), 100, 46},  // a flipped wheel turns the other way
        {1.0f, 500, wheel(-0.5f), 0, 27},       // a fine wheel moves part of a notch
        {2.0f, 500, wheel(-1), 0, 108},
        {2.0f, 500, keyDown(SDLK_DOWN), 0, 96},
        {1.0f, 500, keyDown(SDLK_DOWN), 0, 48},
        {1.0f, 500, wheel(-20), 0, 500},
        {1.0f, 500, wheel(20), 100, 0},
        // Content shorter than the view: nothing scrolls.
        {1.0f, 0, wheel(-1), 0, 0},
        {1.0f, 0, keyDown(SDLK_DOWN), 0, 0},
        {1.0f, 0, keyDown(SDLK_PAGEDOWN), 0, 0},
        {1.0f, 0, keyDown(SDLK_END), 0, 0},
        {1.0f, 0, keyDown(SDLK_UP), 0, 0},
    };
    for (const Case& c : cases) {
        GuideOverlayState s = builtOverlay(0);
        s.buildScale = c.buildScale;
        // The content surface stays 1000 rows high even in the rows with limit 0, so those pass
        // only if the handler takes its bound from this field and not from the surface.
        s.maxScroll = c.maxScroll;
        s.scroll = c.scrollBefore;
        bool hide = false;
        EXPECT_EQ(handleGuideEvent(s, c.event, window800, hide), 0);
        EXPECT_EQ(s.scroll, c.scrollAfter) << "scale " << c.buildScale << " type " << c.event.type;
        EXPECT_TRUE(s.dirty);
    }
}

// A press and a release at two places of an 800 x 600 overlay.
struct Click {
    const char* name;
    int page;
    Uint8 button;
    float pressX, pressY, releaseX, releaseY;
    // The result of the release; the press itself has to return 0 in each row.
    int result;
    bool open;
    int pageAfter;
    int focusAfter;
    // The stored choice after the release; it is off before the press.
    bool hide;
};

// Press and release must hit the same target but not the same point: 700, 550 and 710, 560 both
// lie on the button and close the overlay. Pressing the check box and releasing on the button does
// neither action, yet the focus stays on the check box, because the press has already moved it.
TEST(GuideOverlayPointer, AClickActivatesWhatWasPressedAndReleasedOn)
{
    // The link word lies at content rows 900..928; scrolled by 486 (the end)
    // it shows at overlay rows 414..442.
    const Click clicks[] = {
        {"button", 0, SDL_BUTTON_LEFT, 700, 550, 710, 560, 1, false, 0, 1, false},
        {"check box", 0, SDL_BUTTON_LEFT, 40, 550, 100, 560, 2, true, 0, 0, true},
        {"check box then button", 0, SDL_BUTTON_LEFT, 40, 550, 700, 550, 0, true, 0, 0, false},
        {"button then background", 0, SDL_BUTTON_LEFT, 700, 550, 400, 100, 0, true, 0, 1, false},
        {"link", 0, SDL_BUTTON_LEFT, 310, 420, 370, 430, 3, true, 1, 1, false},
        {"link back", 1, SDL_BUTTON_LEFT, 310, 420, 310, 420, 3, true, 0, 1, false},
        {"link then background", 0, SDL_BUTTON_LEFT, 310, 420, 10, 10, 0, true, 0, 1, false},
        {"right button on the button", 0, SDL_BUTTON_RIGHT, 700, 550, 700, 550, 0, true, 0, 1, false},
        {"middle button on the check box", 0, SDL_BUTTON_MIDDLE, 40, 550, 40, 550, 0, true, 0, 1, false},
        {"no check box on page 1", 1, SDL_BUTTON_LEFT, 40, 550, 40, 550, 0, true, 1, 1, false},
    };
    for (const Click& c : clicks) {
        GuideOverlayState s = builtOverlay(c.page);
        // Without scrolling, the link word would lie at row 900, below the 600 rows of the window,
        // and the link rows could not hit it.
        s.scroll = s.maxScroll;
        bool hide = false;
        EXPECT_EQ(handleGuideEvent(s, pointer(SDL_EVENT_MOUSE_BUTTON_DOWN, c.pressX, c.pressY, c.button), window800,
                                   hide),
                  0)
            << c.name;
        const int result = handleGuideEvent(
            s, pointer(SDL_EVENT_MOUSE_BUTTON_UP, c.releaseX, c.releaseY, c.button), window800, hide);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(s.isOpen, c.open) << c.name;
        EXPECT_EQ(s.page, c.pageAfter) << c.name;
        EXPECT_EQ(s.focus, c.focusAfter) << c.name;
        EXPECT_EQ(hide, c.hide) << c.name;
        // The release forgets the pressed target even when it lands elsewhere, so an abandoned
        // click cannot be completed by a later release.
        EXPECT_EQ(s.pressed, GuideTarget::None) << c.name;
    }
}

TEST(GuideOverlayPointer, APressOnALinkKeepsTheFocusAndAPressOnTheCheckBoxTakesIt)
{
    GuideOverlayState s = builtOverlay(0);
    s.scroll = s.maxScroll;
    bool hide = false;
    handleGuideEvent(s, pointer(SDL_EVENT_MOUSE_BUTTON_DOWN, 310, 420), window800, hide);
    EXPECT_EQ(s.pressed, GuideTarget::Link);
    EXPECT_EQ(s.focus, GuideTarget::Button);
    EXPECT_TRUE(s.dirty);
    // No release comes in between: a new press replaces the target of the one before.
    handleGuideEvent(s, pointer(SDL_EVENT_MOUSE_BUTTON_DOWN, 40, 550), window800, hide);
    EXPECT_EQ(s.pressed, GuideTarget::CheckBox);
    EXPECT_EQ(s.focus, GuideTarget::CheckBox);
    // A press on the background starts no click and changes no picture.
    s.dirty = false;
    // A press moves the highlight too. With the hover already at None, the background press has no
    // highlight to remove, so the mark can only stay clear if the press itself asks for no
    // picture.
    s.hover = GuideTarget::None;
    handleGuideEvent(s, pointer(SDL_EVENT_MOUSE_BUTTON_DOWN, 400, 100), window800, hide);
    EXPECT_EQ(s.pressed, GuideTarget::None);
    EXPECT_FALSE(s.dirty);
}

TEST(GuideOverlayPointer, HoverFollowsThePointerAndEveryChangeOfItIsAChangeOfPicture)
{
    GuideOverlayState s = builtOverlay(0);
    bool hide = false;
    struct Step {
        float x, y;
        int hover;
        bool dirty;
    };
    // The steps share one overlay and depend on their order: the second is clean only because the
    // first already put the hover on the button.
    const Step steps[] = {
        {700, 550, GuideTarget::Button, true},
        {710, 555, GuideTarget::Button, false},
        {40, 550, GuideTarget::CheckBox, true},
        {400, 100, GuideTarget::None, true},
        {401, 101, GuideTarget::None, false},
    };
    for (const Step& step : steps) {
        s.dirty = false;
        EXPECT_EQ(handleGuideEvent(s, pointer(SDL_EVENT_MOUSE_MOTION, step.x, step.y), window800, hide), 0);
        EXPECT_EQ(s.hover, step.hover) << step.x << ", " << step.y;
        EXPECT_EQ(s.dirty, step.dirty) << step.x << ", " << step.y;
    }
    // A right press only moves the highlight.
    s.dirty = false;
    handleGuideEvent(s, pointer(SDL_EVENT_MOUSE_BUTTON_DOWN, 700, 550, SDL_BUTTON_RIGHT), window800, hide);
    EXPECT_EQ(s.hover, GuideTarget::Button);
    EXPECT_EQ(s.pressed, GuideTarget::None);
    EXPECT_EQ(s.focus, GuideTarget::Button);
    EXPECT_TRUE(s.isOpen);
}

// The release lands on the very button that was pressed and would otherwise close the overlay, so
// only the lost focus can explain the result 0.
TEST(GuideOverlayPointer, LosingTheWindowFocusBetweenPressAndReleaseCancelsTheClick)
{
    GuideOverlayState s = builtOverlay(0);
    bool hide = false;
    handleGuideEvent(s, pointer(SDL_EVENT_MOUSE_BUTTON_DOWN, 700, 550), window800, hide);
    SDL_Event focusLost{};
    focusLost.type = SDL_EVENT_WINDOW_FOCUS_LOST;
    EXPECT_EQ(handleGuideEvent(s, focusLost, window800, hide), 0);
    EXPECT_EQ(s.pressed, GuideTarget::None);
    EXPECT_EQ(handleGuideEvent(s, pointer(SDL_EVENT_MOUSE_BUTTON_UP, 700, 550), window800, hide), 0);
    EXPECT_TRUE(s.isOpen);
}

// Rectangles include their first column and row and exclude the end. The word at x 300, 80 wide,
// is hit at 379 but not at 380; its last content row, 927, shows at 927 - 486 = 441.
TEST(GuideOverlayHitTest, LinksCountOnlyInTheViewOfThePageTheyWereBuiltFor)
{
    struct Case {
        const char* name;
        int page;
        int builtPage;
        int scroll;
        int x, y;
        int hit;
    };
    const Case cases[] = {
        {"link word", 0, 0, 486, 310, 420, GuideTarget::Link},
        {"left of the word", 0, 0, 486, 299, 420, GuideTarget::None},
        {"word's last column", 0, 0, 486, 379, 441, GuideTarget::Link},
        {"past the word", 0, 0, 486, 380, 420, GuideTarget::None},
        {"word scrolled out of view", 0, 0, 0, 310, 420, GuideTarget::None},
        {"built for the other page", 1, 0, 486, 310, 420, GuideTarget::None},
        {"check box", 0, 0, 0, 28, 535, GuideTarget::CheckBox},
        {"check box edge", 0, 0, 0, 227, 578, GuideTarget::CheckBox},
        {"below the check box", 0, 0, 0, 28, 579, GuideTarget::None},
        {"button", 0, 0, 0, 771, 578, GuideTarget::Button},
        {"right of the button", 0, 0, 0, 772, 560, GuideTarget::None},
    };
    for (const Case& c : cases) {
        GuideOverlayState s = builtOverlay(c.builtPage);
        // Set after building, so the page shown can differ from the page the links belong to. Such
        // links are stale: the point that hits the word in the first row must then hit nothing.
        s.page = c.page;
        s.scroll = c.scroll;
        EXPECT_EQ(guideHitTest(s, c.x, c.y), c.hit) << c.name;
    }
}

TEST(GuideOverlayHitTest, TheFooterHidesLinkWordsUnderIt)
{
    // A link at content rows 500..528 of a content 1 pixel shorter than the
    // view (offset 0), partly under the footer line at row 514.
    GuideOverlayState s = builtOverlay(0);
    s.contentSurface.reset(SDL_CreateSurface(800, 513, SDL_PIXELFORMAT_ABGR8888));
    s.maxScroll = 0;
    s.linkRects = {{300, 500, 80, 28}};
    EXPECT_EQ(guideViewHeight(600, 1.0f), 514);
    EXPECT_EQ(guideHitTest(s, 310, 510), GuideTarget::Link);
    EXPECT_EQ(guideHitTest(s, 310, 514), GuideTarget::None);
    // Row 520 is still inside the link's rectangle, so the miss comes from the footer line and not
    // from the word's own edge.
    EXPECT_EQ(guideHitTest(s, 310, 520), GuideTarget::None);
    // Short content is centred: its rows sit (514 - 400) / 2 = 57 lower.
    s.contentSurface.reset(SDL_CreateSurface(800, 400, SDL_PIXELFORMAT_ABGR8888));
    s.linkRects = {{300, 100, 80, 28}};
    EXPECT_EQ(guideHitTest(s, 310, 100), GuideTarget::None);
    EXPECT_EQ(guideHitTest(s, 310, 157), GuideTarget::Link);
}

// The pointer is first scaled from points to pixels, then the right half is shifted onto the left,
// then the result is stretched to the overlay's width. For 750.6 in an 800 wide picture that is
// 350.6 and then 701.2, giving 701; dropping the fraction first would give 700. At an odd width of
// 801 the right half starts at 400, so x 400 maps to column 0.
TEST(GuideOverlayPointerMapping, BothHalvesOfASideBySidePictureReachTheSameOverlayPoint)
{
    struct Case {
        const char* name;
        int layout;
        int overlayWidth;
        GuideWindowSize size;
        float x, y;
        int px, py;
    };
    const Case cases[] = {
        {"flat", GuideStereoLayout::Flat, 800, {800, 600, 800, 600}, 700, 550, 700, 550},
        {"flat, 2 pixels a point", GuideStereoLayout::Flat, 1600, {800, 600, 1600, 1200}, 350, 275, 700, 550},
        {"SBS Full left", GuideStereoLayout::SbsFull, 400, {800, 600, 800, 600}, 350, 550, 350, 550},
        {"SBS Full right", GuideStereoLayout::SbsFull, 400, {800, 600, 800, 600}, 750, 550, 350, 550},
        {"SBS Half left", GuideStereoLayout::SbsHalf, 800, {800, 600, 800, 600}, 350, 550, 700, 550},
        {"SBS Half right", GuideStereoLayout::SbsHalf, 800, {800, 600, 800, 600}, 750, 550, 700, 550},
        {"Color + Depth right", GuideStereoLayout::ColorDepth, 800, {800, 600, 800, 600}, 750.6f, 550.9f, 701, 550},
        {"odd width right", GuideStereoLayout::SbsHalf, 801, {801, 600, 801, 600}, 400, 10, 0, 10},
    };
    for (const Case& c : cases) {
        GuideOverlayState s;
        s.stereoLayout = c.layout;
        s.drawnWidth = c.size.pixelsWidth;
        s.overlaySurface.reset(SDL_CreateSurface(c.overlayWidth, c.size.pixelsHeight, SDL_PIXELFORMAT_ABGR8888));
        // Neither -1 is an expected result, so an output left unwritten shows up as a failure.
        int px = -1, py = -1;
        guidePointerToOverlay(s, c.x, c.y, c.size, px, py);
        EXPECT_EQ(px, c.px) << c.name;
        EXPECT_EQ(py, c.py) << c.name;
    }
    // The same button is hit from either half of SBS Half.
    GuideOverlayState s = builtOverlay(0);
    s.stereoLayout = GuideStereoLayout::SbsHalf;
    bool hide = false;
    handleGuideEvent(s, pointer(SDL_EVENT_MOUSE_MOTION, 355, 550), window800, hide);
    EXPECT_EQ(s.hover, GuideTarget::Button);
    handleGuideEvent(s, pointer(SDL_EVENT_MOUSE_MOTION, 755, 550), window800, hide);
    EXPECT_EQ(s.hover, GuideTarget::Button);
    // 700 is in the right half: (700 - 400) * 2 = 600, left of the button's first column 660.
    // Unmapped, it would have hit the button.
    handleGuideEvent(s, pointer(SDL_EVENT_MOUSE_MOTION, 700, 550), window800, hide);
    EXPECT_EQ(s.hover, GuideTarget::None);  // the left half's button is at x 330..385
}

TEST(GuideOverlayPointerMapping, WithoutAnOverlayPictureThePointerIsNotRemapped)
{
    GuideOverlayState s;
    s.stereoLayout = GuideStereoLayout::SbsHalf;
    s.drawnWidth = 800;
    int px = 0, py = 0;
    guidePointerToOverlay(s, 750, 20, window800, px, py);
    // With an 800 wide overlay picture the same point would map to 700, as in the SBS Half row
    // above.
    EXPECT_EQ(px, 750);
    // A window of no size counts as one point wide.
    guidePointerToOverlay(s, 750, 20, GuideWindowSize{0, 0, 0, 0}, px, py);
    EXPECT_EQ(px, 0);
}

// The application's open flag and the overlay's own state must agree. Closing through an event
// clears the flag; clearing the flag from outside closes the state at the next event, which is
// then not acted on.
TEST(GuideOverlayProgram, KeepsTheApplicationsOpenFlagAndStoredChoice)
{
    const bool hideBefore = hideGettingStarted;
    GuideOverlay::open(0);
    EXPECT_TRUE(guideOverlayOpen);
    EXPECT_TRUE(GuideOverlay::state().isOpen);
    // Opening puts the focus on the button, where Space would close the overlay instead of
    // flipping the choice.
    GuideOverlay::state().focus = GuideTarget::CheckBox;
    hideGettingStarted = false;
    EXPECT_EQ(GuideOverlay::handleEvent(keyDown(SDLK_SPACE), nullptr), GuideEventResult::HideToggled);
    EXPECT_TRUE(hideGettingStarted);
    EXPECT_EQ(GuideOverlay::handleEvent(keyDown(SDLK_ESCAPE), nullptr), GuideEventResult::Closed);
    EXPECT_FALSE(guideOverlayOpen);
    // Closed by the application core (a dropped file), it stays closed.
    GuideOverlay::open(1);
    guideOverlayOpen = false;
    EXPECT_EQ(GuideOverlay::handleEvent(keyDown(SDLK_DOWN), nullptr), 0);
    EXPECT_FALSE(GuideOverlay::state().isOpen);
    EXPECT_FALSE(guideOverlayOpen);
    // Release drops the pictures and sets the dirty mark, so the next opening has to compose them
    // anew.
    GuideOverlay::release();
    EXPECT_TRUE(GuideOverlay::state().dirty);
    EXPECT_EQ(GuideOverlay::state().contentSurface, nullptr);
    // The choice is a global shared with other tests. The checks above are of the kind that
    // continue after a failure, so this line is reached even when one fails.
    hideGettingStarted = hideBefore;
}

}  // namespace
