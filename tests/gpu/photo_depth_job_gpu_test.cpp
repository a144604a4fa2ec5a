// A photo conversion on the real GPU, with the test depth model: the job
// started from the picture on screen (the decode itself, or an upscale that
// kept its decode, or one that did not) gives the very pixels of the
// conversion from the file, without decoding the file where it need not;
// the picture is handed over before its file is written, and the item is
// shown from memory (also when shown again or exported right away) and names
// the file only once it is complete.
// The renderer is brought up by the GpuEnvironment of frame_modes_test.cpp.
#include "gpu_fixture.h"

#include "app/app_state.h"
#include "app/load_item.h"
#include "app/photo_depth_results.h"
#include "common/session_log.h"
#include "common/upscale_size.h"
#include "depth/depth_estimator.h"
#include "depth/depth_file_writer.h"
#include "depth/depth_services.h"
#include "depth/inference_runtime.h"
#include "depth/model_catalog.h"
#include "depth/model_download.h"
#include "render/renderer.h"
#include "render/image_loader.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Converted pictures go to the runtime folder inside the test's own data folder.
const bool dataHomeSet = setenv("XDG_DATA_HOME", (gpuTestFolder() / "data").c_str(), 1) == 0;

bool samePixels(SDL_Surface* a, SDL_Surface* b)
{
    if (!a || !b || a->w != b->w || a->h != b->h || a->format != b->format) return false;
    for (int y = 0; y < a->h; ++y) {
        if (std::memcmp(static_cast<Uint8*>(a->pixels) + static_cast<size_t>(y) * a->pitch,
                        static_cast<Uint8*>(b->pixels) + static_cast<size_t>(y) * b->pitch,
                        static_cast<size_t>(a->w) * 4) != 0) {
            return false;
        }
    }
    return true;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A photo with edges for the refinement to follow: warm left, cool right
// (the test model's depth is the red plane), and a dark square.
std::string writePhoto(const std::string& name, int width, int height)
{
    SDL_Surface* s = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888);
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<Uint8*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        for (int x = 0; x < width; ++x) {
            const bool square = x > width / 3 && x < width / 2 && y > height / 4 && y < height / 2;
            Uint8* p = row + 4 * x;
            p[0] = square ? 20 : static_cast<Uint8>(x < width / 2 ? 240 : 30 + (x * 60) / width);
            p[1] = static_cast<Uint8>(60 + (y * 100) / height);
            p[2] = static_cast<Uint8>(x < width / 2 ? 40 : 200);
            p[3] = 255;
        }
    }
    const std::string path = (gpuTestFolder() / name).string();
    EXPECT_TRUE(IMG_SavePNG(s, path.c_str())) << SDL_GetError();
    SDL_DestroySurface(s);
    return path;
}

class PhotoDepthJobOnGpu : public ::testing::Test {
protected:
    fs::path models;
    std::string savedModelDirectory = modelDirectorySetting;
    std::string savedResolution = upscaleResolutionText;
    bool savedLossless = losslessDepthmaps;

    void SetUp() override
    {
        ASSERT_TRUE(dataHomeSet);
        models = gpuTestFolder() / "models";
        fs::create_directories(models);
        const fs::path model = models / "DA2-SMALL-560.onnx";
        if (!fs::exists(model)) fs::copy_file(fs::path(STELVANO_TEST_MODEL_DIR) / "depth_planes.onnx", model);
        std::string digest;
        ASSERT_TRUE(sha256File(model, digest));
        // Nothing listens on port 1: no download is tried with success.
        auto catalog = std::make_shared<DownloadCatalog>();
        catalog->host = "127.0.0.1:1";
        catalog->models.push_back({"DA2-SMALL-560.onnx", std::string(64, '0'), digest});
        setDownloadCatalog(catalog);
        modelDirectorySetting = models.string();
        upscaleResolutionText = "1920";  // small targets: the passes are quick on a software GPU
        losslessDepthmaps = true;
        depthQuality = 0;
        std::string error;
        configureInferenceRuntime(STELVANO_STAGE_DIR, "", BackendCpu);
        ASSERT_TRUE(initInferenceRuntime(BackendCpu, error)) << error;
        SessionLog::open(gpuTestFolder() / "log");
        stereoEnabled = true;
        depthConversionBusy = false;
    }

    void TearDown() override
    {
        stopDepthThread();
        cancelDepthFileWrites();
        remainingResults();
        keepShownPicture(-1, nullptr);
        unloadDepthModels();
        setDownloadCatalog(nullptr);
        modelDirectorySetting = savedModelDirectory;
        upscaleResolutionText = savedResolution;
        losslessDepthmaps = savedLossless;
        clearMediaList();
        currentIndex = -1;
        depthConversionBusy = false;
        depthFailed = false;
    }

    std::string log() const { return readText(gpuTestFolder() / "log" / "error_log.txt"); }

