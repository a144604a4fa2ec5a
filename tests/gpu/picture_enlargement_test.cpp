// A small picture shown as decoded waits for its enlarged copy, which the
// pre-load thread makes (the main thread never runs the super-resolution
// model); the copy then takes the picture's place on screen.
// The renderer is brought up by the GpuEnvironment of frame_modes_test.cpp.
#include "gpu_fixture.h"

#include "app/app_state.h"
#include "app/load_item.h"
#include "app/media_list.h"
#include "depth/depth_services.h"
#include "depth/image_prefetch.h"
#include "depth/model_catalog.h"
#include "render/background.h"

#include <cmath>
#include <memory>

namespace {

namespace fs = std::filesystem;

SDL_Surface* solidPicture(int w, int h, const Rgb& c)
{
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ABGR8888);
    SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGBA(s, c[0], c[1], c[2], 255));
    return s;
}

std::string writePicture(const std::string& name, int w, int h, const Rgb& c)
{
    SDL_Surface* s = solidPicture(w, h, c);
    const std::string path = (gpuTestFolder() / name).string();
    EXPECT_TRUE(IMG_SavePNG(s, path.c_str())) << SDL_GetError();
    SDL_DestroySurface(s);
    return path;
}

// The background takes its colour from the picture shown.
bool backgroundNear(const Rgb& c)
{
    SDL_Surface* reference = solidPicture(8, 8, c);
    const Colour4 expected = averageSurfaceColor(reference, 8, 8);
    SDL_DestroySurface(reference);
    for (int i = 0; i < 3; ++i) {
        if (std::abs(backgroundColor[i] - expected[i]) > 0.02f) return false;
    }
    return true;
}

class PictureEnlargement : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Nothing listens on port 1: a model that is asked for cannot be had.
        auto catalog = std::make_shared<DownloadCatalog>();
        catalog->host = "127.0.0.1:1";
        setDownloadCatalog(catalog);
        modelDirectorySetting = (gpuTestFolder() / "models").string();
        stereoEnabled = false;
        videoOpen = false;
    }
    void TearDown() override
    {
        stopImagePrefetch();
        cancelDepthConversion();
        stopDepthThread();
        depthConversionBusy = false;
        depthFailed = false;
        stereoEnabled = false;
        awaitedEnlargementPath.clear();
        clearMediaList();
        setDownloadCatalog(nullptr);
    }

    void show(const std::string& path, bool threeD, SDL_Surface* preloaded = nullptr)
    {
        clearMediaList();
        mediaList.push_back(makeMediaItem(path));
        mediaList.back().preloadedSurface = preloaded;
        currentIndex = 0;
        stereoEnabled = threeD;
        ASSERT_EQ(loadCurrentItem(), 0) << path;
    }
};

TEST_F(PictureEnlargement, OnlyASmallPictureShownAsItIsAwaitsACopy)
{
    const Rgb green{40, 200, 60};
    struct Case {
        const char* name;
        int w, h;
        bool threeD;
        bool preloaded;
        bool awaited;
    };
    const Case cases[] = {
        {"small.png", 200, 150, false, false, true},
        {"small_sbs.png", 200, 100, true, false, true},   // a stereo picture in 3D is shown as it is
        {"flat3d.png", 200, 150, true, false, false},     // its depth conversion super-resolves it
        {"large.png", 800, 600, false, false, false},     // too large for the model
        {"small_rgbd.png", 200, 100, false, false, false},  // colour plus depth is never enlarged
        {"again.png", 200, 150, false, true, false},      // the pre-load prepared it already
    };
    for (const Case& c : cases) {
        const std::string path = writePicture(c.name, c.w, c.h, green);
        show(path, c.threeD, c.preloaded ? solidPicture(1920, 1440, green) : nullptr);
        EXPECT_EQ(enlargementAwaited(), c.awaited) << c.name;
        EXPECT_EQ(mediaList[0].preloadedSurface, nullptr) << c.name;
        cancelDepthConversion();
        stopDepthThread();
        depthFailed = false;
    }
}

TEST_F(PictureEnlargement, TheCopyTakesThePlaceOfThePictureOnScreen)
{
    const Rgb green{40, 200, 60};
    const Rgb red{220, 30, 30};
    const std::string path = writePicture("shown.png", 200, 150, green);
    show(path, false);
    ASSERT_TRUE(enlargementAwaited());
    EXPECT_TRUE(backgroundNear(green));

    // What the pre-load thread hands over (here made by the test, in another
    // colour so that the swap shows).
    mediaList[0].preloadedSurface = solidPicture(1920, 1440, red);
    EXPECT_FALSE(enlargementAwaited()) << "the copy is here";
    EXPECT_TRUE(showEnlargedPicture());
    EXPECT_EQ(mediaList[0].preloadedSurface, nullptr);
    EXPECT_TRUE(backgroundNear(red)) << backgroundColor[0] << " " << backgroundColor[1] << " " << backgroundColor[2];
    EXPECT_FALSE(showEnlargedPicture()) << "nothing is awaited any more";

    // A copy that comes after the item turned into another file is not shown.
    show(path, false);
    ASSERT_TRUE(enlargementAwaited());
    mediaList[0].loadPath = (gpuTestFolder() / "shown_rgbd.qoi").string();
    mediaList[0].preloadedSurface = solidPicture(1920, 1440, red);
    EXPECT_TRUE(showEnlargedPicture());
    EXPECT_TRUE(backgroundNear(green));
    EXPECT_NE(mediaList[0].preloadedSurface, nullptr) << "left to the item";
}

}  // namespace
