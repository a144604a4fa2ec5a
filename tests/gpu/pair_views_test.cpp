// The views of a stereo pair (its flat view, one eye, an anaglyph of the two,
// interlaced rows, columns and checkerboard) are drawn by a short build of
// the image program that reads only the eyes it shows. Each frame must be
// the one the general program draws for every pair layout, with and without
// swapped eyes: for a photo (a mip chain, drawn smaller than it is) and for a
// video frame converted at the size drawn, which is opaque and drawn
// unblended over a target that is not cleared first. A video frame's views
// are drawn straight from its planes, and must be the views drawn from the
// frame converted first.
#include "frame_compare.h"

#include "render/background.h"
#include "render/frame_views.h"
#include "render/video_upload.h"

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
    bool stereo;
    bool fullscreen;
};

const Mode modes[] = {
    {"3D off", OutputDisabled, false, false},
    {"natural colour anaglyph", OutputNaturalColor, true, false},
    {"vivid colour anaglyph", OutputVividColor, true, false},
    {"interlaced rows", OutputHorizontal, true, false},
    {"interlaced columns", OutputVertical, true, false},
    {"checkerboard", OutputCheckerboard, true, false},
    {"2D view", Output2DView, true, false},
    {"side by side, full", OutputSbsFull, true, true},
    {"side by side, half", OutputSbsHalf, true, true},
    {"free view", OutputFreeView, true, false},
};

// Ramps across and down the whole picture (so each eye differs from the
// other) with a fine checker in blue that filtering at the wrong level or
// across a view's edge would change.
Rgb detailAt(int x, int y, int w, int h)
{
    return {x * 255 / std::max(w - 1, 1), y * 255 / std::max(h - 1, 1), ((x / 2 + y / 2) % 2) ? 220 : 30};
}

std::string writeDetailPng(const std::string& name, int w, int h)
{
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ABGR8888);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = detailAt(x, y, w, h);
            SDL_WriteSurfacePixel(s, x, y, static_cast<Uint8>(c[0]), static_cast<Uint8>(c[1]), static_cast<Uint8>(c[2]),
                                  255);
        }
    }
    const std::string path = (gpuTestFolder() / name).string();
    EXPECT_TRUE(IMG_SavePNG(s, path.c_str())) << SDL_GetError();
    SDL_DestroySurface(s);
    return path;
}

SDL_Surface* drawIn(const Mode& m, int swapEyes, int backgroundMode, float opacity = 1.0f)
{
    return drawFrameInMode(m.outputMode, m.stereo, m.fullscreen, swapEyes, backgroundMode, W, H, opacity);
}

// The same frame drawn by the general program: the pair builds withheld.
SDL_Surface* drawWithTheGeneralProgram(const Mode& m, int swapEyes, int backgroundMode)
{
    SDL_GPUGraphicsPipeline* const pair = imagePairPipeline;
    SDL_GPUGraphicsPipeline* const pairOpaque = imagePairOpaquePipeline;
    imagePairPipeline = imagePairOpaquePipeline = nullptr;
    SDL_Surface* frame = drawIn(m, swapEyes, backgroundMode);
    imagePairPipeline = pair;
    imagePairOpaquePipeline = pairOpaque;
    return frame;
}

// Every mode, both eye orders: the pair build's frame against the general
// program's; in the modes that show an eye, swapping the eyes must change
// the frame (the picture's eyes differ, so the comparison can tell them).
void expectPairViewsMatchTheGeneralProgram(const std::string& what, int backgroundMode)
{
    ASSERT_NE(imagePairPipeline, nullptr);
    for (const Mode& m : modes) {
        const FrameViewInput grid{.outputMode = m.outputMode, .sourceFormat = renderer.stereoFormat,
                                  .stereoEnabled = m.stereo, .fullscreen = m.fullscreen, .hasDepthTexture = false,
                                  .targetWidth = W, .targetHeight = H};
        for (const ViewCell& cell : layoutContentCells(grid)) {
            EXPECT_TRUE(cellDrawsPairViews(cell.drawMode, renderer.stereoFormat)) << what << ", " << m.name;
        }
        SDL_Surface* byEye[2] = {};
        for (int swap : {0, 1}) {
            SDL_Surface* pair = drawIn(m, swap, backgroundMode);
            SDL_Surface* general = drawWithTheGeneralProgram(m, swap, backgroundMode);
            ASSERT_NE(pair, nullptr);
            ASSERT_NE(general, nullptr);
            const FrameDifference d = largestDifference(pair, general);
            EXPECT_LE(d.largest, 1) << what << ", " << m.name << ", swap " << swap << ": at (" << d.x << ", " << d.y
                                    << ") " << describe(pixelAt(pair, d.x, d.y)) << " against the general program's "
                                    << describe(pixelAt(general, d.x, d.y));
            SDL_DestroySurface(general);
            byEye[swap] = pair;
        }
        if (m.stereo && m.outputMode != Output2DView) {
            EXPECT_GT(largestDifference(byEye[0], byEye[1]).largest, 20)
                << what << ", " << m.name << ": swapping the eyes changed nothing";
        }
        SDL_DestroySurface(byEye[0]);
        SDL_DestroySurface(byEye[1]);
    }
}

