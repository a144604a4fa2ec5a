// The frame loop's serving of step requests: a request waits for the step
// guard and the fade, and is then served as asked, never turned into a
// reload of the item on screen. And its line of a model download's progress,
// which an options menu opened during the download leaves open.
#include "app/frame_steps.h"

#include "app/app_state.h"
#include "app/media_list.h"
#include "app/navigation.h"
#include "depth/depth_services.h"
#include "depth/image_prefetch.h"
#include "depth/model_download.h"
#include "render/renderer.h"
#include "render/text_texture.h"

#include <SDL3/SDL_surface.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// No GPU device exists here: the item a step lands on fails to upload, which
// does not matter for where the step goes.
class FrameStepsTest : public ::testing::Test {
protected:
    fs::path folder;

    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("stelvano-frame-steps-" + std::to_string(getpid()));
        fs::create_directories(folder);
        mediaList.clear();
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}) {
            SDL_Surface* s = SDL_CreateSurface(4, 4, SDL_PIXELFORMAT_XRGB8888);
            ASSERT_TRUE(SDL_SaveBMP(s, (folder / name).string().c_str()));
            SDL_DestroySurface(s);
            mediaList.push_back(makeMediaItem((folder / name).string()));
            mediaList.back().stereoFormat = 11;
        }
        currentIndex = 1;
        stereoEnabled = false;
        renderer.loading = false;
        stepRequested = false;
        renderer.stepBackPending = renderer.stepForwardPending = renderer.jumpPending = false;
        lastItemChangeTime = 0;
        contentFade = 1.0;
    }

    void TearDown() override
    {
        stopImagePrefetch();
        mediaList.clear();
        currentIndex = -1;
        stepRequested = false;
        renderer.stepBackPending = renderer.stepForwardPending = renderer.jumpPending = false;
        pendingJump = false;
        pendingJumpIndex = -1;
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

TEST_F(FrameStepsTest, ARequestDuringTheFadeWaitsAndThenStepsAsAsked)
{
    lastItemChangeTime = 100.0;
    contentFade = 0.5;  // the item on screen is still fading in
    stepRequested = true;
    renderer.stepBackPending = true;

    serveStepRequest(100.5);
    EXPECT_EQ(currentIndex, 1);
    EXPECT_TRUE(stepRequested) << "the request must wait, not vanish";
    EXPECT_TRUE(renderer.stepBackPending);

    serveStepRequest(100.05 + 100.5);  // the guard passed, but the fade still holds
    EXPECT_TRUE(renderer.stepBackPending);

    contentFade = 0.8;
    serveStepRequest(201.0);
    EXPECT_EQ(currentIndex, 0) << "served as a step back, not as a reload";
    EXPECT_FALSE(stepRequested);
    EXPECT_FALSE(renderer.stepBackPending);
    EXPECT_DOUBLE_EQ(lastItemChangeTime, 201.0);
}

TEST_F(FrameStepsTest, TheGuardDependsOnTheThreeDFlag)
{
    lastItemChangeTime = 10.0;
    stepRequested = true;
    renderer.stepForwardPending = true;
    stereoEnabled = true;
    serveStepRequest(10.2);  // 0.25 s with 3D on
    EXPECT_EQ(currentIndex, 1);
    stereoEnabled = false;
    serveStepRequest(10.2);  // 0.125 s with it off
    EXPECT_EQ(currentIndex, 2);
}

TEST_F(FrameStepsTest, JumpsGoToThePickedIndexWhileItStillExists)
{
    stepRequested = true;
    renderer.jumpPending = true;
    pickedIndex = 3;
    serveStepRequest(50.0);
    EXPECT_EQ(currentIndex, 3);

    // The list shrank before the jump was served: the current item stays.
    currentIndex = 0;
    stepRequested = true;
    renderer.jumpPending = true;
    pickedIndex = 3;
    mediaList.resize(2);
    contentFade = 1.0;  // the last load started a new fade
    serveStepRequest(60.0);
    EXPECT_EQ(currentIndex, 0);
    EXPECT_FALSE(stepRequested);
}

TEST_F(FrameStepsTest, ARequestMadeWhileLoadingIsDropped)
{
    renderer.loading = true;
    stepRequested = true;
    renderer.stepForwardPending = true;
    serveStepRequest(50.0);
    EXPECT_FALSE(stepRequested);
    EXPECT_FALSE(renderer.stepForwardPending);
    EXPECT_EQ(currentIndex, 1);
}

TEST_F(FrameStepsTest, APendingJumpGoesWhereThePreloadWasWaitedFor)
{
    pendingJump = true;
    pendingJumpIndex = 2;
    servePendingJump(30.0);
    EXPECT_EQ(currentIndex, 2);
    EXPECT_FALSE(pendingJump);
    EXPECT_EQ(pendingJumpIndex, -1);
    EXPECT_DOUBLE_EQ(lastItemChangeTime, 30.0);

    pendingJump = true;
    pendingJumpIndex = 9;  // no longer in the list
    servePendingJump(31.0);
    EXPECT_EQ(currentIndex, 2);
    EXPECT_FALSE(pendingJump);
}

// A layout ends whatever step was waiting, direction flags included: a flag
// left behind would otherwise decide a later jump or a step the other way.
TEST_F(FrameStepsTest, ALayoutEndsTheWaitingStepWithItsDirection)
{
    struct Case {
        const char* what;
        bool back, forward;  // the flags left waiting when the layout came
        bool laterJump;      // what is asked for after it: a jump to 3, else a step back
        int expected;
    };
    const Case cases[] = {
        {"back flag, then a slideshow jump", true, false, true, 3},
        {"forward flag, then a slideshow jump", false, true, true, 3},
        {"forward flag, then a step back", false, true, false, 0},
    };
    for (const Case& c : cases) {
        currentIndex = 1;
        stepRequested = true;
        renderer.stepBackPending = c.back;
        renderer.stepForwardPending = c.forward;
        layoutRequested = true;
        serveLayout(10.0);
        finishImagePrefetch(false);  // the layout started the neighbour pre-load
        EXPECT_FALSE(stepRequested) << c.what;
        EXPECT_FALSE(renderer.stepBackPending || renderer.stepForwardPending || renderer.jumpPending) << c.what;

        stepRequested = true;
        (c.laterJump ? renderer.jumpPending : renderer.stepBackPending) = true;
        pickedIndex = 3;
        contentFade = 1.0;
        lastItemChangeTime = 0;
        serveStepRequest(20.0);
        EXPECT_EQ(currentIndex, c.expected) << c.what;
    }
}

// A download that begins closes the options menu once, so that its line
// shows; a menu opened while it runs stays open (the user may look at the
// options meanwhile), the line waits under it and comes at once when it
// closes, for a download of unknown size too.
TEST(DownloadProgressLine, ANewDownloadClosesTheMenuOnceAndALaterMenuStaysOpen)
{
    const fs::path folder = fs::temp_directory_path() / ("stelvano-download-line-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string keptSettings = settingsPath;
    settingsPath = (folder / "Settings.json").string();  // closing the menu saves
    statusMessageVisible = false;
    ModelDownloadProgress& download = depthModelDownload;
    ShownDownload shown;

    struct Case {
        const char* what;
        uint64_t total;
        const char* first;
        const char* afterMenu;
    };
    const Case cases[] = {
        {"known size", 200, "Downloading Depth Model... 25%", "Downloading Depth Model... 50%"},
        {"unknown size", 0, "Downloading Depth Model...", "Downloading Depth Model..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renderer.optionsOpen = true;
        download.downloadedBytes = 50;
        download.totalBytes = c.total;
        download.downloadCount += 1;
        download.downloading = true;
        double now = 10;
        serveDownloadProgress(now, shown);
        EXPECT_FALSE(renderer.optionsOpen) << "the download's start closes the menu";
        EXPECT_EQ(lastHelpText, c.first);

        lastHelpText.clear();
        renderer.optionsOpen = true;  // opened again while the model downloads
        download.downloadedBytes = 100;
        for (int frame = 0; frame < 3; ++frame) {
            now += 0.5;
            serveDownloadProgress(now, shown);
            EXPECT_TRUE(renderer.optionsOpen) << "the menu stays open";
            EXPECT_EQ(lastHelpText, "") << "nothing is shown under the menu";
        }
        renderer.optionsOpen = false;
        serveDownloadProgress(now + 0.01, shown);
        EXPECT_EQ(lastHelpText, c.afterMenu) << "the line comes at once";

        download.downloading = false;
        serveDownloadProgress(now + 0.02, shown);
        statusMessageVisible = false;
    }
    download.downloadedBytes = download.totalBytes = 0;
    renderer.optionsOpen = false;
    settingsPath = keptSettings;
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
