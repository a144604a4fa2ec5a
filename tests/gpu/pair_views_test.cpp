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
#include "render/frame_draw.h"
#include "render/frame_views.h"
#include "render/gpu_pipelines.h"
#include "render/packed_eye_planes.h"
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
                 .motionVectors = {}, .planeOwner = {}, .borrowedPlanes = {}, .borrowedSizes = {}};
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
            // Uploaded in the mode drawn, as playback uploads its frames.
            renderer.outputMode = m.outputMode;
            renderer.stereoEnabled = m.stereo;
            renderer.fullscreen = m.fullscreen;
            ASSERT_EQ(uploadVideoFrame(&renderer, next, false, 0, 0, false), 0);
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

// A stereo frame with detail in every plane, so that a sample read a texel
// off, or from the other eye, shows: luma a ramp with a fine checker, U in
// blocks, V a ramp down; studio range BT.601. As I420 when asked.
VideoFrame stereoDetailFrame(int layout, int w, int h, int shift)
{
    const size_t luma = static_cast<size_t>(w) * h;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    VideoFrame f{.layout = Nv12, .colorMatrix = Bt601, .fullRange = false, .width = w, .height = h,
                 .outputWidth = w, .outputHeight = h, .depthWidth = 0, .depthHeight = 0, .timestamp = 0,
                 .generation = 0, .planes = {std::vector<uint8_t>(luma), std::vector<uint8_t>(2 * cw * ch), {}},
                 .depthRgba = {}, .motionVectors = {}, .planeOwner = {}, .borrowedPlanes = {}, .borrowedSizes = {}};
    paintNv12(f, [&](int x, int y) {
        return std::array<uint8_t, 3>{static_cast<uint8_t>(30 + shift + x * 150 / (w - 1) + ((x / 3 + y / 3) % 2) * 40),
                                      static_cast<uint8_t>(((x / 10 + y / 6) % 2) ? 180 : 70),
                                      static_cast<uint8_t>(60 + y * 150 / (h - 1))};
    });
    if (layout == I420) {
        std::vector<uint8_t> u(static_cast<size_t>(cw) * ch), v(u.size());
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = f.planes[1][2 * i];
            v[i] = f.planes[1][2 * i + 1];
        }
        f.layout = I420;
        f.planes[1] = std::move(u);
        f.planes[2] = std::move(v);
    }
    return f;
}

// The same frame drawn from its planes as stored: the packed builds withheld.
SDL_Surface* drawFromThePlanesAsStored(const Mode& m, const VideoFrame& frame, int swapEyes)
{
    SDL_GPUGraphicsPipeline* const packed = videoPlanesPackedAnaglyphPipeline;
    videoPlanesPackedAnaglyphPipeline = nullptr;
    EXPECT_EQ(uploadVideoFrame(&renderer, frame, false, 0, 0, false), 0);
    EXPECT_EQ(videoUploadState.packedSplit, 0) << m.name;
    SDL_Surface* drawn = drawIn(m, swapEyes, 0);
    EXPECT_TRUE(videoUploadState.drewFromPlanes) << m.name;
    videoPlanesPackedAnaglyphPipeline = packed;
    return drawn;
}

void expectSameFrame(SDL_Surface* a, SDL_Surface* b, int tolerance, const std::string& what)
{
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const FrameDifference d = largestVisibleDifference(a, b);
    EXPECT_LE(d.largest, tolerance) << what << ": at (" << d.x << ", " << d.y << ") " << describe(pixelAt(a, d.x, d.y))
                                    << " against " << describe(pixelAt(b, d.x, d.y));
}

