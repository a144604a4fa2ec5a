// The export of the converted picture on screen and the batch export of the
// same picture, through the real renderer and save worker: both must write
// the same file, byte for byte, under the same name.
#include "gpu_fixture.h"

#include "app/app_state.h"
#include "app/export_image.h"
#include "app/export_in_flight.h"
#include "app/export_save.h"
#include "depth/depth_images.h"
#include "render/export_render.h"
#include "render/quad_draw.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Converted pictures go to the runtime folder inside the test's own data folder.
const bool dataHomeSet = setenv("XDG_DATA_HOME", (gpuTestFolder() / "data").c_str(), 1) == 0;

// Content size of the converted picture: odd sides, whose smaller mip levels
// differ between ways of making them.
constexpr int W = 243;
constexpr int H = 157;

std::vector<char> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A colour-plus-depth picture with detail at every scale: colour bands and a
// checkerboard on the left, a depth ramp with a near square on the right.
SDL_Surface* makeConvertedPicture(int width)
{
    SDL_Surface* s = SDL_CreateSurface(2 * width, H, SDL_PIXELFORMAT_ABGR8888);
    for (int y = 0; y < H; ++y) {
        auto* row = static_cast<Uint8*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        for (int x = 0; x < width; ++x) {
            Uint8* c = row + 4 * x;
            const bool check = ((x / 7) + (y / 5)) % 2 == 0;
            c[0] = static_cast<Uint8>(x * 255 / std::max(1, width - 1));
            c[1] = static_cast<Uint8>(check ? 220 : 30);
            c[2] = static_cast<Uint8>(y * 255 / (H - 1));
            c[3] = 255;
            Uint8* d = row + 4 * (width + x);
            const bool inSquare = x > width / 3 && x < 2 * width / 3 && y > H / 3 && y < 2 * H / 3;
            const Uint8 depth = inSquare ? 240 : static_cast<Uint8>(40 + x * 120 / std::max(1, width - 1));
            d[0] = d[1] = d[2] = depth;
            d[3] = 255;
        }
    }
    return s;
}

