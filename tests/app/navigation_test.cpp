// Stepping through the media list: same-kind neighbours with wrap-around,
// the step guard, and the slideshow's random picks on changing lists.
#include "app/navigation.h"

#include "app/app_state.h"
#include "app/media_list.h"
#include "depth/image_prefetch.h"
#include "render/renderer.h"

#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_timer.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<MediaItem> itemsNamed(const std::vector<std::string>& names)
{
    std::vector<MediaItem> items;
    for (const std::string& name : names) {
        MediaItem item;
        item.path = "/pictures/" + name;
        item.loadPath = item.path;
        item.fileName = name;
        item.stereoFormat = 0;
        items.push_back(item);
    }
    return items;
}

TEST(IndexOfSameKind, SkipsOtherKindsAndWrapsBothWays)
{
    const auto items = itemsNamed({"a.jpg", "b.mp4", "c.png", "d.mp3", "e.webp", "f.mkv"});
    struct Case {
        int current;
        int direction;
        int expected;
    };
    const Case cases[] = {
        {0, +1, 2},  // over the video
        {2, +1, 4},  // over the audio file
        {4, +1, 0},  // wraps from the last picture to the first
        {0, -1, 4},  // and back
        {1, +1, 5},  // videos step among videos
        {5, +1, 1},
        {3, +1, 3},  // the only audio file: stays
        {3, -1, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(indexOfSameKind(items, c.current, c.direction), c.expected) << c.current << " " << c.direction;
    }
}

TEST(IndexOfSameKind, EmptyListsAndInvalidIndicesGiveNoTarget)
{
    EXPECT_EQ(indexOfSameKind({}, 0, +1), -1);
    const auto items = itemsNamed({"a.jpg"});
    EXPECT_EQ(indexOfSameKind(items, -1, +1), -1);
    EXPECT_EQ(indexOfSameKind(items, 1, +1), -1);
    EXPECT_EQ(indexOfSameKind(items, 0, +1), 0);  // a single picture has no neighbour
}

TEST(StepGuard, DependsOnTheThreeDFlag)
{
    EXPECT_TRUE(stepGuardHolds(10.0, 10.1, true));
    EXPECT_TRUE(stepGuardHolds(10.0, 10.2, true));
    EXPECT_FALSE(stepGuardHolds(10.0, 10.25, true));
    EXPECT_TRUE(stepGuardHolds(10.0, 10.1, false));
    EXPECT_FALSE(stepGuardHolds(10.0, 10.13, false));
    EXPECT_FALSE(stepGuardHolds(0.0, 0.01, true));  // no change yet: nothing to guard
}

class SlideshowPick : public ::testing::Test {
protected:
    void TearDown() override
    {
        mediaList.clear();
        currentIndex = -1;
        nextRandomPick = -1;
    }
};

TEST_F(SlideshowPick, NeverPicksTheCurrentOrThePreDrawnPicture)
{
    mediaList = itemsNamed({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.mp4"});
    currentIndex = 1;
    nextRandomPick = 2;
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
        const int r = randomSlideshowIndex();
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 5);
        EXPECT_NE(r, 1);
        EXPECT_NE(r, 2);
        EXPECT_NE(r, 4) << "a video is no slideshow picture";
        seen.insert(r);
    }
    EXPECT_EQ(seen, (std::set<int>{0, 3}));
}

TEST_F(SlideshowPick, FollowsTheListAsItShrinksAndEmpties)
{
    mediaList = itemsNamed({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg"});
    currentIndex = 0;
    randomSlideshowIndex();  // the range is set for eight items
    mediaList.resize(2);
    for (int i = 0; i < 200; ++i) {
        const int r = randomSlideshowIndex();
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 2);
    }
    mediaList.clear();
    currentIndex = -1;
    EXPECT_EQ(randomSlideshowIndex(), -1);
}

TEST_F(SlideshowPick, TwoPicturesFallBackToTheLastDraw)
{
    // With the current picture and the pre-drawn pick taken, no draw
    // qualifies; the last draw is used and it is still inside the list.
    mediaList = itemsNamed({"a.jpg", "b.jpg"});
    currentIndex = 0;
    nextRandomPick = 1;
    for (int i = 0; i < 50; ++i) {
        const int r = randomSlideshowIndex();
        ASSERT_TRUE(r == 0 || r == 1);
    }
}

}  // namespace

namespace {

// A folder of small pictures for the steps that load what they land on. No
// GPU device exists here, so a load ends in the renderer's upload failure;
// what is checked is where the navigation moves and what it asks for.
class NavigationTest : public ::testing::Test {
protected:
    fs::path folder;
    std::string savedSettingsPath;
    // The 3D switch's cases change the chosen mode and the menu's selection:
    // put back for the tests that run after these in the same process.
    std::unordered_map<std::string, int> savedOptions;
    int savedDisplayMode = 0, savedModeBefore2D = 0, savedLastThreeDMode = 0;

    void SetUp() override
    {
        // Times are taken from SDL's clock, where 0 means "never".
        while (SDL_GetTicks() == 0) SDL_Delay(1);
        folder = fs::temp_directory_path() / ("stelvano-navigation-" + std::to_string(getpid()));
        fs::create_directories(folder);
        savedSettingsPath = settingsPath;
        savedOptions = optionSelection;
        savedDisplayMode = selectedDisplayMode;
        savedModeBefore2D = modeBefore2DView;
        savedLastThreeDMode = lastThreeDMode;
        settingsPath = (folder / "Settings.json").string();
        mediaList.clear();
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
            writePicture(folder / name);
            mediaList.push_back(makeMediaItem((folder / name).string()));
            mediaList.back().stereoFormat = 0;
        }
        currentIndex = 0;
        resetState();
    }

    void TearDown() override
    {
        stopImagePrefetch();
        clearMediaList();
        resetState();
        settingsPath = savedSettingsPath;
        optionSelection = savedOptions;
        selectedDisplayMode = savedDisplayMode;
        modeBefore2DView = savedModeBefore2D;
        lastThreeDMode = savedLastThreeDMode;
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    static void resetState()
    {
        stereoEnabled = false;
        renderer.stereoEnabled = false;
        depthConversionBusy = false;
        stepConversionCount = 0;
        step2DPreview = restore3DAfterStep = false;
        stepPreviewTime = 0;
        stepRequested = false;
        renderer.stepBackPending = renderer.stepForwardPending = renderer.jumpPending = false;
        itemChangePending = false;
        pendingJumpIndex = -1;
        pendingJump = false;
        applyFormatRequested = false;
        lastItemChangeTime = 0;
        renderer.loading = false;
        slideshowRunning = false;
        nextRandomPick = -1;
        pickedIndex = -1;
        videoOpen = false;
        uiBusy = false;
        selectedDisplayMode = 1;
        modeBefore2DView = 1;
        lastThreeDMode = 4;
        navigationDirection = 1;
    }

    static void writePicture(const fs::path& path)
    {
        SDL_Surface* s = SDL_CreateSurface(4, 4, SDL_PIXELFORMAT_XRGB8888);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(SDL_SaveBMP(s, path.string().c_str()));
        SDL_DestroySurface(s);
    }

    static double now() { return SDL_GetTicks() / 1000.0; }
};

TEST_F(NavigationTest, AStepIsRequestedForTheFrameOrRefusedUnderTheGuard)
{
    stepForward(false);
    EXPECT_TRUE(stepRequested);
    EXPECT_TRUE(renderer.stepForwardPending);
    EXPECT_TRUE(itemChangePending);
    EXPECT_EQ(currentIndex, 0);  // the frame loop moves, not the press

    resetState();
    lastItemChangeTime = std::max(now(), 0.01);  // just changed
    stepBack(true);
    EXPECT_FALSE(stepRequested);
    EXPECT_FALSE(renderer.stepBackPending);

    resetState();
    renderer.loading = true;  // still decoding
    stepBack(true);
    EXPECT_FALSE(stepRequested);
}

TEST_F(NavigationTest, DuringAConversionTheFirstStepIsAbsorbedAndTheSecondShowsFlat)
{
    depthConversionBusy = true;  // converting the opened picture
    stereoEnabled = true;
    stepForward(true);
    EXPECT_EQ(currentIndex, 0);
    EXPECT_EQ(stepConversionCount, 1);
    EXPECT_TRUE(depthConversionBusy);

    stepForward(true);  // cancels and steps at once, flat
    EXPECT_FALSE(depthConversionBusy);
    EXPECT_EQ(currentIndex, 1);
    EXPECT_TRUE(step2DPreview);
    EXPECT_TRUE(restore3DAfterStep);
    EXPECT_FALSE(stereoEnabled);
    EXPECT_GT(stepPreviewTime, 0);

    stepBack(true);  // further steps during the preview are direct too
    EXPECT_EQ(currentIndex, 0);
    EXPECT_FALSE(stepRequested);
}

TEST_F(NavigationTest, SlideshowStepsToARandomPictureUnlessRefused)
{
    // Pictures whose layout is not known yet are requested as jumps (flat
    // ones would be converted first).
    for (MediaItem& item : mediaList) item.stereoFormat = 11;
    toggleSlideshow(true);
    ASSERT_TRUE(slideshowRunning);
    const int drawnAhead = nextRandomPick;
    ASSERT_GE(drawnAhead, 1);  // never the current picture
    lastItemChangeTime = 0;
    slideshowStep();
    EXPECT_TRUE(renderer.jumpPending);
    EXPECT_TRUE(stepRequested);
    EXPECT_EQ(pickedIndex, drawnAhead);
    EXPECT_NE(nextRandomPick, drawnAhead);

    renderer.jumpPending = stepRequested = false;
    pickedIndex = -1;
    lastItemChangeTime = std::max(now(), 0.01);  // guard holds
    slideshowStep();
    EXPECT_FALSE(stepRequested);
    EXPECT_EQ(pickedIndex, -1);

    toggleSlideshow(false);
    EXPECT_FALSE(slideshowRunning);
    EXPECT_EQ(nextRandomPick, -1);
    EXPECT_EQ(navigationDirection, 1);
}

TEST_F(NavigationTest, ViewKeysStoreTheThreeDModeAndSaveTheSettings)
{
    lastThreeDMode = 7;  // SBS Full
    selectedDisplayMode = 1;
    applyViewKey(2);  // flat view: the last 3D mode is selected, 3D stays off
    EXPECT_EQ(selectedDisplayMode, 7);
    EXPECT_FALSE(stereoEnabled);
    EXPECT_EQ(optionSelection["3D Mode"], 2);
    EXPECT_TRUE(fs::exists(settingsPath));

    applyViewKey(0);  // 3D off: "Disabled", the last row
    EXPECT_EQ(selectedDisplayMode, 1);
    EXPECT_EQ(optionSelection["3D Mode"], 10);
    EXPECT_EQ(lastThreeDMode, 7);  // kept for the next "3"
}

TEST_F(NavigationTest, TheThreeDSwitchInDisabledTurnsThreeDOnInTheLastThreeDMode)
{
    // Side-by-side pictures: 3D comes on without a conversion.
    for (MediaItem& item : mediaList) item.stereoFormat = 3;
    struct Case {
        const char* name;
        int modeBefore;
        bool stereoBefore;
        bool conversionBusy;
        int modeAfter;
        bool stereoAfter;
    };
    const Case cases[] = {
        {"Disabled: on in the last 3D mode", 1, false, false, 7, true},
        {"A 3D mode, off: on in that mode", 5, false, false, 5, true},
        {"A 3D mode, on: off, the mode kept", 5, true, false, 5, false},
        {"Disabled while a conversion runs: nothing", 1, false, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        lastThreeDMode = 7;  // SBS Full
        selectedDisplayMode = modeBefore2DView = c.modeBefore;
        stereoEnabled = renderer.stereoEnabled = c.stereoBefore;
        depthConversionBusy = c.conversionBusy;
        stereoSwitchAction();
        EXPECT_EQ(selectedDisplayMode, c.modeAfter);
        EXPECT_EQ(stereoEnabled, c.stereoAfter);
        if (c.modeBefore == 1 && c.modeAfter == 7) {
            EXPECT_EQ(optionSelection["3D Mode"], 2);  // the menu shows the mode, as after the 3 key
            EXPECT_TRUE(fs::exists(settingsPath));
        }
    }
}

}  // namespace