    // The previous way: the file decoded, super-resolved where that applies,
    // the depth estimated and refined, the colour upscaled on the GPU.
    static SDL_Surface* convertFromFile(const std::string& path)
    {
        SDL_Surface* picture = superResolveImage(loadImage(path), 0);
        if (!picture) return nullptr;
        DepthEstimator estimator;
        DepthEstimatorOptions options;
        options.modelPath = fs::path(modelDirectorySetting) / "DA2-SMALL-560.onnx";
        options.inputSize = 560;
        std::string error;
        EXPECT_TRUE(estimator.load(options, error)) << error;
        const DepthMap map = estimator.estimate(picture, error);
        const auto [w, h] = upscaleTargetSize(picture->w, picture->h, upscaleResolutionText);
        SDL_Surface* depth = makeDepthImage(map, picture, w, h);
        SDL_Surface* rgbd = depth ? makeRgbdImage(picture, depth, w, h) : nullptr;
        SDL_DestroySurface(depth);
        SDL_DestroySurface(picture);
        return rgbd;
    }

    // The main thread's part while the job runs: its GPU passes, until a
    // report arrives.
    static bool nextResult(DepthResult& result)
    {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (arrived.empty() && std::chrono::steady_clock::now() < deadline) {
            serviceGpuJob();
            // Both reports of a conversion may arrive between two looks.
            for (DepthResult& r : takeDepthResults()) arrived.push_back(std::move(r));
            if (arrived.empty()) SDL_Delay(1);
        }
        if (arrived.empty()) return false;
        result = std::move(arrived.front());
        arrived.pop_front();
        return true;
    }

    // Every report not taken yet, oldest first.
    static std::vector<DepthResult> remainingResults()
    {
        std::vector<DepthResult> rest(std::make_move_iterator(arrived.begin()), std::make_move_iterator(arrived.end()));
        arrived.clear();
        for (DepthResult& r : takeDepthResults()) rest.push_back(std::move(r));
        return rest;
    }

    static inline std::deque<DepthResult> arrived;

    void listOnly(const std::string& path)
    {
        clearMediaList();
        mediaList.push_back(makeMediaItem(path));
        mediaList[0].stereoFormat = 0;
        currentIndex = 0;
    }
};

