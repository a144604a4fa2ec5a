// The photo depth job thread's failure paths and its generation rules: what
// reaches the user is the error of the current job only.
#include "depth/photo_depth_job.h"

#include "app/app_state.h"
#include "app/media_list.h"
#include "common/session_log.h"
#include "depth/depth_services.h"
#include "depth/gpu_jobs.h"
#include "depth/inference_runtime.h"
#include "depth/model_catalog.h"
#include "depth/model_download.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_timer.h>

#include <gtest/gtest.h>

#include "file_helpers.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// The tests start depth conversions on the job thread, wait for it to go idle, and then read what
// it left in process-wide state: the depthFailed flag, the message guarded by depthJobMutex, the
// result queue and the session log. The fixture gives each test one small picture, an empty model
// folder and a catalog that can install nothing, so a plain request fails at its model. Tests that
// need to get further put a model file in place and name its digest in the catalog. The last one
// also plays the main thread's part by serving the job's GPU requests.
const fs::path kStage = STELVANO_STAGE_DIR;

class PhotoDepthJobTest : public ::testing::Test {
protected:
    fs::path folder;
    // The setting is process-wide, so its old value is kept here and put back in TearDown.
    std::string savedModelDirectory;

    void SetUp() override
    {
        // The process id is enough here: the tests of one process run one after another, and each
        // removes the folder at its end.
        folder = fs::temp_directory_path() / ("stelvano-photo-job-" + std::to_string(getpid()));
        fs::create_directories(folder / "models");
        savedModelDirectory = modelDirectorySetting;
        modelDirectorySetting = (folder / "models").string();
        // Nothing listens on port 1: a download fails at once.
        useCatalog("", "");
        mediaList.clear();
        SDL_Surface* s = SDL_CreateSurface(8, 6, SDL_PIXELFORMAT_XRGB8888);
        ASSERT_TRUE(SDL_SaveBMP(s, (folder / "flat.bmp").string().c_str()));
        SDL_DestroySurface(s);
        mediaList.push_back(makeMediaItem((folder / "flat.bmp").string()));
        currentIndex = 0;
        // These flags outlive a test, so each one starts from a known state. With quality 0 the
        // photo model is DA2-SMALL-560.onnx, the file name that the catalogs and log checks below
        // rely on.
        depthFailed = false;
        depthConversionBusy = false;
        depthQuality = 0;
        SessionLog::open(folder / "log");
    }