struct Layout {
    const char* name;
    int format;
    int width, height;  // of the whole picture, for a W x H view
};

const Layout layouts[] = {
    {"side by side", 3, 2 * W, H},
    {"side by side, half width", 5, W, H},
    {"stereo pair, right eye first", 4, 2 * W, H},
    {"top and bottom", 9, W, 2 * H},
    {"top and bottom, half height", 10, W, H},
    {"free view grid", 6, W, H},
    {"free view, left right left", 7, 3 * W / 2, H / 2},
    {"anaglyph", 1, W, H},
};

TEST(PairViews, AStereoPhotoInEveryLayoutAndModeIsDrawnAsTheGeneralProgramDrawsIt)
{
    releaseVideoDepthTexture(renderer);
    for (const Layout& l : layouts) {
        // Twice the view's size: drawn smaller, from the picture's mip chain.
        MediaItem item = makeMediaItem(writeDetailPng(std::string("pair_") + std::to_string(l.format) + ".png",
                                                      2 * l.width, 2 * l.height));
        ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
        renderer.stereoFormat = l.format;
        updateContentLayout(renderer);
        expectPairViewsMatchTheGeneralProgram(l.name, 3);
    }
    renderer.stereoFormat = 0;
}

TEST(PairViews, AStereoVideoFrameIsDrawnAsTheGeneralProgramDrawsItAndOpaque)
{
    releaseVideoDepthTexture(renderer);
    for (const Layout& l : layouts) {
        if (l.format == 1 || l.format == 4 || l.format == 6 || l.format == 7) continue;  // not video layouts
        renderer.stereoFormat = l.format;
        renderer.windowPixelSize = {W, H};
        ASSERT_EQ(uploadVideoFrame(&renderer, detailNv12(2 * l.width, 2 * l.height, 4), true, 0, 0, true), 0);
        updateContentLayout(renderer);
        // Over the blurred background: the picture is opaque, so the background
        // is drawn only around it and the frame is not cleared first.
        expectPairViewsMatchTheGeneralProgram(l.name, 0);
        // The same frame drawn a shade translucent is drawn over the whole
        // background fill of a cleared frame: outside rounding, the same pixels.
        for (const Mode& m : modes) {
            SDL_Surface* opaque = drawIn(m, 0, 0, 1.0f);
            SDL_Surface* translucent = drawIn(m, 0, 0, 0.999f);
            ASSERT_NE(opaque, nullptr);
            ASSERT_NE(translucent, nullptr);
            const FrameDifference d = largestDifference(opaque, translucent);
            EXPECT_LE(d.largest, 2) << l.name << ", " << m.name << ": at (" << d.x << ", " << d.y << ") "
                                    << describe(pixelAt(opaque, d.x, d.y)) << " opaque against "
                                    << describe(pixelAt(translucent, d.x, d.y));
            SDL_DestroySurface(opaque);
            SDL_DestroySurface(translucent);
        }
    }
    renderer.stereoFormat = 0;
    renderer.contentOpacity = 1.0f;
}

// The same frame drawn from the picture converted from the planes: the
// planes' pair build withheld.
SDL_Surface* drawFromTheConvertedPicture(const Mode& m, int swapEyes, int backgroundMode)
{
    SDL_GPUGraphicsPipeline* const pair = videoPlanesPairPipeline;
    SDL_GPUGraphicsPipeline* const pairOpaque = videoPlanesPairOpaquePipeline;
    videoPlanesPairPipeline = videoPlanesPairOpaquePipeline = nullptr;
    SDL_Surface* frame = drawIn(m, swapEyes, backgroundMode);
    EXPECT_FALSE(videoUploadState.drewFromPlanes) << m.name;
    videoPlanesPairPipeline = pair;
    videoPlanesPairOpaquePipeline = pairOpaque;
    return frame;
}

