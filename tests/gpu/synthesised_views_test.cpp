// The eye views synthesised from colour plus depth (one eye, an anaglyph of
// the two, interlaced rows, columns and checkerboard) are drawn by a short
// build of the image program that searches only for the eyes it shows. Each
// frame must be the one the general program draws, with and without swapped
// eyes: for a colour-plus-depth photo (a mip chain, drawn smaller than it is;
// its anaglyphs also through the views drawn once into a texture) and for a
// flat video frame given a depth map as the video depth path gives it, which
// is opaque and drawn unblended over a target that is not cleared first.
#include "frame_compare.h"

#include "render/background.h"
#include "render/frame_views.h"
#include "render/video_upload.h"
#include "render/view_cache.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int W = 320;
constexpr int H = 180;

struct Mode {
    const char* name;
    int outputMode;
    bool fullscreen;
};

// Every output mode whose cells show synthesised eyes.
const Mode modes[] = {
    {"natural colour anaglyph", OutputNaturalColor, false},
    {"vivid colour anaglyph", OutputVividColor, false},
    {"interlaced rows", OutputHorizontal, false},
    {"interlaced columns", OutputVertical, false},
    {"checkerboard", OutputCheckerboard, false},
    {"side by side, full", OutputSbsFull, true},
    {"side by side, half", OutputSbsHalf, true},
    {"side by side, windowed (left eye)", OutputSbsFull, false},
    {"free view", OutputFreeView, false},
};

bool isAnaglyph(const Mode& m)
{
    return m.outputMode == OutputNaturalColor || m.outputMode == OutputVividColor;
}

// Depth with structure (white = near): a near disc in the middle of a ramp
// from far on the left to mid depth on the right; u, v across the picture.
double depthAt(double u, double v)
{
    const double du = (u - 0.5) * 16.0 / 9.0, dv = v - 0.5;
    return std::sqrt(du * du + dv * dv) < 0.3 ? 0.95 : 0.1 + 0.5 * u;
}

// A colour-plus-depth picture of `w` x `h` views: colour on the left (ramps
// with blocks of blue a shifted view would move), depth on the right.
std::string writeColourDepthPng(const std::string& name, int w, int h)
{
    SDL_Surface* s = SDL_CreateSurface(2 * w, h, SDL_PIXELFORMAT_ABGR8888);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Uint8 blue = ((x / 8 + y / 8) % 2) ? 220 : 30;
            SDL_WriteSurfacePixel(s, x, y, static_cast<Uint8>(x * 255 / (w - 1)), static_cast<Uint8>(y * 255 / (h - 1)),
                                  blue, 255);
            const auto d = static_cast<Uint8>(std::lround(255 * depthAt((x + 0.5) / w, (y + 0.5) / h)));
            SDL_WriteSurfacePixel(s, w + x, y, d, d, d, 255);
        }
    }
    const std::string path = (gpuTestFolder() / name).string();
    EXPECT_TRUE(IMG_SavePNG(s, path.c_str())) << SDL_GetError();
    SDL_DestroySurface(s);
    return path;
}

// The depth map of a video frame as the depth worker hands it over.
std::vector<uint16_t> structuredDepth(int w, int h)
{
    std::vector<uint16_t> depth(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            depth[static_cast<size_t>(y) * w + x] =
                static_cast<uint16_t>(std::lround(65535 * depthAt((x + 0.5) / w, (y + 0.5) / h)));
        }
    }
    return depth;
}

void expectSameFrame(SDL_Surface* a, SDL_Surface* b, const std::string& what, int tolerance = 1)
{
    ASSERT_NE(a, nullptr) << what;
    ASSERT_NE(b, nullptr) << what;
    const FrameDifference d = largestDifference(a, b);
    EXPECT_LE(d.largest, tolerance) << what << ": at (" << d.x << ", " << d.y << ") " << describe(pixelAt(a, d.x, d.y))
                                    << " against " << describe(pixelAt(b, d.x, d.y));
}

SDL_Surface* drawIn(const Mode& m, int swapEyes, int backgroundMode, float opacity = 1.0f)
{
    return drawFrameInMode(m.outputMode, true, m.fullscreen, swapEyes, backgroundMode, W, H, opacity);
}

// The same frame drawn by the general program: the views builds withheld.
SDL_Surface* drawWithTheGeneralProgram(const Mode& m, int swapEyes, int backgroundMode)
{
    SDL_GPUGraphicsPipeline* const views = imageSynthesisedPipeline;
    SDL_GPUGraphicsPipeline* const viewsOpaque = imageSynthesisedOpaquePipeline;
    imageSynthesisedPipeline = imageSynthesisedOpaquePipeline = nullptr;
    SDL_Surface* frame = drawIn(m, swapEyes, backgroundMode);
    imageSynthesisedPipeline = views;
    imageSynthesisedOpaquePipeline = viewsOpaque;
    return frame;
}