// A video start makes the pipelines that read a frame's planes ahead of the
// others, which are created behind its first frames. A stereo video frame
// drawn from its planes, in every mode and layout, must neither wait for
// those others nor draw with any of them: without them it is the same
// frame. A stereo photo's views do need them, and wait.
TEST(PairViews, AStereoVideoFrameDrawnFromItsPlanesNeedsNoneOfThePipelinesMadeAfterAVideoStartsOwn)
{
    releaseVideoDepthTexture(renderer);
    const std::vector<SDL_GPUGraphicsPipeline**> others = laterPipelinesBesideVideo();
    ASSERT_FALSE(others.empty());
    const auto drawWithoutThem = [&](const Mode& m, int backgroundMode) {
        std::vector<SDL_GPUGraphicsPipeline*> kept;
        for (SDL_GPUGraphicsPipeline** slot : others) {
            kept.push_back(*slot);
            *slot = nullptr;
        }
        SDL_Surface* frame = drawIn(m, 0, backgroundMode);
        for (size_t i = 0; i < others.size(); ++i) *others[i] = kept[i];
        return frame;
    };
    for (const Layout& l : layouts) {
        if (l.format == 1 || l.format == 4 || l.format == 6 || l.format == 7) continue;  // not video layouts
        renderer.stereoFormat = l.format;
        renderer.windowPixelSize = {W, H};
        const VideoFrame first = rampsNv12(2 * l.width, 2 * l.height, 0);
        const VideoFrame next = rampsNv12(2 * l.width, 2 * l.height, 10);
        ASSERT_EQ(uploadVideoFrame(&renderer, first, true, 0, 0, true), 0);
        for (const Mode& m : modes) {
            for (int backgroundMode : {0, 3}) {
                const std::string what = std::string(l.name) + ", " + m.name + ", background " +
                                         std::to_string(backgroundMode);
                renderer.outputMode = m.outputMode;
                renderer.stereoEnabled = m.stereo;
                renderer.fullscreen = m.fullscreen;
                ASSERT_EQ(uploadVideoFrame(&renderer, next, false, 0, 0, false), 0);
                SDL_Surface* drawn = drawIn(m, 0, backgroundMode);
                EXPECT_TRUE(videoUploadState.drewFromPlanes) << what;
                EXPECT_FALSE(frameDrawsWithLaterPipelines(renderer, W, H)) << what;
                ASSERT_EQ(uploadVideoFrame(&renderer, next, false, 0, 0, false), 0);
                SDL_Surface* without = drawWithoutThem(m, backgroundMode);
                EXPECT_TRUE(videoUploadState.drewFromPlanes) << what;
                expectSameFrame(drawn, without, 4, what + ", without the later pipelines");
                SDL_DestroySurface(drawn);
                SDL_DestroySurface(without);
            }
        }
    }

    MediaItem photo = makeMediaItem(writeDetailPng("pair_waits.png", 2 * W, H));
    ASSERT_EQ(Renderer::showImage(renderer, photo, nullptr, 11), 0);
    renderer.stereoFormat = 3;
    SDL_Surface* anaglyph = drawIn(modes[1], 0, 3);
    ASSERT_NE(anaglyph, nullptr);
    EXPECT_TRUE(frameDrawsWithLaterPipelines(renderer, W, H)) << "a side-by-side photo as an anaglyph";
    SDL_DestroySurface(anaglyph);
    renderer.stereoFormat = 0;
    renderer.contentOpacity = 1.0f;
}

