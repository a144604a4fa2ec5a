// The export read back without waiting: submitted with a fence, looked at by
// later polls, copied out on a thread. It must give the very bytes the
// waiting render and read-back give, leave a render whose fence has not
// signalled for a later poll, and give everything back when dropped at any
// stage.
#include "gpu_fixture.h"

#include "render/export_readback.h"
#include "render/export_render.h"
#include "render/texture_upload.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_DestroySurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A colour-plus-depth picture with detail at every scale (the smaller cells
// of some layouts read the smaller levels): a checkerboard and colour ramps
// beside a depth ramp with a near square. Odd sides, whose smaller levels
// differ between ways of making them.
Surface makeDetailedRgbd(int colourWidth, int height)
{
    SDL_Surface* s = SDL_CreateSurface(2 * colourWidth, height, SDL_PIXELFORMAT_ABGR8888);
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<Uint8*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        for (int x = 0; x < colourWidth; ++x) {
            Uint8* c = row + 4 * x;
            c[0] = static_cast<Uint8>(x * 255 / std::max(1, colourWidth - 1));
            c[1] = static_cast<Uint8>(((x / 5) + (y / 3)) % 2 ? 220 : 30);
            c[2] = static_cast<Uint8>(y * 255 / std::max(1, height - 1));
            c[3] = 255;
            Uint8* d = row + 4 * (colourWidth + x);
            const bool inSquare = x > colourWidth / 3 && x < 2 * colourWidth / 3 && y > height / 3 && y < 2 * height / 3;
            d[0] = d[1] = d[2] = inSquare ? 240 : static_cast<Uint8>(40 + x * 120 / std::max(1, colourWidth - 1));
            d[3] = 255;
        }
    }
    return Surface(s);
}

// Byte-for-byte equality of two read-backs, row by row (pitches may differ).
::testing::AssertionResult sameBytes(SDL_Surface* got, SDL_Surface* want)
{
    if (!got || !want) return ::testing::AssertionFailure() << "a read-back is missing";
    if (got->w != want->w || got->h != want->h || got->format != want->format) {
        return ::testing::AssertionFailure() << got->w << "x" << got->h << " format " << got->format << ", want "
                                             << want->w << "x" << want->h << " format " << want->format;
    }
    const size_t rowBytes = static_cast<size_t>(got->w) * 4;
    for (int y = 0; y < got->h; ++y) {
        const auto* a = static_cast<const Uint8*>(got->pixels) + static_cast<size_t>(y) * got->pitch;
        const auto* b = static_cast<const Uint8*>(want->pixels) + static_cast<size_t>(y) * want->pitch;
        if (std::memcmp(a, b, rowBytes) != 0) return ::testing::AssertionFailure() << "row " << y << " differs";
    }
    return ::testing::AssertionSuccess();
}

// Polls as a frame loop would until the read-back is no longer under way;
// the stage it ended in (Rendering when it did not end within 60 s).
ExportReadback::Stage pollUntilDone(ExportReadback& readback)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ExportReadback::Stage stage = readback.poll();
    while ((stage == ExportReadback::Stage::Rendering || stage == ExportReadback::Stage::Copying) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stage = readback.poll();
    }
    return stage;
}

// The waiting render and read-back, the reference.
Surface waitedExport(Renderer& content, int format, SDL_GPUTexture* colour)
{
    if (renderExport(&content, format, colour) != 0) return nullptr;
    return Surface(readbackExport(&content));
}

Surface polledExport(Renderer& content, int format, SDL_GPUTexture* colour, StagedPictureUpload* upload = nullptr,
                     ExportRenderTargets* targets = nullptr)
{
    ExportReadback readback;
    if (readback.start(&content, format, colour, upload, targets) != 0) return nullptr;
    EXPECT_EQ(pollUntilDone(readback), ExportReadback::Stage::Ready);
    Surface s(readback.takeSurface());
    EXPECT_EQ(readback.stage(), ExportReadback::Stage::Empty);
    EXPECT_EQ(readback.takeSurface(), nullptr) << "handed over twice";
    return s;
}

class ExportReadbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        renderer.backgroundMode = 3;
        renderer.stereoStrength = 0.5;
        renderer.depthRange = 0.5;
        renderer.parallaxOffset = 0.01;
        helpMessageShown = false;
    }
    void TearDown() override { helpMessageShown = false; }

    // The renderer as the batch export draws a picture of its own.
    static Renderer contentFor(int colourWidth, int height)
    {
        Renderer content = renderer;
        content.stereoFormat = 2;
        content.contentSize = {static_cast<float>(colourWidth), static_cast<float>(height)};
        return content;
    }

    // A picture uploaded through the staged path, its pixels written on a
    // thread of their own as the batch export writes them.
    static bool stage(SDL_Surface* picture, StagedPictureUpload& upload)
    {
        if (!beginStagedPictureUpload(renderer, static_cast<Uint32>(picture->w), static_cast<Uint32>(picture->h),
                                      "Batch Image Texture", upload)) {
            return false;
        }
        bool written = false;
        std::thread writer([&] { written = writeStagedPicture(upload, picture); });
        writer.join();
        return written;
    }
};

TEST_F(ExportReadbackTest, ThePolledReadBackGivesTheWaitedForBytes)
{
    constexpr int W = 243, H = 157;
    const Surface picture = makeDetailedRgbd(W, H);
    SDL_GPUTexture* own = nullptr;
    ASSERT_EQ(uploadPictureCopyTexture(renderer, picture.get(), &own, "Batch Image Texture"), 0);
    Renderer content = contentFor(W, H);
    // Every kind of cell: whole, halved, quartered, the depth layout, the flat view.
    for (const int format : {3, 5, 6, 7, 1, 2, 0}) {
        const Surface want = waitedExport(content, format, own);
        ASSERT_NE(want, nullptr) << "format " << format;
        const Surface got = polledExport(content, format, own);
        EXPECT_TRUE(sameBytes(got.get(), want.get())) << "format " << format;
    }
    SDL_ReleaseGPUTexture(renderer.device, own);
}

TEST_F(ExportReadbackTest, APictureStagedOnAThreadRendersAsTheWaitedForUpload)
{
    constexpr int W = 243, H = 157;
    const Surface picture = makeDetailedRgbd(W, H);
    SDL_GPUTexture* own = nullptr;
    ASSERT_EQ(uploadPictureCopyTexture(renderer, picture.get(), &own, "Batch Image Texture"), 0);
    Renderer content = contentFor(W, H);
    // As a batch does it: one upload and one set of render targets from one
    // picture to the next, kept while the sizes match.
    StagedPictureUpload upload;
    ExportRenderTargets targets;
    SDL_GPUTexture* firstPictureTexture = nullptr;
    SDL_GPUTexture* freeViewTarget = nullptr;
    Uint32 freeViewWidth = 0;
    for (const int format : {6, 6, 3}) {
        const Surface want = waitedExport(content, format, own);
        ASSERT_NE(want, nullptr);
        // Upload, smaller levels, render and download in one submission.
        ASSERT_TRUE(stage(picture.get(), upload));
        if (!firstPictureTexture) firstPictureTexture = upload.texture;
        EXPECT_EQ(upload.texture, firstPictureTexture) << "a picture of the same size gets a new texture";
        const Surface got = polledExport(content, format, upload.texture, &upload, &targets);
        EXPECT_TRUE(sameBytes(got.get(), want.get())) << "format " << format;
        ASSERT_NE(targets.texture, nullptr);
        EXPECT_EQ(targets.width, static_cast<Uint32>(got ? got->w : 0)) << "format " << format;
        if (format == 6) {
            // The free view again: into the very same target, still the right bytes.
            if (freeViewTarget) {
                EXPECT_EQ(targets.texture, freeViewTarget);
            }
            freeViewTarget = targets.texture;
            freeViewWidth = targets.width;
        } else {
            // The free view's target has been given back, so the new one may
            // well get its address: what tells them apart is the size.
            EXPECT_NE(targets.width, freeViewWidth) << "a target of another size is kept";
        }
    }
    // A picture of another size replaces what was kept.
    const Surface other = makeDetailedRgbd(W + 2, H);
    ASSERT_TRUE(stage(other.get(), upload));
    EXPECT_EQ(upload.width, static_cast<Uint32>(2 * (W + 2)));
    releaseStagedPictureUpload(upload);
    releaseExportRenderTargets(targets);
    EXPECT_EQ(upload.texture, nullptr);
    EXPECT_EQ(targets.texture, nullptr);
    SDL_ReleaseGPUTexture(renderer.device, own);
}