// Every mode, both eye orders: the views build's frame against the general
// program's. `cached` draws each anaglyph a second time through the views
// kept in a texture (a still picture). Swapping the eyes must change every
// frame, so the comparison can tell the eyes apart.
void expectViewsMatchTheGeneralProgram(const std::string& what, int backgroundMode, bool cached)
{
    ASSERT_NE(imageSynthesisedPipeline, nullptr);
    ASSERT_NE(imageSynthesisedOpaquePipeline, nullptr);
    for (const Mode& m : modes) {
        const FrameViewInput grid{.outputMode = m.outputMode, .sourceFormat = renderer.stereoFormat,
                                  .stereoEnabled = true, .fullscreen = m.fullscreen,
                                  .hasDepthTexture = videoDepthTexture != nullptr, .targetWidth = W, .targetHeight = H};
        for (const ViewCell& cell : layoutContentCells(grid)) {
            EXPECT_TRUE(cellSynthesisesViews(cell.drawMode, renderer.stereoFormat, videoDepthTexture != nullptr))
                << what << ", " << m.name;
        }
        SDL_Surface* byEye[2] = {};
        for (int swap : {0, 1}) {
            const std::string name = what + ", " + m.name + ", swap " + std::to_string(swap);
            if (cached) forgetStillPicture();
            SDL_Surface* views = drawIn(m, swap, backgroundMode);
            SDL_Surface* general = drawWithTheGeneralProgram(m, swap, backgroundMode);
            expectSameFrame(views, general, name + ", against the general program");
            if (cached && isAnaglyph(m)) {
                // A picture shown anew: its views are drawn into the cache again.
                noteStillPictureShown(imageTexture);
                const uint64_t before = viewCacheRefreshes();
                SDL_Surface* fromCache = drawIn(m, swap, backgroundMode);
                EXPECT_EQ(viewCacheRefreshes(), before + 1) << name;
                expectSameFrame(fromCache, general, name + ", drawn from the cache, against the general program");
                SDL_DestroySurface(fromCache);
            }
            SDL_DestroySurface(general);
            byEye[swap] = views;
        }
        if (byEye[0] && byEye[1]) {
            EXPECT_GT(largestDifference(byEye[0], byEye[1]).largest, 20)
                << what << ", " << m.name << ": swapping the eyes changed nothing";
        }
        SDL_DestroySurface(byEye[0]);
        SDL_DestroySurface(byEye[1]);
    }
    if (cached) noteStillPictureShown(imageTexture);
}

TEST(SynthesisedViews, AColourPlusDepthPhotoInEveryEyeModeIsDrawnAsTheGeneralProgramDrawsIt)
{
    releaseVideoDepthTexture(renderer);
    // Twice the view's size: drawn smaller, from the picture's mip chain.
    MediaItem item = makeMediaItem(writeColourDepthPng("synthesised_rgbd.png", 2 * W, 2 * H));
    ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
    ASSERT_EQ(renderer.stereoFormat, 2);
    updateContentLayout(renderer);
    expectViewsMatchTheGeneralProgram("photo", 3, true);
    renderer.stereoFormat = 0;
}

TEST(SynthesisedViews, AFlatVideoFrameWithItsDepthMapIsDrawnAsTheGeneralProgramDrawsItAndOpaque)
{
    renderer.stereoFormat = 0;
    renderer.windowPixelSize = {W, H};
    renderer.zoom = 1.0;
    releaseVideoDepthTexture(renderer);
    ASSERT_EQ(uploadVideoFrame(&renderer, detailNv12(4 * W, 4 * H, 16), true, 0, 0, true), 0);
    ASSERT_EQ(uploadVideoDepth(&renderer, structuredDepth(280, 158), 280, 158), 0);
    ASSERT_NE(videoDepthTexture, nullptr);
    renderer.stereoFormat = 2;  // as the video depth path sets it once a map is shown
    ASSERT_EQ(uploadVideoFrame(&renderer, detailNv12(4 * W, 4 * H, 16), false, 0, 0, false), 0);
    updateContentLayout(renderer);
    // The frame was converted at the size of the map refined for the layout
    // before 3D: the first frame drawn refines the map at the size the views
    // are drawn, and the next converts the frame again at that size.
    for (int i = 0; i < 2; ++i) SDL_DestroySurface(drawIn(modes[0], 0, 0));
    EXPECT_EQ(videoUploadState.convertedWidth, W);
    // Over the blurred background: the frame is opaque, so the background is
    // drawn only around it and the frame is not cleared first.
    expectViewsMatchTheGeneralProgram("video", 0, false);
    EXPECT_EQ(imageTexture, videoUploadState.convertedTexture);
    // The same frame drawn a shade translucent is drawn blended over the
    // whole background fill of a cleared frame: outside rounding, the same.
    for (const Mode& m : modes) {
        SDL_Surface* opaque = drawIn(m, 0, 0, 1.0f);
        SDL_Surface* translucent = drawIn(m, 0, 0, 0.999f);
        expectSameFrame(opaque, translucent, std::string("video, ") + m.name + ", opaque against translucent", 2);
        SDL_DestroySurface(opaque);
        SDL_DestroySurface(translucent);
    }
    releaseVideoDepthTexture(renderer);
    renderer.stereoFormat = 0;
    renderer.contentOpacity = 1.0f;
}

}  // namespace