// While a stereo video is drawn as an anaglyph its frames are uploaded with
// their eyes packed (two reads for both eyes instead of one of every plane
// per eye). The anaglyph must be the one drawn from the planes as stored,
// for both plane layouts, both splits and both eye orders; a frame kept
// packed when the mode changes (paused) must show the new mode as the planes
// as stored do; and a frame whose halves split its chroma samples is not
// packed.
TEST(PairViews, AStereoVideoFrameDrawnAsAnAnaglyphFromItsPackedEyesIsTheAnaglyphOfItsPlanes)
{
    releaseVideoDepthTexture(renderer);
    ASSERT_NE(videoPlanesPackedAnaglyphPipeline, nullptr);
    ASSERT_NE(videoYuvPackedPipeline, nullptr);
    struct Packing {
        const char* name;
        int format;
        int width, height;
        EyeSplit split;
    };
    const Packing packings[] = {
        {"side by side", 3, 4 * W, 2 * H, EyeSplit::Columns},
        {"side by side, half width", 5, 2 * W, 2 * H, EyeSplit::Columns},
        {"top and bottom", 9, 2 * W, 4 * H, EyeSplit::Rows},
        {"top and bottom, half height", 10, 2 * W, 2 * H, EyeSplit::Rows},
        {"side by side, halves splitting chroma", 3, 4 * W + 2, 2 * H, EyeSplit::None},
    };
    const Mode anaglyphs[] = {modes[1], modes[2]};
    const Mode sideBySide = modes[7];
    for (const Packing& p : packings) {
        for (const int layout : {Nv12, I420}) {
            const std::string what = std::string(p.name) + (layout == Nv12 ? ", NV12" : ", I420");
            renderer.stereoFormat = p.format;
            renderer.windowPixelSize = {W, H};
            const VideoFrame first = stereoDetailFrame(layout, p.width, p.height, 0);
            const VideoFrame next = stereoDetailFrame(layout, p.width, p.height, 12);
            for (const Mode& m : anaglyphs) {
                renderer.outputMode = m.outputMode;
                renderer.stereoEnabled = m.stereo;
                renderer.fullscreen = m.fullscreen;
                ASSERT_EQ(uploadVideoFrame(&renderer, first, true, 0, 0, true), 0);
                SDL_DestroySurface(drawIn(m, 0, 0));  // the first frame is drawn converted
                for (int swap : {0, 1}) {
                    ASSERT_EQ(uploadVideoFrame(&renderer, next, false, 0, 0, false), 0);
                    EXPECT_EQ(videoUploadState.packedSplit, static_cast<int>(p.split)) << what << ", " << m.name;
                    SDL_Surface* packed = drawIn(m, swap, 0);
                    EXPECT_TRUE(videoUploadState.drewFromPlanes) << what << ", " << m.name;
                    SDL_Surface* stored = drawFromThePlanesAsStored(m, next, swap);
                    expectSameFrame(packed, stored, 1,
                                    what + ", " + m.name + ", swap " + std::to_string(swap) +
                                        ": packed against as stored");
                    SDL_DestroySurface(packed);
                    SDL_DestroySurface(stored);
                }
            }
            if (p.split == EyeSplit::None) continue;
            // Kept packed, then shown side by side without a new frame: from
            // the frame put together again from the packed eyes, as from the
            // frame converted from its planes as stored.
            ASSERT_EQ(uploadVideoFrame(&renderer, next, false, 0, 0, false), 0);
            ASSERT_EQ(videoUploadState.packedSplit, static_cast<int>(p.split)) << what;
            SDL_Surface* fromPacked = drawIn(sideBySide, 0, 0);
            EXPECT_FALSE(videoUploadState.drewFromPlanes) << what << ": not a view the packed planes draw";
            ASSERT_EQ(uploadVideoFrame(&renderer, next, false, 0, 0, false), 0);
            EXPECT_EQ(videoUploadState.packedSplit, 0) << what << ": packed only for an anaglyph";
            SDL_Surface* fromStored = drawFromTheConvertedPicture(sideBySide, 0, 0);
            // The frame as stored, converted, blends the two eyes where they
            // meet (the line each side of the seam, as drawn); put together
            // from the packed eyes, each ends at its own edge. Nowhere else
            // may they differ.
            ASSERT_NE(fromPacked, nullptr);
            ASSERT_NE(fromStored, nullptr);
            int differing = 0;
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                    const Rgb a = pixelAt(fromPacked, x, y), b = pixelAt(fromStored, x, y);
                    for (int i = 0; i < 3; ++i) {
                        if (std::abs(a[i] - b[i]) > 2) {
                            ++differing;
                            break;
                        }
                    }
                }
            }
            EXPECT_LE(differing, 2 * W) << what << ", side by side after an anaglyph: " << differing
                                    << " pixels differ from the frame converted as stored";
            SDL_DestroySurface(fromPacked);
            SDL_DestroySurface(fromStored);
        }
    }
    renderer.stereoFormat = 0;
    renderer.outputMode = OutputDisabled;
    renderer.stereoEnabled = false;
    renderer.fullscreen = false;
}

}  // namespace