TEST_F(ExportReadbackTest, ARenderNotYetDoneIsLeftForALaterPoll)
{
    // Large enough that the software GPU is still at it when first looked at.
    constexpr int W = 2001, H = 1501;
    const Surface picture = makeDetailedRgbd(W, H);
    SDL_GPUTexture* own = nullptr;
    ASSERT_EQ(uploadPictureCopyTexture(renderer, picture.get(), &own, "Batch Image Texture"), 0);
    Renderer content = contentFor(W, H);
    ExportReadback readback;
    ASSERT_EQ(readback.start(&content, 3, own), 0);
    SDL_ReleaseGPUTexture(renderer.device, own);  // the GPU keeps it for the render
    EXPECT_EQ(readback.stage(), ExportReadback::Stage::Rendering);
    const ExportReadback::Stage first = readback.poll();
    if (first == ExportReadback::Stage::Rendering) {
        // Not signalled: nothing to take, and the render stays in flight.
        EXPECT_EQ(readback.takeSurface(), nullptr);
        EXPECT_EQ(readback.stage(), ExportReadback::Stage::Rendering);
    }
    ASSERT_EQ(pollUntilDone(readback), ExportReadback::Stage::Ready);
    EXPECT_GT(readback.gpuMs(), 0.0);
    const Surface s(readback.takeSurface());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 2 * W);
    EXPECT_EQ(s->h, H);
    if (first != ExportReadback::Stage::Rendering) GTEST_SKIP() << "the GPU finished before the first look";
}

TEST_F(ExportReadbackTest, DroppedAtAnyStageItGivesEverythingBack)
{
    constexpr int W = 1201, H = 801;
    const Surface picture = makeDetailedRgbd(W, H);
    Renderer content = contentFor(W, H);
    struct Case {
        const char* what;
        ExportReadback::Stage dropAt;
    };
    const Case cases[] = {{"just submitted", ExportReadback::Stage::Rendering},
                          {"pixels back, not taken", ExportReadback::Stage::Ready}};
    for (const Case& c : cases) {
        StagedPictureUpload upload;
        ASSERT_TRUE(stage(picture.get(), upload)) << c.what;
        {
            ExportReadback readback;
            ASSERT_EQ(readback.start(&content, 6, upload.texture, &upload), 0) << c.what;
            releaseStagedPictureUpload(upload);
            if (c.dropAt == ExportReadback::Stage::Ready) {
                ASSERT_EQ(readback.finish(), c.dropAt) << c.what;
            }
            readback.release();
            EXPECT_EQ(readback.stage(), ExportReadback::Stage::Empty) << c.what;
            EXPECT_EQ(readback.takeSurface(), nullptr) << c.what;
            EXPECT_EQ(readback.poll(), ExportReadback::Stage::Empty) << c.what;
        }
        // What the GPU still ran after the drop finishes without the objects given back.
        EXPECT_TRUE(SDL_WaitForGPUIdle(renderer.device)) << c.what << ": " << SDL_GetError();
    }
    // A read-back left with its surface untaken frees it itself.
    {
        SDL_GPUTexture* own = nullptr;
        ASSERT_EQ(uploadPictureCopyTexture(renderer, picture.get(), &own, "Batch Image Texture"), 0);
        ExportReadback readback;
        ASSERT_EQ(readback.start(&content, 3, own), 0);
        SDL_ReleaseGPUTexture(renderer.device, own);
        EXPECT_EQ(readback.finish(), ExportReadback::Stage::Ready);
    }
    // The device goes on working: a new export is rendered and read back.
    SDL_GPUTexture* own = nullptr;
    ASSERT_EQ(uploadPictureCopyTexture(renderer, picture.get(), &own, "Batch Image Texture"), 0);
    const Surface again = polledExport(content, 3, own);
    SDL_ReleaseGPUTexture(renderer.device, own);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->w, 2 * W);
}

TEST_F(ExportReadbackTest, ARefusedExportSubmitsNothing)
{
    constexpr int W = 64, H = 48;
    const Surface picture = makeDetailedRgbd(W, H);
    SDL_GPUTexture* own = nullptr;
    ASSERT_EQ(uploadPictureCopyTexture(renderer, picture.get(), &own, "Batch Image Texture"), 0);
    Renderer content = contentFor(W, H);
    ExportReadback readback;
    helpMessageShown = true;
    EXPECT_EQ(readback.start(&content, 3, own), -1);
    helpMessageShown = false;
    EXPECT_EQ(readback.stage(), ExportReadback::Stage::Empty);
    Renderer none;
    EXPECT_EQ(readback.start(&none, 3, own), -1);
    EXPECT_EQ(readback.poll(), ExportReadback::Stage::Empty);
    SDL_ReleaseGPUTexture(renderer.device, own);
}

}  // namespace