// Each way the job can be given its picture yields the pixels of the
// conversion from the file; with the decode at hand the file is not read.
TEST_F(PhotoDepthJobOnGpu, ThePictureOnScreenGivesThePixelsOfTheFile)
{
    struct Case {
        const char* what;
        int width, height;
        bool share;       // the picture prepared for the screen is given to the job
        bool keepSource;  // an upscale keeps the decode it was made from
        const char* started;
        bool decodes;  // the job decodes the file
    };
    const Case cases[] = {
        {"no picture: the file", 800, 600, false, false, "picture=file", true},
        {"the decode itself, at its target size", 1920, 1080, true, false, "picture=shown", false},
        {"an upscale with its decode", 800, 600, true, true, "picture=shown", false},
        {"an upscale without its decode", 800, 600, true, false, "picture=shown_upscaled", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string photo = writePhoto(std::string("photo_") + std::to_string(c.width) + ".png", c.width,
                                             c.height);
        SDL_Surface* expected = convertFromFile(photo);
        ASSERT_NE(expected, nullptr);
        listOnly(photo);
        SharedSurface shown;
        if (c.share) {
            shown = makeSharedSurface(preparePictureForShow(loadImage(photo), 0, upscaleResolutionText, c.keepSource));
        }
        const size_t logStart = log().size();
        ASSERT_EQ(requestDepthConversion(0, false, nullptr, shown), 0);
        shown.reset();  // the job's hold alone keeps the picture now

        DepthResult handed;
        ASSERT_TRUE(nextResult(handed));
        EXPECT_FALSE(handed.fileWritten) << "the picture comes before its file";
        ASSERT_NE(handed.picture, nullptr);
        EXPECT_TRUE(samePixels(handed.picture.get(), expected));
        const std::string jobLog = log().substr(logStart);
        EXPECT_NE(jobLog.find(std::string("depth_job_start ") + c.started), std::string::npos) << jobLog;
        const size_t start = jobLog.find("depth_job_start");
        EXPECT_EQ(jobLog.find("image_decode_start", start) != std::string::npos, c.decodes) << jobLog;

        DepthResult written;
        ASSERT_TRUE(nextResult(written));
        EXPECT_TRUE(written.fileWritten);
        EXPECT_EQ(written.picture, handed.picture);
        EXPECT_EQ(written.path, handed.path);
        SDL_Surface* file = loadImage(written.path);
        EXPECT_TRUE(samePixels(file, expected)) << "the file is complete when it is reported";
        SDL_DestroySurface(file);
        const std::string after = log().substr(logStart);
        EXPECT_LT(after.find("depth_picture_ready"), after.find("depth_file_written")) << after;
        SDL_DestroySurface(expected);
        for (int i = 0; i < 2000 && depthThreadBusy(); ++i) SDL_Delay(5);
        ASSERT_FALSE(depthThreadBusy());
    }
}

uint64_t currentGeneration()
{
    std::lock_guard<std::mutex> lock(depthJobMutex);
    return depthJobGeneration;
}

// Right after the hand-over the item is the converted picture, shown from
// memory, also when it is shown again (an export of the picture on screen is
// rendered from what was shown); it names the file only once the file is
// complete, and then shows the same pixels from it.
TEST_F(PhotoDepthJobOnGpu, TheItemIsShownFromMemoryAndNamesItsFileOnceItIsComplete)
{
    const std::string photo = writePhoto("item_photo.png", 800, 600);
    listOnly(photo);
    ASSERT_EQ(requestDepthConversion(0, false, nullptr), 0);
    DepthResult handed;
    ASSERT_TRUE(nextResult(handed));
    ASSERT_FALSE(handed.fileWritten);

    const size_t logStart = log().size();
    applyPhotoDepthResult(handed, currentGeneration());
    MediaItem& item = mediaList[0];
    EXPECT_EQ(item.convertedPicture, handed.picture);
    EXPECT_EQ(item.loadPath, item.path) << "the file is not named before it is complete";
    EXPECT_EQ(item.stereoFormat, 2);
    EXPECT_EQ(renderer.stereoFormat, 2);
    EXPECT_EQ(renderer.contentSize.x, handed.picture->w / 2.0f);
    EXPECT_FALSE(depthConversionBusy);
    const std::string shownRecord = "image_decoded width=" + std::to_string(handed.picture->w) +
                                    " height=" + std::to_string(handed.picture->h);
    EXPECT_NE(log().find(shownRecord, logStart), std::string::npos) << log().substr(logStart);

    // Shown again before the file is there: from memory still.
    const size_t again = log().size();
    ASSERT_EQ(loadCurrentItem(), 0);
    EXPECT_NE(log().find(shownRecord, again), std::string::npos) << log().substr(again);
    EXPECT_EQ(renderer.stereoFormat, 2);
    EXPECT_EQ(item.convertedPicture, handed.picture);
    EXPECT_EQ(log().find("image_decode_start", logStart), std::string::npos) << log().substr(logStart);

    // A file reported for a picture the item does not hold changes nothing.
    DepthResult other = handed;
    other.fileWritten = true;
    other.path = (gpuTestFolder() / "other_rgbd.qoi").string();
    other.picture = makeSharedSurface(SDL_DuplicateSurface(handed.picture.get()));
    applyPhotoDepthResult(other, currentGeneration());
    EXPECT_EQ(item.loadPath, item.path);
    EXPECT_EQ(item.convertedPicture, handed.picture);

    DepthResult written;
    ASSERT_TRUE(nextResult(written));
    ASSERT_TRUE(written.fileWritten);
    EXPECT_EQ(item.loadPath, item.path) << "named only when the report is taken";
    applyPhotoDepthResult(written, currentGeneration() + 1);  // a later generation does not matter
    EXPECT_EQ(item.loadPath, written.path);
    EXPECT_EQ(item.stereoFormat, 2);
    EXPECT_EQ(item.convertedPicture, nullptr) << "the item on screen lets its picture go";

    // Shown again now: from the file, which holds the very pixels.
    const size_t reshown = log().size();
    ASSERT_EQ(loadCurrentItem(), 0);
    EXPECT_NE(log().find("image_decode_start qoi", reshown), std::string::npos) << log().substr(reshown);
    EXPECT_NE(log().find(shownRecord, reshown), std::string::npos) << log().substr(reshown);
    EXPECT_EQ(renderer.stereoFormat, 2);
    SDL_Surface* file = loadImage(item.loadPath);
    EXPECT_TRUE(samePixels(file, handed.picture.get()));
    SDL_DestroySurface(file);
}

// A reset (a setting that shapes the conversions changed) drops the picture
// still waiting for its file and the file's write, and returns the item to
// its source.
TEST_F(PhotoDepthJobOnGpu, AResetDropsAPictureWaitingForItsFile)
{
    const std::string photo = writePhoto("reset_photo.png", 800, 600);
    listOnly(photo);
    ASSERT_EQ(requestDepthConversion(0, false, nullptr), 0);
    DepthResult handed;
    ASSERT_TRUE(nextResult(handed));
    applyPhotoDepthResult(handed, currentGeneration());
    ASSERT_EQ(mediaList[0].convertedPicture, handed.picture);
    resetDepthConversions();
    coverConversionRequested = false;
    EXPECT_EQ(mediaList[0].convertedPicture, nullptr);
    EXPECT_EQ(mediaList[0].stereoFormat, 0);
    EXPECT_EQ(mediaList[0].loadPath, mediaList[0].path);
    // Whatever report still comes leaves the item alone.
    for (DepthResult& late : remainingResults()) applyPhotoDepthResult(late, currentGeneration());
    EXPECT_EQ(mediaList[0].loadPath, mediaList[0].path);
    EXPECT_FALSE(fs::exists(partialDepthImagePath(handed.path)));
}

}  // namespace