// A full range BT.709 NV12 frame of w x h in smooth ramps (no detail that
// filtering at two sizes would tell apart): luma rising across, U rising
// down, V falling across, so every eye of every layout differs from the
// other.
VideoFrame rampsNv12(int w, int h, int shift)
{
    const size_t luma = static_cast<size_t>(w) * h;
    VideoFrame f{.layout = Nv12, .colorMatrix = Bt709, .fullRange = true, .width = w, .height = h, .outputWidth = w,
                 .outputHeight = h, .depthWidth = 0, .depthHeight = 0, .timestamp = 0, .generation = 0,
                 .planes = {std::vector<uint8_t>(luma), std::vector<uint8_t>(luma / 2), {}}, .depthRgba = {},
                 .motionVectors = {}};
    paintNv12(f, [&](int x, int y) {
        return std::array<uint8_t, 3>{static_cast<uint8_t>(60 + shift + x * 140 / (w - 1)),
                                      static_cast<uint8_t>(90 + y * 80 / (h - 1)),
                                      static_cast<uint8_t>(170 - x * 80 / (w - 1))};
    });
    return f;
}

// The largest difference between two frames that is not the display
// curve's steep start magnifying a rounding: the natural-colour anaglyph
// mixes in linear light, and the converted picture was rounded to 8 bits
// first, which near black can move a channel by a tenth of its range. A
// pixel counts when it differs by more than 1/500 in linear light too.
FrameDifference largestVisibleDifference(SDL_Surface* a, SDL_Surface* b)
{
    const auto linear = [](int v) { return std::pow(v / 255.0, 2.2); };
    FrameDifference d;
    for (int y = 0; y < a->h; ++y) {
        for (int x = 0; x < a->w; ++x) {
            const Rgb p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            for (int i = 0; i < 3; ++i) {
                const int off = std::abs(p[i] - q[i]);
                if (off > d.largest && std::fabs(linear(p[i]) - linear(q[i])) > 0.002) d = {off, x, y};
            }
        }
    }
    return d;
}

TEST(PairViews, AStereoVideoFrameIsDrawnFromItsPlanesInEveryModeAsFromItsConvertedPicture)
{
    releaseVideoDepthTexture(renderer);
    ASSERT_NE(videoPlanesPairPipeline, nullptr);
    ASSERT_NE(videoPlanesPairOpaquePipeline, nullptr);
    for (const Layout& l : layouts) {
        if (l.format == 1 || l.format == 4 || l.format == 6 || l.format == 7) continue;  // not video layouts
        renderer.stereoFormat = l.format;
        renderer.windowPixelSize = {W, H};
        // The frame after the first of a video is uploaded without a conversion.
        const VideoFrame first = rampsNv12(2 * l.width, 2 * l.height, 0);
        const VideoFrame next = rampsNv12(2 * l.width, 2 * l.height, 10);
        ASSERT_EQ(uploadVideoFrame(&renderer, first, true, 0, 0, true), 0);
        ASSERT_EQ(uploadVideoFrame(&renderer, next, false, 0, 0, false), 0);
        updateContentLayout(renderer);
        for (const Mode& m : modes) {
            for (int swap : {0, 1}) {
                for (int backgroundMode : {0, 3}) {
                    SDL_Surface* planes = drawIn(m, swap, backgroundMode);
                    EXPECT_TRUE(videoUploadState.drewFromPlanes) << l.name << ", " << m.name;
                    SDL_Surface* converted = drawFromTheConvertedPicture(m, swap, backgroundMode);
                    ASSERT_NE(planes, nullptr);
                    ASSERT_NE(converted, nullptr);
                    const FrameDifference d = largestVisibleDifference(planes, converted);
                    EXPECT_LE(d.largest, 4) << l.name << ", " << m.name << ", swap " << swap << ", background "
                                            << backgroundMode << ": at (" << d.x << ", " << d.y << ") "
                                            << describe(pixelAt(planes, d.x, d.y)) << " from the planes against "
                                            << describe(pixelAt(converted, d.x, d.y));
                    SDL_DestroySurface(planes);
                    SDL_DestroySurface(converted);
                    // The next frame's planes again, unconverted.
                    ASSERT_EQ(uploadVideoFrame(&renderer, next, false, 0, 0, false), 0);
                }
            }
        }
    }
    renderer.stereoFormat = 0;
    renderer.contentOpacity = 1.0f;
}

}  // namespace
