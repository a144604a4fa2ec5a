// Loading a picture as the current item: the main thread decodes and shows
// it, but never runs the super-resolution model (nor waits for its download);
// a small picture's enlarged copy is made on the pre-load thread.
#include "app/app_state.h"
#include "app/load_item.h"
#include "app/media_list.h"
#include "app/navigation.h"
#include "common/session_log.h"
#include "depth/depth_services.h"
#include "depth/gpu_jobs.h"
#include "depth/image_prefetch.h"
#include "depth/model_catalog.h"

#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_timer.h>

#include <gtest/gtest.h>

#include "child_scenario.h"
#include "file_helpers.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

void writePicture(const fs::path& path, int w, int h)
{
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_XRGB8888);
    SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGB(s, 90, 160, 40));
    SDL_SaveBMP(s, path.string().c_str());
    SDL_DestroySurface(s);
}

size_t superResolutionRecords(const fs::path& log)
{
    const std::string text = readFile(log / "error_log.txt");
    size_t count = 0;
    for (size_t at = text.find(" super_resolution"); at != std::string::npos; at = text.find(" super_resolution", at + 1)) {
        ++count;
    }
    return count;
}

// The super-resolution attempt is made once per run, so the scenario runs in
// a process of its own: the first small picture of the run is loaded here.
void smallPicturesAreEnlargedOffTheMainThread()
{
    childFolder = fs::temp_directory_path() / ("stelvano-picture-load-" + std::to_string(getpid()));
    fs::create_directories(childFolder / "models");
    SessionLog::open(childFolder / "log");
    modelDirectorySetting = (childFolder / "models").string();
    // Nothing listens on port 1: the model cannot be had, and whoever asks
    // for it learns so at once.
    auto catalog = std::make_shared<DownloadCatalog>();
    catalog->host = "127.0.0.1:1";
    catalog->models.push_back({"RFDN_x4.onnx", std::string(64, '0'), std::string(64, '0')});
    setDownloadCatalog(catalog);

    // No GPU device here: the pictures fail to upload, after they were
    // decoded and prepared as for the screen.
    const struct {
        const char* name;
        int w, h;
        bool stereo;
    } cases[] = {
        {"small.bmp", 64, 48, false},
        {"small_sbs.bmp", 64, 32, true},
        {"large.bmp", 800, 40, false},
        {"small_rgbd.bmp", 64, 32, false},
    };
    for (const auto& c : cases) writePicture(childFolder / c.name, c.w, c.h);
    for (const auto& c : cases) {
        mediaList.clear();
        mediaList.push_back(makeMediaItem((childFolder / c.name).string()));
        currentIndex = 0;
        stereoEnabled = c.stereo;
        loadCurrentItem();
        CHILD_CHECK(superResolutionRecords(childFolder / "log") == 0, c.name);
    }

    // The awaited copy goes to the pre-load thread, which does ask for the model.
    mediaList.clear();
    for (const char* name : {"small.bmp", "large.bmp"}) mediaList.push_back(makeMediaItem((childFolder / name).string()));
    currentIndex = 0;
    stereoEnabled = false;
    navigationDirection = 1;
    loadCurrentItem();
    awaitedEnlargementPath = mediaList[0].loadPath;  // as its successful show leaves it
    CHILD_CHECK(enlargementAwaited(), "the shown small picture awaits its copy");
    startNeighbourPreload(-1);
    CHILD_CHECK(prefetchRunning && prefetchJob.index == 0, "the shown picture is enlarged before the neighbour");
    for (int i = 0; i < 10000 && !prefetchFinished(); ++i) {
        serviceGpuJob();
        SDL_Delay(1);
    }
    CHILD_CHECK(prefetchFinished(), "the enlargement ends");
    finishImagePrefetch(true);
    CHILD_CHECK(showEnlargedPicture(), "the awaited enlargement ended");
    CHILD_CHECK(!enlargementAwaited(), "nothing more awaited");
    CHILD_CHECK(mediaList[0].preloadedSurface == nullptr, "no copy without the model");
    CHILD_CHECK(superResolutionRecords(childFolder / "log") == 2, "model_start and unavailable, from the worker");
    startNeighbourPreload(-1);
    CHILD_CHECK(prefetchRunning && prefetchJob.index == 1, "then the neighbour");
    stopImagePrefetch();
    clearMediaList();
    endChild(0);
}

TEST(PictureLoad, SmallPicturesAreEnlargedOnAWorkerNeverOnTheMainThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(smallPicturesAreEnlargedOffTheMainThread(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