    void TearDown() override
    {
        // The job thread has to end first, since the steps below take away the models, the
        // catalog, the media list and the folder it may still be using.
        stopDepthThread();
        // A model a test loaded is released while the runtime is still there.
        unloadDepthModels();
        setDownloadCatalog(nullptr);
        modelDirectorySetting = savedModelDirectory;
        mediaList.clear();
        currentIndex = -1;
        depthFailed = false;
        depthConversionBusy = false;
        // With an error code the removal reports a failure instead of throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // A catalog that knows the small photo model by the digest of `fileDigest`.
    static void useCatalog(const std::string& fileName, const std::string& fileDigest)
    {
        // An empty file name gives a catalog without any model.
        auto catalog = std::make_shared<DownloadCatalog>();
        catalog->host = "127.0.0.1:1";
        if (!fileName.empty()) catalog->models.push_back({fileName, std::string(64, '0'), fileDigest});
        setDownloadCatalog(catalog);
    }

    // Polls for about ten seconds (2000 rounds of 5 ms) and returns false if the job is still
    // running, so a hanging job fails the test instead of blocking it. It serves no GPU requests,
    // so it suits jobs that end before they need one.
    static bool waitForJobEnd()
    {
        for (int i = 0; i < 2000 && depthThreadBusy(); ++i) SDL_Delay(5);
        return !depthThreadBusy();
    }

    std::string log() const { return readFile(folder / "log" / "error_log.txt"); }
};

TEST_F(PhotoDepthJobTest, AMissingModelThatCannotBeDownloadedIsReported)
{
    ASSERT_EQ(requestDepthConversion(0, false, nullptr), 0);
    EXPECT_TRUE(depthConversionBusy);
    ASSERT_TRUE(waitForJobEnd());
    // The exchange reads the flag and clears it in one step, so the same failure is not seen
    // twice.
    EXPECT_TRUE(depthFailed.exchange(false));
    {
        std::lock_guard<std::mutex> lock(depthJobMutex);
        EXPECT_EQ(depthErrorMessage, "Could Not Download Depth Model");
    }
    EXPECT_NE(log().find("depth_model result=unavailable"), std::string::npos) << log();
    EXPECT_TRUE(takeDepthResults().empty());
}

// The catalog as shipped: no download server, no digests.
TEST_F(PhotoDepthJobTest, WithoutADownloadServerTheStatusSaysTheModelsAreNotInstalled)
{
    const std::string zero(64, '0');
    // This replaces the catalog from SetUp. The user's message is short, while the log line also
    // names the model file.
    setDownloadCatalog(std::make_shared<DownloadCatalog>(
        DownloadCatalog{"models.stelvano.invalid", "", {{"DA2-SMALL-560.onnx", zero, zero}}}));
    ASSERT_EQ(requestDepthConversion(0, false, nullptr), 0);
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_TRUE(depthFailed.exchange(false));
    {
        std::lock_guard<std::mutex> lock(depthJobMutex);
        EXPECT_EQ(depthErrorMessage, "Depth Models Not Installed: No Download Server Configured");
    }
    EXPECT_NE(log().find("model_not_installed model=DA2-SMALL-560.onnx Depth models are not installed and no "
                         "download server is configured."),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("depth_model result=unavailable"), std::string::npos) << log();
    EXPECT_TRUE(takeDepthResults().empty());
}

// A model found missing that the catalog cannot install stays known missing
// (a conversion would only fail the same way) until something that could
// change that answer changes: the model file, its folder, the catalog, or
// a later look.
TEST_F(PhotoDepthJobTest, AModelFoundMissingIsKnownMissingWhileNothingCouldChangeThat)
{
    const std::string zero(64, '0');
    const std::string digest(64, 'a');
    const auto shipped = std::make_shared<DownloadCatalog>(DownloadCatalog{
        "models.stelvano.invalid", "", {{"DA2-SMALL-560.onnx", zero, zero}, {"DA2-BASE-644.onnx", zero, zero}}});
    // Nothing listens on port 1: the download is tried and fails at once.
    const auto installable = std::make_shared<DownloadCatalog>(
        DownloadCatalog{"127.0.0.1:1", "", {{"DA2-SMALL-560.onnx", digest, digest}}});
    // Runs one whole conversion under the given catalog and returns true only if it started, ended
    // in time and failed. It clears the failure flag, so the next look starts fresh.
    const auto look = [](const std::shared_ptr<DownloadCatalog>& catalog) {
        setDownloadCatalog(catalog);
        if (requestDepthConversion(0, false, nullptr) != 0 || !waitForJobEnd()) return false;
        return depthFailed.exchange(false);
    };

    // The first look fails in the download, which says nothing about a catalog that cannot install
    // the model. Switching to that catalog must therefore not be enough: the model is known
    // missing only after a look made under it.
    ASSERT_TRUE(look(installable));
    setDownloadCatalog(shipped);
    EXPECT_FALSE(photoDepthModelKnownMissing()) << "the last look failed for another reason";
    ASSERT_TRUE(look(shipped));
    EXPECT_TRUE(photoDepthModelKnownMissing());

    const std::string models = modelDirectorySetting;
    // `make` changes one input of the remembered answer and `undo` puts it back. The answer has to
    // be true again after `undo` without a new look, so asking under changed conditions must not
    // erase it.
    struct Change {
        const char* what;
        std::function<void()> make, undo;
    };
    const Change changes[] = {
        {"another quality, whose model file was not looked for", [] { depthQuality = 1; }, [] { depthQuality = 0; }},
        {"another model folder", [&] { modelDirectorySetting = (folder / "elsewhere").string(); },
         [&] { modelDirectorySetting = models; }},
        {"a catalog that can install the model", [&] { setDownloadCatalog(installable); },
         [&] { setDownloadCatalog(shipped); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        EXPECT_FALSE(photoDepthModelKnownMissing());
        change.undo();
        EXPECT_TRUE(photoDepthModelKnownMissing());
    }
}

TEST_F(PhotoDepthJobTest, AFileThatIsNoModelFailsToLoad)
{
    std::string error;
    // The runtime is loaded up front, so the failure below can only be the model file's.
    configureInferenceRuntime(kStage, "", BackendCpu);
    ASSERT_TRUE(initInferenceRuntime(BackendCpu, error)) << error;
    writeFile(folder / "models" / "DA2-SMALL-560.onnx", "not an onnx model");
    std::string digest;
    // The digest is taken after the file is written and goes into the catalog, so the job accepts
    // the file as the installed model and goes on to load it. Otherwise it would end as
    // "unavailable", like the tests above.
    ASSERT_TRUE(sha256File(folder / "models" / "DA2-SMALL-560.onnx", digest));
    useCatalog("DA2-SMALL-560.onnx", digest);

    ASSERT_EQ(requestDepthConversion(0, false, nullptr), 0);
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_TRUE(depthFailed.exchange(false));
    {
        std::lock_guard<std::mutex> lock(depthJobMutex);
        EXPECT_EQ(depthErrorMessage, "Could Not Load Depth Model");
    }
    EXPECT_NE(log().find("depth_model result=load_failed"), std::string::npos) << log();
    EXPECT_FALSE(photoDepthModelLoaded);
}

TEST_F(PhotoDepthJobTest, ErrorsOfAnOvertakenJobAreDropped)
{
    ASSERT_EQ(requestDepthConversion(0, false, nullptr), 0);
    // The busy flag drops at once, but the thread may still be at work on the cancelled job, so
    // the test waits for its end before it looks for an error.
    cancelDepthConversion();  // the user stepped on
    EXPECT_FALSE(depthConversionBusy);
    ASSERT_TRUE(waitForJobEnd());
    EXPECT_FALSE(depthFailed) << "the cancelled job's download failure must not be shown";

    uint64_t current = 0;
    {
        // The generation is copied out in a block of its own, so the mutex is free again before
        // setDepthJobError is called.
        std::lock_guard<std::mutex> lock(depthJobMutex);
        current = depthJobGeneration;
    }
    // An error counts only with the current generation: if that is 5, one reported for 4 is
    // dropped without raising the flag.
    setDepthJobError(current - 1, "Could Not Save Depth Image");
    EXPECT_FALSE(depthFailed);
    setDepthJobError(current, "Could Not Prepare Depth Image");
    setDepthJobError(current, "Could Not Generate Image Depth");  // the last one of the current job wins
    EXPECT_TRUE(depthFailed);
    std::lock_guard<std::mutex> lock(depthJobMutex);
    EXPECT_EQ(depthErrorMessage, "Could Not Generate Image Depth");
}

TEST_F(PhotoDepthJobTest, ResetReturnsConvertedPhotosToTheirSourcesOnly)
{
    mediaList.clear();
    // None of these files exists; the reset works on the list entries alone. They are a photo
    // converted to a file, one whose result is still in memory, a side-by-side photo and a video.
    for (const char* name : {"converted.jpg", "flat.jpg", "trip_sbs.jpg", "clip.mp4"}) {
        mediaList.push_back(makeMediaItem((folder / name).string()));
    }
    mediaList[0].loadPath = (folder / "converted_rgbd.jpg").string();
    mediaList[0].stereoFormat = 2;
    // Converted, its file still being written: shown from its picture.
    mediaList[1].convertedPicture = std::shared_ptr<SDL_Surface>(
        SDL_CreateSurface(8, 4, SDL_PIXELFORMAT_ABGR8888), SDL_DestroySurface);
    mediaList[1].stereoFormat = 2;
    // Taken from the new item instead of written as a number, so the test follows whatever layout
    // makeMediaItem reads from the name.
    const int sbsFormat = mediaList[2].stereoFormat;
    resetDepthConversions();
    EXPECT_EQ(mediaList[0].loadPath, mediaList[0].path);
    EXPECT_EQ(mediaList[0].stereoFormat, 0);
    EXPECT_EQ(mediaList[1].loadPath, mediaList[1].path);
    EXPECT_EQ(mediaList[1].convertedPicture, nullptr);
    EXPECT_EQ(mediaList[1].stereoFormat, 0);
    EXPECT_EQ(mediaList[2].stereoFormat, sbsFormat);  // a side-by-side source keeps its layout
    EXPECT_EQ(mediaList[3].loadPath, mediaList[3].path);
    EXPECT_TRUE(coverConversionRequested);
    // TearDown does not reset this flag, so it is cleared here to keep the request from reaching
    // later tests.
    coverConversionRequested = false;
}

}  // namespace

namespace {
// Atomic because messages can be logged on the job thread while the test's loop reads the count.
std::atomic<int> failedUpscales{0};

// Recognises a failed picture by its log text, so a change to that wording leaves the count at
// zero and fails the test. While installed it swallows all other SDL log output.
void countFailedUpscales(void*, int, SDL_LogPriority, const char* message)
{
    if (std::string_view(message).find("GPU depth upscale failed") != std::string_view::npos) ++failedUpscales;
}
}  // namespace

// A stop request ends a folder conversion before its next picture, not after
// the whole folder. With no GPU device here every picture fails at its depth
// upscale, which counts the pictures the job got to.
TEST_F(PhotoDepthJobTest, StoppingAFolderConversionEndsItBetweenPictures)
{
    std::string error;
    configureInferenceRuntime(kStage, "", BackendCpu);
    ASSERT_TRUE(initInferenceRuntime(BackendCpu, error)) << error;
    const fs::path model = folder / "models" / "DA2-SMALL-560.onnx";
    // The small test model takes the file name that quality 0 looks for, and the digest below is
    // that of the copy.
    fs::copy_file(fs::path(STELVANO_TEST_MODEL_DIR) / "depth_planes.onnx", model);
    std::string digest;
    ASSERT_TRUE(sha256File(model, digest));
    useCatalog("DA2-SMALL-560.onnx", digest);

    const fs::path pictures = folder / "batch";
    fs::create_directories(pictures);
    // Well above the three pictures waited for, so a job that ignored the stop would show clearly
    // in the count.
    constexpr int count = 12;
    SDL_Surface* s = SDL_CreateSurface(16, 12, SDL_PIXELFORMAT_XRGB8888);
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(SDL_SaveBMP(s, (pictures / ("p" + std::to_string(i) + ".bmp")).string().c_str()));
    }
    SDL_DestroySurface(s);

    SDL_LogOutputFunction savedOutput = nullptr;
    void* savedData = nullptr;
    SDL_GetLogOutputFunction(&savedOutput, &savedData);
    failedUpscales = 0;
    // Installed before the job starts, so no failure goes uncounted.
    SDL_SetLogOutputFunction(countFailedUpscales, nullptr);

    ASSERT_EQ(startDepthConversion(pictures.string(), 1, -1, nullptr), 0);
    // The main thread's part: answer the job's GPU requests until it is a few
    // pictures in.
    for (int i = 0; i < 20000 && failedUpscales < 3 && depthThreadBusy(); ++i) {
        serviceGpuJob();
        SDL_Delay(1);
    }
    // Read before the stop request. The picture in work at that moment may still fail and be
    // counted, hence the allowance of one below: with 3 reached, 4 is accepted and 5 is not.
    const int reached = failedUpscales;
    stopDepthThread();
    const int converted = failedUpscales;
    // Put back before the checks, because a failing ASSERT leaves the test at once.
    SDL_SetLogOutputFunction(savedOutput, savedData);

    // Without this check a job that never reached a picture would satisfy the limits below.
    ASSERT_GE(reached, 3) << "the folder conversion did not get going";
    EXPECT_FALSE(depthThreadBusy());
    EXPECT_LE(converted, reached + 1) << "the job went on after the stop request";
    EXPECT_LT(converted, count);
}
