// The uploads a new picture takes, on the real GPU device: its mip chain
// there for the first frame that shows it, the upload made ready (chain and
// all) before its pixels exist, the texture made ahead for the pre-loaded
// neighbour, the mip chains made on the CPU and the blur textures made from
// the pixels. Each is drawn and checked against what the GPU itself makes of
// the same picture.
#include "gpu_fixture.h"
#include "offscreen_draw.h"

#include "render/texture_upload.h"

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr float OneLevel = 1.0f / 255;

float level(int byte)
{
    return static_cast<float>(byte % 256) / 255.0f;
}

// Opaque detail that differs from texel to texel and across the picture.
Picture detailPicture(int width, int height)
{
    Picture p(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            p.at(x, y) = {level(x * 255 / width), level((x * 7 + y * 13) * 3), level(y * 255 / height), 1.0f};
        }
    }
    return p;
}

SDL_Surface* surfaceIn(const Picture& picture, SDL_PixelFormat format)
{
    SDL_Surface* abgr = surfaceOf(picture);
    if (!abgr || format == SDL_PIXELFORMAT_ABGR8888) return abgr;
    SDL_Surface* converted = SDL_ConvertSurface(abgr, format);
    SDL_DestroySurface(abgr);
    return converted;
}

// The content drawn with the plain build of the image program over a whole
// width x height target.
Picture drawPlainContent(SDL_GPUTexture* texture, int contentWidth, int contentHeight, int width, int height)
{
    ImageFragmentUniforms block = imageBlock(static_cast<float>(width), static_cast<float>(height));
    block.contentSize[0] = static_cast<float>(contentWidth);
    block.contentSize[1] = static_cast<float>(contentHeight);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    return drawOffscreen(width, height, swapchainFormat(), {0, 0, 0, 1},
                         {quad(imagePlainPipeline, {texture, texture, texture, texture},
                               contentBlock(static_cast<float>(width), static_cast<float>(height), aspect), block)});
}