// Waits for the one result the worker owes; false after 60 s.
bool waitForResult(ExportResult& result)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<ExportResult> results = takeExportResults();
        if (!results.empty()) {
            EXPECT_EQ(results.size(), 1u);
            result = results.front();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Plays the frame loop's export steps, one look per frame as the program
// does, until nothing is under way between a request and the save worker;
// false after 60 s.
bool runFramesUntilHandedOver()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (batchFileInProgress() || exportsInFlight() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        serveExportRenders();
        if (batchFileInProgress()) batchExport();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ExportImage : public ::testing::Test {
protected:
    fs::path folder;
    fs::path source;
    fs::path savedHome = homePath;
    bool savedLossless = losslessDepthmaps;

    void SetUp() override
    {
        ASSERT_TRUE(dataHomeSet);
        folder = gpuTestFolder() / "Holiday";
        fs::create_directories(folder);
        // A sibling sharing the stem: both exports must tell the two apart alike.
        source = folder / "beach.png";
        writeBytes(source, "source picture");
        writeBytes(folder / "beach.jpg", "another picture");
        homePath = gpuTestFolder() / "home";
        exportSaveFormat = 0;
        losslessDepthmaps = true;
        renderer.backgroundMode = 3;
        renderer.stereoStrength = 0.5;
        renderer.depthRange = 0.5;
        renderer.parallaxOffset = 0.01;
        renderer.contentOpacity = 1.0f;
        renderer.transitionProgress = 1.0;
        renderer.outputMode = OutputSbsHalf;
        renderer.stereoEnabled = true;
        renderer.fullscreen = true;
        helpMessageShown = false;
        displayedVideoFrame.reset();
        liveSourceActive = false;
        videoOpen = false;
    }
    void TearDown() override
    {
        cancelExportRenders();
        cancelBatchFile();
        batchListReady = false;
        batchFiles.clear();
        stopExportSave();
        takeExportResults();
        homePath = savedHome;
        losslessDepthmaps = savedLossless;
    }

    static void writeBytes(const fs::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Writes the source's converted picture where the depth conversion would.
    fs::path writeConverted(int width, bool lossless)
    {
        const fs::path converted = depthCachePath(source, lossless);
        EXPECT_FALSE(converted.empty()) << "no runtime depth folder";
        SDL_Surface* picture = makeConvertedPicture(width);
        EXPECT_TRUE(writeDepthImage(picture, converted, lossless));
        SDL_DestroySurface(picture);
        return converted;
    }

    void showConverted(const fs::path& converted)
    {
        MediaItem item = makeMediaItem(source.string());
        item.loadPath = converted.string();
        ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
        ASSERT_EQ(renderer.stereoFormat, 2);
    }

    void startBatch()
    {
        batchSourceFolder = folder;
        batchFiles = {source};
        batchIndex = 0;
        batchListReady = true;
    }
};

TEST_F(ExportImage, SingleAndBatchExportsOfOnePictureAreTheSameFile)
{
    struct Format {
        int id;
        const char* word;
    };
    const Format formats[] = {{3, "sbs"}, {5, "sbs_half_width"}, {6, "free_view"}, {7, "free_view_lrl"}, {1, "anaglyph"}};
    const fs::path converted = writeConverted(W, true);
    for (const Format& format : formats) {
        exportFormatId = format.id;
        exportSuffixName = format.word;
        showConverted(converted);
        // A frame drawn in between, as in the program, leaves its uniforms behind.
        SDL_Surface* frame = drawFrameToSurface(renderer, 640, 360);
        ASSERT_NE(frame, nullptr);
        SDL_DestroySurface(frame);

        const fs::path expected = folder / "3D Export" / (std::string("beach_png_") + format.word + ".jpg");
        exportCurrentImage();
        EXPECT_FALSE(uiBusy);
        ASSERT_TRUE(runFramesUntilHandedOver()) << format.word;
        EXPECT_EQ(pendingExportCount(), 1) << format.word;
        ExportResult single;
        ASSERT_TRUE(waitForResult(single)) << format.word;
        EXPECT_TRUE(single.ok) << format.word;
        EXPECT_FALSE(single.batch);
        EXPECT_EQ(single.label, "");
        ASSERT_TRUE(fs::exists(expected)) << expected;
        const std::vector<char> singleBytes = readBytes(expected);
        fs::remove(expected);

        startBatch();
        batchExport();
        ASSERT_TRUE(runFramesUntilHandedOver()) << format.word;
        EXPECT_EQ(pendingExportCount(), 1) << format.word;
        ExportResult batch;
        ASSERT_TRUE(waitForResult(batch)) << format.word;
        EXPECT_TRUE(batch.ok) << format.word;
        EXPECT_TRUE(batch.batch);
        EXPECT_EQ(batch.displayName, "beach");
        ASSERT_TRUE(fs::exists(expected)) << "batch export under another name, format " << format.word;
        const std::vector<char> batchBytes = readBytes(expected);
        EXPECT_FALSE(singleBytes.empty());
        EXPECT_TRUE(singleBytes == batchBytes)
            << format.word << ": single export " << singleBytes.size() << " bytes, batch " << batchBytes.size();

        // The list is done: the next step ends the batch.
        statusMessageVisible = false;
        batchExport();
        EXPECT_FALSE(batchListReady);
        EXPECT_TRUE(statusMessageVisible);
        fs::remove(expected);
    }
}

TEST_F(ExportImage, BatchFindsAPictureWrittenInTheOtherDepthFormat)
{
    exportFormatId = 3;
    exportSuffixName = "sbs";
    // Converted as JPEG while the setting now asks for QOI.
    const fs::path converted = writeConverted(W, false);
    ASSERT_NE(depthCachePath(source), converted);
    startBatch();
    batchExport();
    ASSERT_TRUE(runFramesUntilHandedOver());
    ExportResult result;
    ASSERT_TRUE(waitForResult(result));
    EXPECT_TRUE(result.ok);
    SDL_Surface* saved = IMG_Load((folder / "3D Export" / "beach_png_sbs.jpg").c_str());
    ASSERT_NE(saved, nullptr) << SDL_GetError();
    EXPECT_EQ(saved->w, 2 * W);
    EXPECT_EQ(saved->h, H);
    SDL_DestroySurface(saved);
    fs::remove(converted);
}

TEST_F(ExportImage, BatchSkipsFilesWithoutAUsablePicture)
{
    exportFormatId = 3;
    exportSuffixName = "sbs";
    struct Case {
        const char* what;
        int colourWidth;  // 0: no converted picture at all
        bool exported;
        int exportWidth;
    };
    // A 2-pixel-wide picture has a 1-pixel colour half: its side-by-side export is 2 pixels wide.
    const Case cases[] = {{"no converted picture", 0, false, 0}, {"2 pixels wide", 1, true, 2}};
    for (const Case& c : cases) {
        fs::remove(depthCachePath(source, true));
        fs::remove(depthCachePath(source, false));
        const fs::path out = folder / "3D Export" / "beach_png_sbs.jpg";
        fs::remove(out);
        if (c.colourWidth > 0) writeConverted(c.colourWidth, true);
        startBatch();
        batchExport();
        ASSERT_TRUE(runFramesUntilHandedOver()) << c.what;
        EXPECT_EQ(batchIndex, 1u) << c.what;  // the batch goes on with the next file
        EXPECT_EQ(pendingExportCount(), c.exported ? 1 : 0) << c.what;
        if (c.exported) {
            ExportResult result;
            ASSERT_TRUE(waitForResult(result)) << c.what;
            SDL_Surface* saved = IMG_Load(out.c_str());
            ASSERT_NE(saved, nullptr) << c.what;
            EXPECT_EQ(saved->w, c.exportWidth) << c.what;
            SDL_DestroySurface(saved);
        } else {
            EXPECT_FALSE(fs::exists(out)) << c.what;
        }
    }
    // A 1-pixel-wide picture has no colour half to show.
    SDL_Surface* narrow = SDL_CreateSurface(1, H, SDL_PIXELFORMAT_ABGR8888);
    SDL_FillSurfaceRect(narrow, nullptr, SDL_MapSurfaceRGBA(narrow, 200, 100, 50, 255));
    ASSERT_TRUE(writeDepthImage(narrow, depthCachePath(source, true), true));
    SDL_DestroySurface(narrow);
    startBatch();
    batchExport();
    ASSERT_TRUE(runFramesUntilHandedOver());
    EXPECT_EQ(batchIndex, 1u);
    EXPECT_EQ(pendingExportCount(), 0);
}

TEST_F(ExportImage, RefusedAndThrottledExportsQueueNothing)
{
    exportFormatId = 3;
    exportSuffixName = "sbs";
    showConverted(writeConverted(W, true));
    // Behind a help message nothing is rendered, and uiBusy is cleared again.
    helpMessageShown = true;
    exportCurrentImage();
    helpMessageShown = false;
    EXPECT_FALSE(uiBusy);
    EXPECT_EQ(pendingExportCount(), 0);

    // Four saves not yet reported: the fifth request is refused, whether the
    // four are still rendering or already queued.
    for (int i = 0; i < 4; ++i) exportCurrentImage();
    EXPECT_EQ(pendingExportCount() + exportsInFlight(), 4);
    statusMessageVisible = false;
    exportCurrentImage();
    EXPECT_EQ(pendingExportCount() + exportsInFlight(), 4);
    EXPECT_TRUE(statusMessageVisible);
    ASSERT_TRUE(runFramesUntilHandedOver());
    EXPECT_EQ(pendingExportCount(), 4);
    statusMessageVisible = false;
    exportCurrentImage();
    EXPECT_EQ(pendingExportCount() + exportsInFlight(), 4);
    EXPECT_TRUE(statusMessageVisible);
    EXPECT_EQ(exportTexture, nullptr);
    stopExportSave();
    EXPECT_EQ(takeExportResults().size(), 4u);
}

TEST_F(ExportImage, AFrameLooksAtAnExportInFlightWithoutWaitingForIt)
{
    exportFormatId = 3;
    exportSuffixName = "sbs";
    // Wide enough that the software GPU is still rendering when first looked at.
    constexpr int wide = 3001;
    showConverted(writeConverted(wide, true));
    exportCurrentImage();
    EXPECT_FALSE(uiBusy);
    // Submitted, not waited for: nothing for the save worker yet, and frames
    // draw nothing while the GPU renders it.
    ASSERT_EQ(exportsInFlight(), 1);
    EXPECT_EQ(pendingExportCount(), 0);
    EXPECT_TRUE(exportRenderOnGpu());
    serveExportRenders();
    const bool leftInFlight = exportsInFlight() == 1 && exportRenderOnGpu();
    if (leftInFlight) {
        EXPECT_EQ(pendingExportCount(), 0) << "queued before its pixels were back";
    }
    ASSERT_TRUE(runFramesUntilHandedOver());
    EXPECT_FALSE(exportRenderOnGpu());
    EXPECT_EQ(pendingExportCount(), 1);
    ExportResult result;
    ASSERT_TRUE(waitForResult(result));
    EXPECT_TRUE(result.ok);
    SDL_Surface* saved = IMG_Load((folder / "3D Export" / "beach_png_sbs.jpg").c_str());
    ASSERT_NE(saved, nullptr) << SDL_GetError();
    EXPECT_EQ(saved->w, 2 * wide);
    SDL_DestroySurface(saved);
    if (!leftInFlight) GTEST_SKIP() << "the GPU finished before the first look";
}

TEST_F(ExportImage, ABatchSavesOneFileAtATimeInOrder)
{
    exportFormatId = 3;
    exportSuffixName = "sbs";
    writeConverted(W, true);
    const fs::path second = folder / "dunes.png";
    writeBytes(second, "second picture");
    {
        SDL_Surface* picture = makeConvertedPicture(W + 10);
        ASSERT_TRUE(writeDepthImage(picture, depthCachePath(second, true), true));
        SDL_DestroySurface(picture);
    }
    batchSourceFolder = folder;
    batchFiles = {source, second};
    batchIndex = 0;
    batchListReady = true;
    // The frame loop's export steps, frame by frame: never more than one file
    // between its start and its reported save.
    std::vector<ExportResult> results;
    int mostUnderWay = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (batchListReady && std::chrono::steady_clock::now() < deadline) {
        serveExportRenders();
        for (ExportResult& r : takeExportResults()) results.push_back(r);
        batchExport();
        const int underWay = (batchFileInProgress() ? 1 : 0) + exportsInFlight() + pendingExportCount();
        mostUnderWay = std::max(mostUnderWay, underWay);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(batchListReady) << "the batch did not end";
    EXPECT_EQ(mostUnderWay, 1);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].displayName, "beach");
    EXPECT_EQ(results[1].displayName, "dunes");
    EXPECT_TRUE(results[0].ok && results[1].ok);
    SDL_Surface* saved = IMG_Load((folder / "3D Export" / "dunes_sbs.jpg").c_str());
    ASSERT_NE(saved, nullptr) << SDL_GetError();
    EXPECT_EQ(saved->w, 2 * (W + 10));
    SDL_DestroySurface(saved);
    fs::remove(second);
}

TEST_F(ExportImage, QuitSavesExportsInFlightAndACancelDropsThem)
{
    exportFormatId = 3;
    exportSuffixName = "sbs";
    showConverted(writeConverted(W, true));
    // Shut-down: what was asked for is rendered to the end and saved.
    exportCurrentImage();
    exportCurrentImage();
    ASSERT_EQ(exportsInFlight(), 2);
    finishExportRenders();
    EXPECT_EQ(exportsInFlight(), 0);
    EXPECT_FALSE(exportRenderOnGpu());
    EXPECT_EQ(pendingExportCount(), 2);
    stopExportSave();
    const std::vector<ExportResult> saved = takeExportResults();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_TRUE(saved[0].ok && saved[1].ok);

    // Dropped while rendering, and a batch file dropped on its way: nothing
    // is left in flight or queued, and the GPU finishes without them.
    exportCurrentImage();
    ASSERT_EQ(exportsInFlight(), 1);
    cancelExportRenders();
    startBatch();
    batchExport();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (batchFileInProgress() && std::chrono::steady_clock::now() < until) {
        batchExport();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(batchExportInFlight()) << "the batch file did not reach the GPU";
    cancelExportRenders();
    cancelBatchFile();
    EXPECT_FALSE(batchFileInProgress());
    EXPECT_FALSE(batchExportInFlight());
    EXPECT_EQ(exportsInFlight(), 0);
    EXPECT_FALSE(exportRenderOnGpu());
    EXPECT_EQ(pendingExportCount(), 0);
    EXPECT_TRUE(SDL_WaitForGPUIdle(renderer.device)) << SDL_GetError();

    // Exports go on as before afterwards.
    exportCurrentImage();
    ASSERT_TRUE(runFramesUntilHandedOver());
    ExportResult result;
    ASSERT_TRUE(waitForResult(result));
    EXPECT_TRUE(result.ok);
}

}  // namespace
