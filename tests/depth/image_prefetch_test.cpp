// The neighbour pre-load: which item it starts for, and what finishing it
// does with the decoded picture and a step waiting for it.
#include "depth/image_prefetch.h"

#include "app/app_state.h"
#include "app/media_list.h"
#include "app/navigation.h"
#include "depth/gpu_jobs.h"

#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_timer.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class ImagePrefetchTest : public ::testing::Test {
protected:
    fs::path folder;

    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("stelvano-prefetch-" + std::to_string(getpid()));
        fs::create_directories(folder);
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) writePicture(folder / name, 4, 3);
        mediaList.clear();
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.mp4"}) mediaList.push_back(makeMediaItem((folder / name).string()));
        currentIndex = 0;
        navigationDirection = 1;
        pendingJump = false;
        pendingJumpIndex = -1;
        stereoEnabled = false;
        slideshowRunning = false;
        selectedDisplayMode = 1;
    }

    void TearDown() override
    {
        finishImagePrefetch(false);
        clearMediaList();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // What the frame loop does: adopt the pre-load once it has finished.
    static void adoptWhenFinished()
    {
        for (int i = 0; i < 5000 && prefetchRunning && !prefetchFinished(); ++i) {
            serviceGpuJob();
            SDL_Delay(1);
        }
        if (prefetchRunning && prefetchFinished()) finishImagePrefetch(true);
    }

    static void writePicture(const fs::path& path, int w, int h)
    {
        SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_XRGB8888);
        ASSERT_NE(s, nullptr);
        SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGB(s, 200, 30, 60));
        ASSERT_TRUE(SDL_SaveBMP(s, path.string().c_str()));
        SDL_DestroySurface(s);
    }
};

TEST_F(ImagePrefetchTest, AdoptedPictureBelongsToItsItemAndReleasesTheWaitingStep)
{
    startNeighbourPreload(-1);
    ASSERT_TRUE(prefetchRunning);
    EXPECT_EQ(prefetchJob.index, 1);  // forward: the next picture
    pendingJumpIndex = 1;             // a step asked for it while it was decoding
    finishImagePrefetch(true);
    EXPECT_FALSE(prefetchRunning);
    ASSERT_NE(mediaList[1].preloadedSurface, nullptr);
    EXPECT_EQ(mediaList[1].preloadedSurface->w, 4);
    EXPECT_TRUE(pendingJump);
    EXPECT_EQ(prefetchJob.index, -1);
    EXPECT_EQ(prefetchJob.surface, nullptr);
}

TEST_F(ImagePrefetchTest, DiscardedOrFailedPreloadsClearTheWaitingStep)
{
    startNeighbourPreload(-1);
    pendingJumpIndex = 1;
    finishImagePrefetch(false);
    EXPECT_EQ(mediaList[1].preloadedSurface, nullptr);
    EXPECT_FALSE(pendingJump);
    EXPECT_EQ(pendingJumpIndex, -1);

    fs::remove(folder / "b.bmp");  // the decode will fail
    startNeighbourPreload(-1);
    pendingJumpIndex = 1;
    finishImagePrefetch(true);
    EXPECT_EQ(mediaList[1].preloadedSurface, nullptr);
    EXPECT_FALSE(pendingJump);
    EXPECT_EQ(pendingJumpIndex, -1);
    EXPECT_FALSE(prefetchRunning);
}

TEST_F(ImagePrefetchTest, StartsOnlyForAPictureNotYetDecoded)
{
    navigationDirection = -1;  // back from the first item wraps to the last picture
    startNeighbourPreload(-1);
    EXPECT_EQ(prefetchJob.index, 2);
    finishImagePrefetch(true);
    ASSERT_NE(mediaList[2].preloadedSurface, nullptr);

    startNeighbourPreload(2);  // already decoded
    EXPECT_FALSE(prefetchRunning);
    startNeighbourPreload(0);  // the current item
    EXPECT_FALSE(prefetchRunning);
    startNeighbourPreload(3);  // a video
    EXPECT_FALSE(prefetchRunning);
    navigationDirection = 0;  // slideshow without a pick
    startNeighbourPreload(-1);
    EXPECT_FALSE(prefetchRunning);
}

TEST_F(ImagePrefetchTest, FinishingWithoutAThreadOnlyClearsTheState)
{
    pendingJump = true;
    pendingJumpIndex = 2;
    preconvertPending = true;
    preconvertIndex = 2;
    finishImagePrefetch(true);
    EXPECT_FALSE(pendingJump);
    EXPECT_EQ(pendingJumpIndex, -1);
    EXPECT_FALSE(preconvertPending);
    EXPECT_EQ(preconvertIndex, -1);
    for (const MediaItem& item : mediaList) EXPECT_EQ(item.preloadedSurface, nullptr);
}

// A rebuilt list (a "Force 3D Format" or "Sort Order" change) ends the
// pre-load of the old one: its picture must not turn up under the item that
// now has its index.
TEST_F(ImagePrefetchTest, ARescanEndsThePreloadOfTheOldList)
{
    const fs::path other = folder / "other";
    fs::create_directories(other);
    for (const char* name : {"p.bmp", "q.bmp", "r.bmp"}) writePicture(other / name, 7, 5);

    startNeighbourPreload(-1);
    ASSERT_TRUE(prefetchRunning);
    ASSERT_EQ(prefetchJob.index, 1);
    pendingJumpIndex = 1;  // a step waits for it
    scanMediaFolder({(other / "p.bmp").string()});
    EXPECT_FALSE(prefetchRunning);
    EXPECT_FALSE(pendingJump);
    EXPECT_EQ(pendingJumpIndex, -1) << "an index of the old list";
    adoptWhenFinished();
    ASSERT_EQ(mediaList.size(), 3u);
    for (const MediaItem& item : mediaList) EXPECT_EQ(item.preloadedSurface, nullptr) << item.fileName;
    EXPECT_FALSE(pendingJump);
}

// The item at the pre-load's index no longer shows the file it decoded.
TEST_F(ImagePrefetchTest, APictureIsAdoptedOnlyForTheFileItWasDecodedFrom)
{
    struct Case {
        const char* what;
        void (*change)(MediaItem& item, const fs::path& folder);
    };
    const Case cases[] = {
        {"converted meanwhile",
         [](MediaItem& item, const fs::path& f) { item.loadPath = (f / "b_rgbd.qoi").string(); }},
        {"another file at that index", [](MediaItem& item, const fs::path& f) {
             item = makeMediaItem((f / "c.bmp").string());
         }},
    };
    for (const Case& c : cases) {
        startNeighbourPreload(-1);
        ASSERT_EQ(prefetchJob.index, 1) << c.what;
        c.change(mediaList[1], folder);
        pendingJumpIndex = 1;
        adoptWhenFinished();
        EXPECT_FALSE(prefetchRunning) << c.what;
        EXPECT_EQ(mediaList[1].preloadedSurface, nullptr) << c.what;
        EXPECT_FALSE(pendingJump) << c.what;
        EXPECT_EQ(pendingJumpIndex, -1) << c.what;
        mediaList[1] = makeMediaItem((folder / "b.bmp").string());
    }
}

}  // namespace