TEST(PictureUpload, ItsMipChainIsThereForTheFirstFrameThatShowsTheContent)
{
    // A checkerboard of single pixels: every level below the first is mid
    // grey, and shown in the 640 x 360 window it is read from those alone.
    constexpr int Side = 2048;
    SDL_Surface* checker = SDL_CreateSurface(Side, Side, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(checker, nullptr);
    for (int y = 0; y < Side; ++y) {
        auto* row = static_cast<Uint32*>(checker->pixels) + static_cast<size_t>(y) * (checker->pitch / 4);
        for (int x = 0; x < Side; ++x) row[x] = ((x + y) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
    }
    const std::string path = (gpuTestFolder() / "checker.png").string();
    ASSERT_TRUE(IMG_SavePNG(checker, path.c_str())) << SDL_GetError();
    SDL_DestroySurface(checker);

    MediaItem item = makeMediaItem(path);
    ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);

    constexpr int W = 640, H = 360;
    renderer.outputMode = OutputDisabled;
    renderer.stereoEnabled = false;
    renderer.fullscreen = false;
    renderer.backgroundMode = 3;
    renderer.transitionProgress = 1.0;
    renderer.zoom = 1.0;
    renderer.pan = {0, 0};
    renderer.windowPixelSize = {W, H};
    helpMessageShown = false;
    updateContentLayout(renderer);
    renderer.viewSize = computeViewAspect(renderer, W, H);

    // The very first frame after the upload, nothing drawn in between.
    renderer.contentOpacity = 1.0f;
    SDL_Surface* shown = drawFrameToSurface(renderer, W, H);
    ASSERT_NE(shown, nullptr);
    for (const auto& [x, y] : {std::pair{W / 2, H / 2}, std::pair{W / 2 - 60, H / 2 + 40}, std::pair{W / 2 + 90, 30}}) {
        EXPECT_TRUE(near(pixelAt(shown, x, y), Rgb{128, 128, 128}, 4))
            << "(" << x << ", " << y << ") " << describe(pixelAt(shown, x, y));
    }
    SDL_DestroySurface(shown);
}

TEST(PictureUpload, APreparedUploadTakesThePixelsWrittenIntoItOrCopiesThem)
{
    constexpr int W = 40, H = 24;
    const Picture pattern = detailPicture(W, H);
    struct Case {
        const char* name;
        int preparedWidth, preparedHeight;
        bool writtenAhead;
        SDL_PixelFormat format;
    };
    const Case cases[] = {
        {"written into it ahead, as the start picture's decode does", W, H, true, SDL_PIXELFORMAT_RGB24},
        {"copied into it at the upload", W, H, false, SDL_PIXELFORMAT_ABGR8888},
        {"converted into it at the upload", W, H, false, SDL_PIXELFORMAT_RGB24},
        {"prepared for another size: an upload of its own", 30, 20, false, SDL_PIXELFORMAT_RGB24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Surface* surface = surfaceIn(pattern, c.format);
        ASSERT_NE(surface, nullptr);
        preparePictureUpload(renderer, static_cast<Uint32>(c.preparedWidth), static_cast<Uint32>(c.preparedHeight));
        const PictureUploadTarget target = preparedPictureTarget();
        ASSERT_NE(target.pixels, nullptr);
        EXPECT_EQ(target.width, static_cast<Uint32>(c.preparedWidth));
        EXPECT_EQ(target.height, static_cast<Uint32>(c.preparedHeight));
        if (c.writtenAhead) {
            ASSERT_TRUE(writePictureWithMipChain(target, surface));
            markPreparedPictureWritten(surface);
        }
        SDL_GPUTexture* texture = nullptr;
        ASSERT_EQ(uploadPictureTexture(renderer, surface, &texture, "Prepared Picture"), 0);
        EXPECT_EQ(preparedPictureTarget().pixels, nullptr) << "used or discarded, not kept";
        EXPECT_TRUE(samePicture(drawPlainContent(texture, W, H, W, H), pattern, 1.01f * OneLevel));
        // Its smaller levels are those an upload of its own makes.
        SDL_GPUTexture* own = nullptr;
        ASSERT_EQ(uploadSurfaceTexture(&renderer, surface, &own, "Own Chain", false, true, true), 0);
        SDL_DestroySurface(surface);
        for (const auto& [w, h] : {std::pair{20, 12}, std::pair{10, 6}, std::pair{5, 3}}) {
            EXPECT_TRUE(samePicture(drawPlainContent(texture, W, H, w, h), drawPlainContent(own, W, H, w, h),
                                    1.01f * OneLevel))
                << w << " x " << h;
        }
        releaseTexture(renderer.device, own);
        releaseTexture(renderer.device, texture);
    }
    // A target the surface does not fit takes nothing.
    SDL_Surface* surface = surfaceIn(pattern, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(surface, nullptr);
    preparePictureUpload(renderer, 30, 20);
    EXPECT_FALSE(writePictureWithMipChain(preparedPictureTarget(), surface));
    discardPreparedPictureUpload();
    SDL_DestroySurface(surface);
}

TEST(PictureUpload, ATextureMadeAheadForTheNeighbourIsTakenByItsOwnSurfaceOnly)
{
    // A checkerboard of single pixels: level 0 drawn at its size is the
    // checkerboard, a quarter of the size reads only the smaller levels,
    // which are mid grey once they have been made.
    constexpr int Side = 256;
    Picture checker(Side, Side);
    for (int y = 0; y < Side; ++y) {
        for (int x = 0; x < Side; ++x) {
            const float v = ((x + y) & 1) ? 1.0f : 0.0f;
            checker.at(x, y) = {v, v, v, 1.0f};
        }
    }
    // Another surface of the same size (the checkerboard the other way
    // round) that the upload might take for the neighbour.
    Picture inverted(Side, Side);
    for (int y = 0; y < Side; ++y) {
        for (int x = 0; x < Side; ++x) {
            const float v = ((x + y) & 1) ? 0.0f : 1.0f;
            inverted.at(x, y) = {v, v, v, 1.0f};
        }
    }
    SDL_Surface* neighbour = surfaceOf(checker);
    SDL_Surface* lookalike = surfaceOf(inverted);
    ASSERT_NE(neighbour, nullptr);
    ASSERT_NE(lookalike, nullptr);
    ASSERT_EQ(prepareNeighbourTexture(renderer, neighbour), 0);

    // The other surface gets an upload of its own: its own pixels.
    SDL_GPUTexture* other = nullptr;
    ASSERT_EQ(uploadPictureTexture(renderer, lookalike, &other, "Other Picture"), 0);
    EXPECT_TRUE(samePicture(drawPlainContent(other, Side, Side, Side, Side), inverted, 1.01f * OneLevel))
        << "the look-alike took the neighbour's texture";
    releaseTexture(renderer.device, other);

    SDL_GPUTexture* texture = nullptr;
    ASSERT_EQ(uploadPictureTexture(renderer, neighbour, &texture, "Neighbour Picture"), 0);
    EXPECT_EQ(SDL_GetNumberProperty(SDL_GetSurfaceProperties(neighbour), "stelvano.neighbour_texture", 0), 0)
        << "the texture made ahead was not taken";
    EXPECT_TRUE(samePicture(drawPlainContent(texture, Side, Side, Side, Side), checker, 1.01f * OneLevel));
    const Picture small = drawPlainContent(texture, Side, Side, Side / 4, Side / 4);
    Picture grey(Side / 4, Side / 4);
    for (int y = 0; y < Side / 4; ++y) {
        for (int x = 0; x < Side / 4; ++x) grey.at(x, y) = {0.5f, 0.5f, 0.5f, 1.0f};
    }
    EXPECT_TRUE(samePicture(small, grey, 3.0f * OneLevel));
    releaseTexture(renderer.device, texture);

    // It is taken once: the next upload of the same surface is a fresh one.
    ASSERT_EQ(uploadPictureTexture(renderer, neighbour, &texture, "Neighbour Picture Again"), 0);
    EXPECT_TRUE(samePicture(drawPlainContent(texture, Side, Side, Side, Side), checker, 1.01f * OneLevel));
    releaseTexture(renderer.device, texture);
    SDL_DestroySurface(neighbour);
    SDL_DestroySurface(lookalike);
}

TEST(TextureUpload, TheCpuMipChainIsTheOneTheGpuMakes)
{
    // 96 x 40 halves to odd sizes on the way down (5, 3), where the two
    // filters have to agree on where the samples fall.
    constexpr int W = 96, H = 40;
    const Picture pattern = detailPicture(W, H);
    SDL_Surface* surface = surfaceOf(pattern);
    ASSERT_NE(surface, nullptr);
    SDL_GPUTexture* cpuChain = nullptr;
    ASSERT_EQ(uploadPictureTexture(renderer, surface, &cpuChain, "CPU Chain"), 0);
    // A reused texture gets its chain from the GPU's blits: made first for a
    // black picture, whose levels the blits must then replace.
    Picture black(W, H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) black.at(x, y) = {0, 0, 0, 1};
    }
    SDL_Surface* blackSurface = surfaceOf(black);
    ASSERT_NE(blackSurface, nullptr);
    SDL_GPUTexture* gpuChain = nullptr;
    ASSERT_EQ(uploadSurfaceTexture(&renderer, blackSurface, &gpuChain, "GPU Chain", false, true, true), 0);
    SDL_DestroySurface(blackSurface);
    ASSERT_EQ(uploadSurfaceTexture(&renderer, surface, &gpuChain, "GPU Chain", true, true, true), 0);
    SDL_DestroySurface(surface);
    SDL_WaitForGPUIdle(renderer.device);
    const GpuTexture cpuOwned(cpuChain), gpuOwned(gpuChain);

    for (const auto& [w, h] : {std::pair{48, 20}, std::pair{24, 10}, std::pair{12, 5}, std::pair{6, 2}, std::pair{3, 1}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const Picture fromCpu = drawPlainContent(cpuChain, W, H, w, h);
        const Picture fromGpu = drawPlainContent(gpuChain, W, H, w, h);
        EXPECT_TRUE(samePicture(fromCpu, fromGpu, 2.01f * OneLevel));
    }
}

TEST(TextureUpload, BlurTexturesFromThePixelsAreTheBlitsFromTheTexture)
{
    constexpr int W = 200, H = 120;
    const Picture pattern = detailPicture(W, H);
    const GpuTexture texture = makeTexture(pattern);
    struct Case {
        const char* name;
        SDL_PixelFormat format;
        int stereoFormat;
    };
    const Case cases[] = {
        {"ABGR8888", SDL_PIXELFORMAT_ABGR8888, 0},
        {"RGB24, converted row by row", SDL_PIXELFORMAT_RGB24, 0},
        {"colour plus depth: the colour half", SDL_PIXELFORMAT_ABGR8888, 2},
    };
    // The background pass over a large target and a small one (the blur
    // textures' level 0, then their smaller levels), from each blur texture.
    auto drawBlurs = [&]() {
        std::vector<Picture> out;
        for (const auto& [w, h] : {std::pair{64, 32}, std::pair{8, 4}}) {
            for (const float fade : {0.0f, 1.0f}) {
                ImageFragmentUniforms block = imageBlock(static_cast<float>(w), static_cast<float>(h));
                block.backgroundPass = 1;
                block.blurFade = fade;
                out.push_back(drawOffscreen(
                    w, h, swapchainFormat(), {0, 0, 0, 1},
                    {quad(imageBackgroundPipeline, {texture.get(), blurTextureCurrent, blurTextureNext, texture.get()},
                          fullTargetBlock(static_cast<float>(w) / h, 1.0f, 1), block)}));
            }
        }
        return out;
    };
    const int stereoFormat = renderer.stereoFormat;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer.stereoFormat = c.stereoFormat;
        updateBlurTextures(&renderer, texture.get(), W, H, false, true);
        const std::vector<Picture> blitted = drawBlurs();
        SDL_Surface* surface = surfaceIn(pattern, c.format);
        ASSERT_NE(surface, nullptr);
        ASSERT_EQ(updateBlurTexturesFromPicture(&renderer, surface), 0);
        SDL_DestroySurface(surface);
        const std::vector<Picture> computed = drawBlurs();
        ASSERT_EQ(computed.size(), blitted.size());
        for (size_t i = 0; i < computed.size(); ++i) {
            EXPECT_TRUE(samePicture(computed[i], blitted[i], 2.01f * OneLevel)) << "draw " << i;
        }
    }
    renderer.stereoFormat = stereoFormat;
}

}  // namespace
