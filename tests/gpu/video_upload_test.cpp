// Video frames and depth maps uploaded to the real GPU device and drawn.
#include "gpu_fixture.h"
#include "nv12_paint.h"

#include "render/background.h"
#include "render/background_cache.h"
#include "render/background_fade.h"
#include "render/background_grid_draw.h"
#include "render/quad_draw.h"
#include "render/texture_upload.h"
#include "render/video_edge_colour.h"
#include "render/video_upload.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int W = 320;
constexpr int H = 180;

VideoFrame solidRgba(int w, int h, Rgb c)
{
    VideoFrame f;
    f.layout = Rgba;
    f.width = f.outputWidth = w;
    f.height = f.outputHeight = h;
    f.planes[0].resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < f.planes[0].size(); i += 4) {
        f.planes[0][i] = static_cast<uint8_t>(c[0]);
        f.planes[0][i + 1] = static_cast<uint8_t>(c[1]);
        f.planes[0][i + 2] = static_cast<uint8_t>(c[2]);
        f.planes[0][i + 3] = 255;
    }
    return f;
}

VideoFrame solidYuv(int layout, int w, int h, uint8_t y, uint8_t u, uint8_t v, int matrix, bool fullRange)
{
    VideoFrame f;
    f.layout = layout;
    f.colorMatrix = matrix;
    f.fullRange = fullRange;
    f.width = f.outputWidth = w;
    f.height = f.outputHeight = h;
    const size_t cw = static_cast<size_t>(w + 1) / 2, ch = static_cast<size_t>(h + 1) / 2;
    f.planes[0].assign(static_cast<size_t>(w) * h, y);
    if (layout == Nv12) {
        f.planes[1].resize(cw * ch * 2);
        for (size_t i = 0; i < f.planes[1].size(); i += 2) {
            f.planes[1][i] = u;
            f.planes[1][i + 1] = v;
        }
    } else {
        f.planes[1].assign(cw * ch, u);
        f.planes[2].assign(cw * ch, v);
    }
    return f;
}

// A frame in four quadrants of the given Y, U, V (top left, top right,
// bottom left, bottom right), full range BT.709 NV12; w and h even.
using Yuv = std::array<uint8_t, 3>;
VideoFrame quadrantsNv12(int w, int h, const std::array<Yuv, 4>& quadrants)
{
    VideoFrame f = solidYuv(Nv12, w, h, 0, 0, 0, Bt709, true);
    paintNv12(f, [&](int x, int y) -> const Yuv& { return quadrants[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)]; });
    return f;
}

SDL_Surface* drawPlain(int mode = OutputDisabled, bool stereo = false, bool fullscreen = false, double zoom = 1.0)
{
    renderer.outputMode = mode;
    renderer.stereoEnabled = stereo;
    renderer.fullscreen = fullscreen;
    renderer.backgroundMode = 3;
    renderer.contentOpacity = 1.0f;
    renderer.transitionProgress = 1.0;
    renderer.zoom = zoom;
    renderer.pan = {0, 0};
    renderer.swapEyes = 0;
    renderer.windowPixelSize = {W, H};
    helpMessageShown = false;
    renderer.viewSize = computeViewAspect(renderer, W, H);
    return drawFrameToSurface(renderer, W, H);
}

// Draws Color + Depth and checks that the depth half shows `depth` (0..1) as grey.
void expectDepthHalfShows(double depth)
{
    SDL_Surface* f = drawPlain(OutputColorDepth, true, true);
    ASSERT_NE(f, nullptr);
    const int grey = static_cast<int>(depth * 255 + 0.5);
    EXPECT_TRUE(near(pixelAt(f, 3 * W / 4, H / 2), Rgb{grey, grey, grey}, 10)) << describe(pixelAt(f, 3 * W / 4, H / 2));
    SDL_DestroySurface(f);
}

Rgb expectedRgb(uint8_t y, uint8_t u, uint8_t v, int matrix, bool full)
{
    const auto rgb = yuvToRgb(y, u, v, matrix, full);
    return {static_cast<int>(rgb[0] * 255 + 0.5), static_cast<int>(rgb[1] * 255 + 0.5),
            static_cast<int>(rgb[2] * 255 + 0.5)};
}

TEST(VideoUpload, RgbaFrameIsDrawnAndReusedWhileItsSizeStays)
{
    renderer.stereoFormat = 0;
    releaseVideoDepthTexture(renderer);
    const Rgb colour{200, 80, 30};
    ASSERT_EQ(uploadVideoFrame(&renderer, solidRgba(64, 36, colour), true, 0, 0, true), 0);
    SDL_GPUTexture* first = imageTexture;
    SDL_Surface* f = drawPlain();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, W / 2, H / 2), colour)) << describe(pixelAt(f, W / 2, H / 2));
    SDL_DestroySurface(f);
    // Same size: the texture is kept (uploaded with cycling); a new size makes a new one.
    ASSERT_EQ(uploadVideoFrame(&renderer, solidRgba(64, 36, colour), false, 0, 0, true), 0);
    EXPECT_EQ(imageTexture, first);
    ASSERT_EQ(uploadVideoFrame(&renderer, solidRgba(80, 45, colour), false, 0, 0, true), 0);
    EXPECT_EQ(videoUploadState.lastOutputWidth, 80);
    EXPECT_FLOAT_EQ(renderer.contentSize.x, 80);
}

TEST(VideoUpload, YuvFramesAreConvertedWithTheirMatrixAndRange)
{
    renderer.stereoFormat = 0;
    struct Case {
        int layout;
        uint8_t y, u, v;
        int matrix;
        bool full;
    };
    const Case cases[] = {
        {Nv12, 81, 90, 240, Bt601, false},  // studio-range red
        {I420, 145, 54, 34, Bt709, false},  // studio-range green
        {Nv12, 128, 128, 128, Bt2020, true},  // full-range grey
        {I420, 60, 200, 110, Bt601, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(uploadVideoFrame(&renderer, solidYuv(c.layout, 64, 36, c.y, c.u, c.v, c.matrix, c.full), true, 0, 0,
                                   true),
                  0);
        SDL_Surface* f = drawPlain();
        ASSERT_NE(f, nullptr);
        const Rgb want = expectedRgb(c.y, c.u, c.v, c.matrix, c.full);
        EXPECT_TRUE(near(pixelAt(f, W / 2, H / 2), want, 6))
            << "layout " << c.layout << " got " << describe(pixelAt(f, W / 2, H / 2)) << " want " << describe(want);
        SDL_DestroySurface(f);
    }
}

// A flat video in the test window at zoom 1, without depth.
void startFlatVideo()
{
    renderer.stereoFormat = 0;
    renderer.windowPixelSize = {W, H};
    renderer.zoom = 1.0;
    releaseVideoDepthTexture(renderer);
}

// A frame larger than the window is converted at the size the window shows
// it at, converted again from its planes when the zoom shows it larger, and
// converted whole for an export; the picture drawn is the frame's.
TEST(VideoUpload, LargeFramesAreConvertedAtTheSizeTheyAreDrawn)
{
    startFlatVideo();
    const std::array<Yuv, 4> quadrants = {Yuv{81, 90, 240}, Yuv{145, 54, 34}, Yuv{41, 240, 110}, Yuv{210, 16, 146}};
    const VideoFrame f = quadrantsNv12(4 * W, 4 * H, quadrants);
    const auto expectQuadrants = [&](SDL_Surface* drawn, const char* step) {
        ASSERT_NE(drawn, nullptr) << step;
        const int xs[4] = {W / 4, 3 * W / 4, W / 4, 3 * W / 4}, ys[4] = {H / 4, H / 4, 3 * H / 4, 3 * H / 4};
        for (int i = 0; i < 4; ++i) {
            const Rgb want = expectedRgb(quadrants[i][0], quadrants[i][1], quadrants[i][2], Bt709, true);
            const Rgb got = pixelAt(drawn, xs[i], ys[i]);
            EXPECT_TRUE(near(got, want, 6)) << step << " quadrant " << i << " got " << describe(got) << " want "
                                            << describe(want);
        }
        SDL_DestroySurface(drawn);
    };

    ASSERT_EQ(uploadVideoFrame(&renderer, f, true, 0, 0, true), 0);
    EXPECT_EQ(videoUploadState.convertedWidth, W);
    EXPECT_EQ(videoUploadState.convertedHeight, H);
    expectQuadrants(drawPlain(), "fitted");
    // The next frame of the same size converts into the same texture.
    SDL_GPUTexture* fitted = imageTexture;
    ASSERT_EQ(uploadVideoFrame(&renderer, f, false, 0, 0, true), 0);
    EXPECT_EQ(imageTexture, fitted);

    // Zoomed in twice, a frame drawn from the planes converts nothing, nor
    // does Color + Depth while no depth map has come (its depth half reads
    // no picture); once one has, the frame is read as a picture and the kept
    // planes are converted again at twice the size.
    expectQuadrants(drawPlain(OutputDisabled, false, false, 2.0), "zoomed");
    EXPECT_EQ(videoUploadState.convertedWidth, W);
    SDL_DestroySurface(drawPlain(OutputColorDepth, true, true, 2.0));
    EXPECT_EQ(videoUploadState.convertedWidth, W);
    ASSERT_EQ(uploadVideoDepth(&renderer, std::vector<uint16_t>(W * H, 40000), W, H), 0);
    SDL_DestroySurface(drawPlain(OutputColorDepth, true, true, 2.0));
    EXPECT_EQ(videoUploadState.convertedWidth, 2 * W);
    EXPECT_EQ(videoUploadState.convertedHeight, 2 * H);
    releaseVideoDepthTexture(renderer);

    // An export takes the whole frame; the next draw fits it to the window again.
    ASSERT_EQ(uploadVideoFrameWhole(&renderer, f, false, 0, 0, false), 0);
    EXPECT_EQ(videoUploadState.convertedWidth, 4 * W);
    EXPECT_EQ(videoUploadState.convertedHeight, 4 * H);
    expectQuadrants(drawPlain(), "after the export");
    ASSERT_EQ(uploadVideoDepth(&renderer, std::vector<uint16_t>(W * H, 40000), W, H), 0);
    SDL_DestroySurface(drawPlain(OutputColorDepth, true, true));
    EXPECT_EQ(videoUploadState.convertedWidth, W);

    // A colour-plus-depth frame reads depth beside the colour: converted whole.
    releaseVideoDepthTexture(renderer);
    renderer.stereoFormat = 2;
    ASSERT_EQ(uploadVideoFrame(&renderer, f, true, 0, 0, true), 0);
    EXPECT_EQ(videoUploadState.convertedWidth, 4 * W);
    renderer.stereoFormat = 0;
}

// Checks the quadrant centres of the picture fitted into the cell at
// (x0, y0), w x h, of `drawn`, and destroys it.
void expectShows(SDL_Surface* drawn, const std::array<Yuv, 4>& quadrants, float x0, float y0, float w, float h,
                 const char* step)
{
    ASSERT_NE(drawn, nullptr) << step;
    for (int i = 0; i < 4; ++i) {
        const int x = static_cast<int>(x0 + w * (i % 2 ? 0.75f : 0.25f));
        const int y = static_cast<int>(y0 + h * (i < 2 ? 0.25f : 0.75f));
        const Rgb want = expectedRgb(quadrants[i][0], quadrants[i][1], quadrants[i][2], Bt709, true);
        const Rgb got = pixelAt(drawn, x, y);
        EXPECT_TRUE(near(got, want, 6)) << step << " quadrant " << i << " got " << describe(got) << " want "
                                        << describe(want);
    }
    SDL_DestroySurface(drawn);
}

// While the frames are drawn straight from their planes, later frames are
// uploaded without a conversion and drawn as they are; whatever reads the
// picture (the depth refinement, the blur refresh, an export) gets the
// newest frame converted.
TEST(VideoUpload, FlatFramesAreDrawnFromTheirPlanesAndConvertedForReaders)
{
    startFlatVideo();
    const std::array<Yuv, 4> first = {Yuv{81, 90, 240}, Yuv{145, 54, 34}, Yuv{41, 240, 110}, Yuv{210, 16, 146}};
    const std::array<Yuv, 4> second = {Yuv{170, 166, 16}, Yuv{106, 202, 222}, Yuv{190, 140, 200}, Yuv{60, 110, 60}};
    const VideoFrame a = quadrantsNv12(4 * W, 4 * H, first);
    const VideoFrame b = quadrantsNv12(4 * W, 4 * H, second);

    ASSERT_EQ(uploadVideoFrame(&renderer, a, true, 0, 0, true), 0);
    expectShows(drawPlain(), first, 0, 0, W, H, "first frame");
    EXPECT_TRUE(videoUploadState.drewFromPlanes);
    SDL_GPUTexture* converted = imageTexture;

    // The next frame only uploads its planes, and the draw shows it.
    ASSERT_EQ(uploadVideoFrame(&renderer, b, false, 0, 0, false), 0);
    EXPECT_TRUE(videoUploadState.conversionStale);
    EXPECT_EQ(imageTexture, converted);
    expectShows(drawPlain(), second, 0, 0, W, H, "second frame from its planes");
    // Half opaque, the planes' draw blends halfway to what lies under it.
    {
        const auto drawAt = [&](float opacity) {
            renderer.contentOpacity = opacity;
            SDL_Surface* drawn = drawFrameToSurface(renderer, W, H);
            renderer.contentOpacity = 1.0f;
            Rgb at{-1, -1, -1};
            if (drawn) at = pixelAt(drawn, W / 4, H / 4);
            SDL_DestroySurface(drawn);
            return at;
        };
        const Rgb under = drawAt(0.0f);
        const Rgb full = expectedRgb(second[0][0], second[0][1], second[0][2], Bt709, true);
        const Rgb half{(under[0] + full[0]) / 2, (under[1] + full[1]) / 2, (under[2] + full[2]) / 2};
        const Rgb got = drawAt(0.5f);
        EXPECT_TRUE(near(got, half, 8)) << describe(got) << " want " << describe(half);
    }

    // A depth map is refined guided by the frame on screen: converted first
    // (in a mode whose depth half reads it).
    renderer.outputMode = OutputColorDepth;
    renderer.stereoEnabled = renderer.fullscreen = true;
    ASSERT_EQ(uploadVideoDepth(&renderer, std::vector<uint16_t>(64 * 36, 40000), 64, 36), 0);
    EXPECT_FALSE(videoUploadState.conversionStale);
    // Color + Depth shows the colour in the left half (letterboxed 16:9).
    expectShows(drawPlain(OutputColorDepth, true, true), second, 0, (H - W / 2 * 9.0f / 16) / 2, W / 2.0f,
                W / 2 * 9.0f / 16, "colour half after the depth map");
    EXPECT_FALSE(videoUploadState.drewFromPlanes);
    releaseVideoDepthTexture(renderer);

    // Back to flat: drawn from the planes again; a blur refresh is made from
    // the frame on the CPU and converts nothing.
    ASSERT_EQ(uploadVideoFrame(&renderer, a, false, 0, 0, false), 0);
    expectShows(drawPlain(), first, 0, 0, W, H, "flat again");
    ASSERT_EQ(uploadVideoFrame(&renderer, b, false, 0, 0, false), 0);
    EXPECT_TRUE(videoUploadState.conversionStale);
    const int64_t lastRefresh = static_cast<int64_t>(steadyNowNs()) - 1000000000;  // a second ago
    blurFadeStart = lastRefresh;
    ASSERT_EQ(uploadVideoFrame(&renderer, b, false, 0, 0, true), 0);
    EXPECT_GT(blurFadeStart, lastRefresh) << "the background was not refreshed";
    EXPECT_TRUE(videoUploadState.conversionStale);
    EXPECT_EQ(imageTexture, videoUploadState.convertedTexture);
    expectShows(drawPlain(), second, 0, 0, W, H, "after the refresh, from the planes");
    EXPECT_TRUE(videoUploadState.drewFromPlanes);

    // An export converts the frame whole.
    ASSERT_EQ(uploadVideoFrame(&renderer, a, false, 0, 0, false), 0);
    EXPECT_TRUE(videoUploadState.conversionStale);
    ASSERT_EQ(uploadVideoFrameWhole(&renderer, a, false, 0, 0, false), 0);
    EXPECT_FALSE(videoUploadState.conversionStale);
    EXPECT_EQ(videoUploadState.convertedWidth, 4 * W);
}

// A flat video given its depth by the video depth path is shown in the
// colour-plus-depth format, but its frames hold colour alone: they are
// converted at the size drawn (at least the refined map's), not whole, and
// Color + Depth shows the new frame beside the map.
TEST(VideoUpload, FramesWithVideoDepthAreConvertedAtTheSizeTheyAreDrawn)
{
    startFlatVideo();
    const std::array<Yuv, 4> first = {Yuv{81, 90, 240}, Yuv{145, 54, 34}, Yuv{41, 240, 110}, Yuv{210, 16, 146}};
    const std::array<Yuv, 4> second = {Yuv{170, 166, 16}, Yuv{106, 202, 222}, Yuv{190, 140, 200}, Yuv{60, 110, 60}};
    ASSERT_EQ(uploadVideoFrame(&renderer, quadrantsNv12(4 * W, 4 * H, first), true, 0, 0, true), 0);
    renderer.outputMode = OutputColorDepth;  // the depth half reads the map
    renderer.stereoEnabled = renderer.fullscreen = true;
    ASSERT_EQ(uploadVideoDepth(&renderer, std::vector<uint16_t>(32 * 18, 40000), 32, 18), 0);
    ASSERT_EQ(videoUploadState.depthWidth, 64);
    renderer.stereoFormat = 2;  // as the video depth path sets it once a map is shown

    ASSERT_EQ(uploadVideoFrame(&renderer, quadrantsNv12(4 * W, 4 * H, second), false, 0, 0, false), 0);
    EXPECT_EQ(videoUploadState.convertedWidth, W);
    EXPECT_EQ(videoUploadState.convertedHeight, H);
    expectShows(drawPlain(OutputColorDepth, true, true), second, 0, (H - W / 2 * 9.0f / 16) / 2, W / 2.0f,
                W / 2 * 9.0f / 16, "colour half");
    EXPECT_EQ(videoUploadState.convertedWidth, W);
    expectDepthHalfShows(40000 / 65535.0);

    // A map larger than the window, refined at its own size, keeps the guide at that size.
    ASSERT_EQ(uploadVideoDepth(&renderer, std::vector<uint16_t>(400 * 224, 40000), 400, 224), 0);
    SDL_DestroySurface(drawPlain(OutputColorDepth, true, true));
    EXPECT_EQ(videoUploadState.convertedWidth, 400);
    EXPECT_EQ(videoUploadState.convertedHeight, 224);
    releaseVideoDepthTexture(renderer);
    renderer.stereoFormat = 0;
}

// A frame of `across` x `down` views, each in four quadrants of its own
// colours (view by view, quadrants top left, top right, bottom left, bottom
// right), full range BT.709 NV12; viewWidth and viewHeight even.
VideoFrame stereoQuadrantsNv12(int viewWidth, int viewHeight, int across, int down, const std::vector<Yuv>& colours)
{
    const int w = viewWidth * across, h = viewHeight * down;
    VideoFrame f = solidYuv(Nv12, w, h, 0, 0, 0, Bt709, true);
    const auto colourAt = [&](int x, int y) -> const Yuv& {
        const int view = (y / viewHeight) * across + x / viewWidth;
        const int vx = x % viewWidth, vy = y % viewHeight;
        return colours[static_cast<size_t>(view) * 4 + (vy < viewHeight / 2 ? 0 : 2) + (vx < viewWidth / 2 ? 0 : 1)];
    };
    paintNv12(f, colourAt);
    return f;
}

// Side-by-side and top-and-bottom frames larger than the window are
// converted at the size their two views are drawn at; each view still shows
// its own picture, flat (the first view) and in a vivid anaglyph (red from the
// first view, green and blue from the second).
TEST(VideoUpload, StereoFramesAreConvertedAtTheSizeTheirViewsAreDrawn)
{
    struct Case {
        const char* name;
        int format;
        int viewWidth, viewHeight;  // in the frame
        int across, down;
        int convertedWidth, convertedHeight;
    };
    const Case cases[] = {
        {"side by side", 3, 4 * W, 4 * H, 2, 1, 2 * W, H},
        {"side by side, half width per eye", 5, 2 * W, 4 * H, 2, 1, 2 * W, H},
        {"top and bottom", 9, 4 * W, 4 * H, 1, 2, W, 2 * H},
    };
    const std::vector<Yuv> colours = {Yuv{81, 90, 240},  Yuv{145, 54, 34},  Yuv{41, 240, 110}, Yuv{210, 16, 146},
                                      Yuv{170, 166, 16}, Yuv{106, 202, 222}, Yuv{60, 110, 60},  Yuv{190, 140, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startFlatVideo();
        renderer.stereoFormat = c.format;
        const VideoFrame f = stereoQuadrantsNv12(c.viewWidth, c.viewHeight, c.across, c.down, colours);
        ASSERT_EQ(uploadVideoFrame(&renderer, f, true, 0, 0, true), 0);
        EXPECT_EQ(videoUploadState.convertedWidth, c.convertedWidth);
        EXPECT_EQ(videoUploadState.convertedHeight, c.convertedHeight);
        const int xs[4] = {W / 4, 3 * W / 4, W / 4, 3 * W / 4}, ys[4] = {H / 4, H / 4, 3 * H / 4, 3 * H / 4};
        const auto rgbOf = [&](int view, int quadrant) {
            const Yuv& q = colours[static_cast<size_t>(view) * 4 + quadrant];
            return expectedRgb(q[0], q[1], q[2], Bt709, true);
        };
        for (bool anaglyph : {false, true}) {
            SDL_Surface* drawn = anaglyph ? drawPlain(OutputVividColor, true, false) : drawPlain();
            ASSERT_NE(drawn, nullptr);
            for (int i = 0; i < 4; ++i) {
                Rgb want = rgbOf(0, i);
                if (anaglyph) want = {want[0], rgbOf(1, i)[1], rgbOf(1, i)[2]};
                const Rgb got = pixelAt(drawn, xs[i], ys[i]);
                EXPECT_TRUE(near(got, want, 8)) << (anaglyph ? "anaglyph" : "flat") << " quadrant " << i << " got "
                                                << describe(got) << " want " << describe(want);
            }
            SDL_DestroySurface(drawn);
        }
        // Still the views' size after the draws.
        EXPECT_EQ(videoUploadState.convertedWidth, c.convertedWidth);
    }
    renderer.stereoFormat = 0;
}

// Drawn from its planes, a frame magnified ten times shows each plane
// filtered bilinearly between its own samples (the chroma planes at half
// the luma's resolution, edges repeated), in both plane layouts: compared
// pixel by pixel with the filtering done here.
TEST(VideoUpload, FramesFromTheirPlanesAreFilteredBilinearlyBetweenTheirSamples)
{
    startFlatVideo();
    constexpr int fw = 32, fh = 18, cw = fw / 2, ch = fh / 2;
    // Values that keep every colour inside 0..255, where the conversion is affine.
    const auto value = [](int i, int j, int seed) { return 96 + (i * 37 + j * 61 + seed * 17 + i * j * 7) % 64; };
    const auto chromaValue = [](int i, int j, int seed) { return 112 + (i * 23 + j * 41 + seed * 29) % 32; };
    std::vector<uint8_t> luma(fw * fh), u(cw * ch), v(cw * ch);
    for (int j = 0; j < fh; ++j)
        for (int i = 0; i < fw; ++i) luma[j * fw + i] = static_cast<uint8_t>(value(i, j, 1));
    for (int j = 0; j < ch; ++j) {
        for (int i = 0; i < cw; ++i) {
            u[j * cw + i] = static_cast<uint8_t>(chromaValue(i, j, 2));
            v[j * cw + i] = static_cast<uint8_t>(chromaValue(j, i, 3));
        }
    }
    const auto bilinear = [](const std::vector<uint8_t>& plane, int w, int h, double s, double t) {
        const double px = s * w - 0.5, py = t * h - 0.5;
        const int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
        const double fx = px - x0, fy = py - y0;
        const auto at = [&](int x, int y) {
            return static_cast<double>(plane[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)]);
        };
        return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
               (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
    };
    // The conversion as an affine map around mid grey.
    const auto mid = yuvToRgb(128, 128, 128, Bt709, true);
    const auto dy = yuvToRgb(158, 128, 128, Bt709, true), du = yuvToRgb(128, 158, 128, Bt709, true),
               dv = yuvToRgb(128, 128, 158, Bt709, true);
    const auto expected = [&](double y, double cu, double cv) {
        Rgb rgb{};
        for (int c = 0; c < 3; ++c) {
            const double x = mid[c] + (y - 128) / 30 * (dy[c] - mid[c]) + (cu - 128) / 30 * (du[c] - mid[c]) +
                             (cv - 128) / 30 * (dv[c] - mid[c]);
            rgb[c] = static_cast<int>(std::lround(x * 255));
        }
        return rgb;
    };
    for (const int layout : {Nv12, I420}) {
        VideoFrame f = solidYuv(layout, fw, fh, 0, 0, 0, Bt709, true);
        f.planes[0] = luma;
        if (layout == Nv12) {
            for (int k = 0; k < cw * ch; ++k) {
                f.planes[1][2 * k] = u[k];
                f.planes[1][2 * k + 1] = v[k];
            }
        } else {
            f.planes[1] = u;
            f.planes[2] = v;
        }
        ASSERT_EQ(uploadVideoFrame(&renderer, f, true, 0, 0, true), 0);
        SDL_Surface* drawn = drawPlain();
        ASSERT_NE(drawn, nullptr);
        EXPECT_TRUE(videoUploadState.drewFromPlanes) << layout;
        int differing = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const double s = (x + 0.5) / W, t = (y + 0.5) / H;
                const Rgb want = expected(bilinear(luma, fw, fh, s, t), bilinear(u, cw, ch, s, t),
                                          bilinear(v, cw, ch, s, t));
                const Rgb got = pixelAt(drawn, x, y);
                if (!near(got, want, 3) && differing++ == 0) {
                    ADD_FAILURE() << "layout " << layout << ": first difference at " << x << "," << y << ": "
                                  << describe(got) << " against " << describe(want);
                }
            }
        }
        EXPECT_EQ(differing, 0) << "layout " << layout;
        SDL_DestroySurface(drawn);
    }
}

// How many pixels of two frames of the same size are further apart than
// `tolerance`; the first of them is reported as a failure. -1 when a frame is missing.
int differingPixels(SDL_Surface* a, SDL_Surface* b, int tolerance, const std::string& name)
{
    if (!a || !b || a->w != b->w || a->h != b->h) {
        ADD_FAILURE() << name << ": a frame is missing or the sizes differ";
        return -1;
    }
    int differing = 0;
    for (int y = 0; y < a->h; ++y) {
        for (int x = 0; x < a->w; ++x) {
            if (!near(pixelAt(a, x, y), pixelAt(b, x, y), tolerance) && differing++ == 0) {
                ADD_FAILURE() << name << ": first difference at " << x << "," << y << ": " << describe(pixelAt(a, x, y))
                              << " against " << describe(pixelAt(b, x, y));
            }
        }
    }
    return differing;
}

// Around an opaque video frame the blurred background is drawn only where
// the frame leaves the window uncovered: the window shows what the whole fill
// under the frame gives (drawn when the frame is not quite opaque), wherever
// zoom and pan put the frame.
TEST(VideoUpload, TheBackgroundAroundAnOpaqueFrameMatchesTheWholeFill)
{
    startFlatVideo();
    // A 4:3 frame, pillarboxed in the 16:9 window.
    const std::array<Yuv, 4> quadrants = {Yuv{200, 90, 240}, Yuv{145, 54, 34}, Yuv{90, 240, 110}, Yuv{210, 16, 146}};
    ASSERT_EQ(uploadVideoFrame(&renderer, quadrantsNv12(240, 180, quadrants), true, 0, 0, true), 0);
    struct Case {
        const char* name;
        double zoom;
        Vec2f pan;
    };
    const Case cases[] = {
        {"fitted", 1.0, {0, 0}},
        {"zoomed out, panned right and down", 0.5, {30, 20}},
        {"zoomed out, panned left and up", 0.6, {-50, -35}},
        {"zoomed in, panned", 1.5, {-40, 25}},
    };
    const auto draw = [&](const Case& c, float opacity) {
        SDL_Surface* drawn = drawPlain(OutputDisabled, false, false, c.zoom);
        SDL_DestroySurface(drawn);
        renderer.backgroundMode = 0;
        renderer.pan = c.pan;
        renderer.contentOpacity = opacity;
        return drawFrameToSurface(renderer, W, H);
    };
    for (const Case& c : cases) {
        SDL_Surface* banded = draw(c, 1.0f);
        SDL_Surface* filled = draw(c, 0.999f);
        EXPECT_EQ(differingPixels(banded, filled, 2, c.name), 0) << c.name;
        SDL_DestroySurface(banded);
        SDL_DestroySurface(filled);
    }
    renderer.pan = {0, 0};
    renderer.contentOpacity = 1.0f;
}

// Back to a flat frame in the test window, the background's grid and fade
// as the other tests expect them.
void endBackgroundTest()
{
    backgroundGridEnabled = true;
    imageFragmentUniforms.blurFade = 0;
    renderer.stereoFormat = 0;
    renderer.outputMode = OutputDisabled;
    renderer.stereoEnabled = false;
    renderer.fullscreen = false;
    renderer.pan = {0, 0};
    renderer.contentOpacity = 1.0f;
    renderer.windowPixelSize = {W, H};
    renderer.viewSize = computeViewAspect(renderer, W, H);
}

// The blurred background drawn as a grid, or from its kept fills, shows what
// the fill drawn straight from the blur textures shows, in every layout of
// the content grid: in the bands around an opaque frame and under a
// translucent one, during a cross-fade, after a blur refresh rewrote one blur
// texture, and in windows of other sizes (an odd width makes two
// side-by-side cells share a column). Cells on whole pixels are drawn as a
// grid and keep no fill; the rest (Free View's cells in an odd-sized window,
// Color + Depth's depth cell), and every layout with the grid switched
// off (until its pipeline is made), keep fills: one is drawn again only for
// a blur texture that changed, or a new window size, and a fill made for the
// bands of a view alone in the window holds only them, and is drawn again
// whole for the translucent frame. A kept frame is compared once the fill a
// new layout puts off is made (the frames of the test that follows).
TEST(VideoUpload, TheBackgroundFromItsKeptFillsMatchesTheFillDrawnDirectly)
{
    startFlatVideo();
    const std::array<Yuv, 4> first = {Yuv{200, 90, 240}, Yuv{145, 54, 34}, Yuv{90, 240, 110}, Yuv{210, 16, 146}};
    const std::array<Yuv, 4> second = {Yuv{40, 200, 60}, Yuv{230, 128, 200}, Yuv{120, 30, 90}, Yuv{70, 160, 20}};
    struct Layout {
        const char* name;
        int outputMode;
        int stereoFormat;
        bool stereo;
        int columns, rows;
        bool grid;  // drawn as a grid where its cells lie on whole pixels: no fills kept
    };
    const Layout layouts[] = {
        {"a single view", OutputDisabled, 0, false, 1, 1, true},
        {"one view of a side-by-side source", OutputDisabled, 3, false, 1, 1, true},
        {"Color + Depth", OutputColorDepth, 0, true, 2, 1, false},
        {"side by side, full", OutputSbsFull, 1, true, 2, 1, true},
        {"side by side, half", OutputSbsHalf, 1, true, 2, 1, true},
        {"a side-by-side source in SBS Full", OutputSbsFull, 5, true, 2, 1, true},
        {"a top-and-bottom source side by side", OutputSbsHalf, 9, true, 2, 1, true},
        {"free view", OutputFreeView, 1, true, 2, 2, true},
    };
    struct Step {
        const char* name;
        bool refreshBlur;
        int width, height;
        float fade;
        uint64_t fillsDrawn;
    };
    const Step steps[] = {
        {"the first frame", false, W, H, 0.4f, 2},
        {"the same frame again", false, W, H, 0.7f, 0},
        {"after a blur refresh", true, W, H, 0.5f, 1},
        {"in a square window", false, 200, 200, 0.5f, 2},
        {"in an odd-sized window", false, 201, 151, 0.3f, 2},
    };
    for (const bool gridAllowed : {true, false})
    for (const Layout& layout : layouts) {
        renderer.stereoFormat = layout.stereoFormat;
        ASSERT_EQ(uploadVideoFrame(&renderer, quadrantsNv12(240, 180, first), true, 0, 0, true), 0) << layout.name;
        SDL_Surface* prepared = drawPlain(layout.outputMode, layout.stereo, true, 0.6);
        SDL_DestroySurface(prepared);
        renderer.backgroundMode = 0;
        renderer.pan = {20, -10};
        const auto draw = [&](bool kept, int w, int h, float opacity) {
            backgroundCacheEnabled = kept;
            backgroundGridEnabled = kept && gridAllowed;
            renderer.windowPixelSize = {static_cast<float>(w), static_cast<float>(h)};
            renderer.viewSize = computeViewAspect(renderer, static_cast<float>(w), static_cast<float>(h));
            renderer.contentOpacity = opacity;
            SDL_Surface* frame = nullptr;
            for (int i = 0; i < (kept ? nextFillDelayFrames + 1 : 1); ++i) {
                SDL_DestroySurface(frame);
                frame = drawFrameToSurface(renderer, w, h);
            }
            backgroundCacheEnabled = true;
            backgroundGridEnabled = true;
            return frame;
        };
        for (const Step& step : steps) {
            const std::string stepName =
                std::string(layout.name) + ", " + step.name + (gridAllowed ? "" : ", the grid switched off");
            if (step.refreshBlur) {
                blurFadeStart = steadyNowNs() - 1000000000;
                ASSERT_EQ(uploadVideoFrame(&renderer, quadrantsNv12(240, 180, second), false, 0, 0, true), 0)
                    << stepName;
            }
            imageFragmentUniforms.blurFade = step.fade;
            const uint64_t fillsBefore = backgroundFillsDrawn();
            for (const float opacity : {1.0f, 0.999f}) {
                const std::string name = stepName + (opacity < 1 ? ", under a translucent frame" : ", in the bands");
                SDL_Surface* kept = draw(true, step.width, step.height, opacity);
                SDL_Surface* direct = draw(false, step.width, step.height, opacity);
                EXPECT_EQ(differingPixels(kept, direct, 1, name), 0) << name;
                SDL_DestroySurface(kept);
                SDL_DestroySurface(direct);
            }
            // A row of cells is split on whole pixels; Free View's 2 x 2 only in an even-sized window.
            const bool wholePixels = layout.rows == 1 || (step.width % 2 == 0 && step.height % 2 == 0);
            const bool asGrid = gridAllowed && layout.grid && wholePixels;
            // A view alone in the window: the opaque frame's fills hold only its bands.
            const bool keptBands = layout.columns * layout.rows == 1;
            const uint64_t fills = asGrid ? 0 : step.fillsDrawn * (keptBands ? 2 : 1);
            EXPECT_EQ(backgroundFillsDrawn() - fillsBefore, fills) << stepName;
        }
    }
    // Frames drawn in two layouts by turns keep the fills of both: once
    // the two of each are made (the next ones a few frames in), no more.
    backgroundGridEnabled = false;
    renderer.stereoFormat = 0;
    ASSERT_EQ(uploadVideoFrame(&renderer, quadrantsNv12(240, 180, first), true, 0, 0, true), 0);
    const int settled = nextFillDelayFrames + 1;
    uint64_t fillsWhileSettling = 0;
    for (int round = 0; round < settled + 2; ++round) {
        const uint64_t fillsBefore = backgroundFillsDrawn();
        for (const Layout& layout : {layouts[0], layouts[2]}) {
            SDL_Surface* drawn = drawPlain(layout.outputMode, layout.stereo, true);
            SDL_DestroySurface(drawn);
            renderer.backgroundMode = 0;
            renderer.contentOpacity = 0.999f;  // the whole fill, not the bands' grid
            drawn = drawFrameToSurface(renderer, W, H);
            SDL_DestroySurface(drawn);
        }
        if (round < settled) {
            fillsWhileSettling += backgroundFillsDrawn() - fillsBefore;
        } else {
            EXPECT_EQ(backgroundFillsDrawn() - fillsBefore, 0u) << "round " << round;
        }
    }
    EXPECT_EQ(fillsWhileSettling, 4u);
    endBackgroundTest();
}

// A frame in a new layout (here a new window size) draws one whole fill,
// the current blur texture's; the next texture's follows a few frames later.
// Until then the background shows the current blur alone, as at the start
// of the cross-fade; from then on it shows the cross-fade as the fill drawn
// directly does.
TEST(VideoUpload, ANewLayoutDrawsItsBackgroundFillsOneAFrame)
{
    startFlatVideo();
    const std::array<Yuv, 4> first = {Yuv{200, 90, 240}, Yuv{145, 54, 34}, Yuv{90, 240, 110}, Yuv{210, 16, 146}};
    const std::array<Yuv, 4> second = {Yuv{40, 200, 60}, Yuv{230, 128, 200}, Yuv{120, 30, 90}, Yuv{70, 160, 20}};
    renderer.stereoFormat = SideBySide;
    ASSERT_EQ(uploadVideoFrame(&renderer, quadrantsNv12(240, 180, first), true, 0, 0, true), 0);
    SDL_DestroySurface(drawPlain(OutputSbsFull, true, true));
    // A blur refresh: the two blur textures now differ.
    blurFadeStart = steadyNowNs() - 1000000000;
    ASSERT_EQ(uploadVideoFrame(&renderer, quadrantsNv12(240, 180, second), false, 0, 0, true), 0);
    renderer.backgroundMode = 0;
    renderer.contentOpacity = 0.999f;
    // Where the grid cannot draw the background (cells off whole pixels, a
    // depth map's cell, a quilt), it is kept in fills.
    backgroundGridEnabled = false;
    const auto draw = [&](bool kept, int w, int h, float fade) {
        backgroundCacheEnabled = kept;
        imageFragmentUniforms.blurFade = fade;
        renderer.windowPixelSize = {static_cast<float>(w), static_cast<float>(h)};
        renderer.viewSize = computeViewAspect(renderer, static_cast<float>(w), static_cast<float>(h));
        SDL_Surface* frame = drawFrameToSurface(renderer, w, h);
        backgroundCacheEnabled = true;
        return frame;
    };
    constexpr float fade = 0.5f;
    for (int i = 0; i <= nextFillDelayFrames; ++i) SDL_DestroySurface(draw(true, W, H, fade));

    SDL_Surface* currentAlone = draw(false, 200, 200, 0.0f);
    SDL_Surface* crossFade = draw(false, 200, 200, fade);
    int apart = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) apart += near(pixelAt(currentAlone, x, y), pixelAt(crossFade, x, y), 1) ? 0 : 1;
    }
    ASSERT_GT(apart, 1000) << "the cross-fade must show in the frame";
    for (int frame = 0; frame <= nextFillDelayFrames; ++frame) {
        const std::string name = "frame " + std::to_string(frame) + " in the new layout";
        const uint64_t fillsBefore = backgroundFillsDrawn();
        SDL_Surface* kept = draw(true, 200, 200, fade);
        const bool both = frame == nextFillDelayFrames;
        EXPECT_EQ(backgroundFillsDrawn() - fillsBefore, frame == 0 || both ? 1u : 0u) << name;
        EXPECT_EQ(differingPixels(kept, both ? crossFade : currentAlone, 1, name), 0) << name;
        SDL_DestroySurface(kept);
    }
    SDL_DestroySurface(currentAlone);
    SDL_DestroySurface(crossFade);
    endBackgroundTest();
}

TEST(VideoUpload, PlanesFollowTheStreamLayout)
{
    ASSERT_EQ(uploadVideoFrame(&renderer, solidYuv(I420, 64, 36, 100, 128, 128, Bt709, false), true, 0, 0, true), 0);
    EXPECT_NE(videoVTexture, nullptr);
    ASSERT_EQ(uploadVideoFrame(&renderer, solidYuv(Nv12, 64, 36, 100, 128, 128, Bt709, false), false, 0, 0, true), 0);
    EXPECT_EQ(videoVTexture, nullptr) << "an NV12 stream keeps no V plane";
    ASSERT_EQ(uploadVideoFrame(&renderer, solidYuv(Nv12, 63, 31, 100, 128, 128, Bt709, false), false, 0, 0, true), 0);
    EXPECT_EQ(videoUploadState.chromaWidth, 32);
    EXPECT_EQ(videoUploadState.chromaHeight, 16);
}

TEST(VideoUpload, RefusesFramesWhosePlanesAreTooSmall)
{
    VideoFrame shortChroma = solidYuv(Nv12, 64, 36, 100, 128, 128, Bt709, false);
    shortChroma.planes[1].resize(32 * 18);  // the chroma area, not twice it
    EXPECT_EQ(uploadVideoFrame(&renderer, shortChroma, true, 0, 0, true), -1);
    VideoFrame shortRgba = solidRgba(64, 36, {1, 2, 3});
    shortRgba.planes[0].resize(64 * 36 * 4 - 1);
    EXPECT_EQ(uploadVideoFrame(&renderer, shortRgba, true, 0, 0, true), -1);
    VideoFrame empty;
    EXPECT_EQ(uploadVideoFrame(&renderer, empty, true, 0, 0, true), -1);
}

// A map is refined at twice its size, but no larger than its views are
// drawn in the window (never smaller than the map): in Color + Depth in the
// 320 x 180 test window the depth half shows the picture at 160 x 90. A
// draw that shows it at another size refines the kept map again; an export
// gets it at twice its size.
TEST(VideoUpload, DepthMapsAreRefinedAtTheSizeDrawnAndShownInColourPlusDepth)
{
    renderer.stereoFormat = 0;
    releaseVideoDepthTexture(renderer);
    ASSERT_EQ(uploadVideoFrame(&renderer, solidRgba(64, 36, {90, 90, 200}), true, 0, 0, true), 0);
    SDL_DestroySurface(drawPlain(OutputColorDepth, true, true));
    struct Case {
        const char* name;
        int width, height;   // the map
        int refinedWidth, refinedHeight;
    };
    const Case cases[] = {
        {"a small map at twice its size", 64, 36, 128, 72},
        {"twice would be larger than drawn: the drawn size", 100, 56, 160, 90},
        {"a map larger than drawn stays at its own size", 280, 158, 280, 158},
    };
    double level = 0.2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        level += 0.2;
        const std::vector<uint16_t> depth(static_cast<size_t>(c.width) * c.height, static_cast<uint16_t>(level * 65535));
        ASSERT_EQ(uploadVideoDepth(&renderer, depth, c.width, c.height), 0);
        EXPECT_EQ(videoUploadState.depthWidth, c.refinedWidth);
        EXPECT_EQ(videoUploadState.depthHeight, c.refinedHeight);
        EXPECT_NE(videoDepthTexture, videoUploadState.depthSource);
        expectDepthHalfShows(level);
    }

    // The next map of the same size is refined again into the same textures:
    // no texture is made per map (the depth texture and the map texture the
    // refinement reads keep their handles) and the new depth is shown.
    SDL_GPUTexture* refinedBefore = videoDepthTexture;
    SDL_GPUTexture* mapBefore = videoUploadState.depthSource;
    ASSERT_NE(mapBefore, nullptr);
    const std::vector<uint16_t> farther(280 * 158, static_cast<uint16_t>(0.3 * 65535));
    ASSERT_EQ(uploadVideoDepth(&renderer, farther, 280, 158), 0);
    EXPECT_EQ(videoDepthTexture, refinedBefore);
    EXPECT_EQ(videoUploadState.depthSource, mapBefore);
    expectDepthHalfShows(0.3);

    // A map whose length does not match its size is refused and changes nothing.
    EXPECT_EQ(uploadVideoDepth(&renderer, std::vector<uint16_t>(10), 280, 158), -1);
    EXPECT_EQ(videoDepthTexture, refinedBefore);
    EXPECT_EQ(videoUploadState.depthWidth, 280);

    // Drawn flat, nothing reads the map: it stays as refined for Color + Depth.
    const std::vector<uint16_t> nearer(100 * 56, static_cast<uint16_t>(0.9 * 65535));
    ASSERT_EQ(uploadVideoDepth(&renderer, nearer, 100, 56), 0);
    EXPECT_EQ(videoUploadState.depthWidth, 160);
    SDL_DestroySurface(drawPlain(OutputDisabled, true, false));
    EXPECT_EQ(videoUploadState.depthWidth, 160);
    // The views of an anaglyph in the whole window read it at 320 x 180: the
    // draw refines the kept map for them.
    renderer.stereoFormat = 2;  // as the video depth path sets it once a map is shown
    SDL_DestroySurface(drawPlain(OutputNaturalColor, true, false));
    renderer.stereoFormat = 0;
    EXPECT_EQ(videoUploadState.depthWidth, 200);
    EXPECT_EQ(videoUploadState.depthHeight, 112);
    EXPECT_EQ(videoUploadState.depthSourceWidth, 100);
    // Back in Color + Depth it is refined at the half's size again, still nearer.
    expectDepthHalfShows(0.9);
    EXPECT_EQ(videoUploadState.depthWidth, 160);
    EXPECT_EQ(videoUploadState.depthHeight, 90);

    // An export reads it at twice its size.
    ASSERT_EQ(uploadVideoFrameWhole(&renderer, solidRgba(64, 36, {90, 90, 200}), false, 0, 0, false), 0);
    EXPECT_EQ(videoUploadState.depthWidth, 200);
    EXPECT_EQ(videoUploadState.depthHeight, 112);
    expectDepthHalfShows(0.9);
    EXPECT_EQ(videoUploadState.depthWidth, 160);

    releaseVideoDepthTexture(renderer);
    EXPECT_EQ(videoDepthTexture, nullptr);
    EXPECT_EQ(videoUploadState.depthSource, nullptr);
}

// A map that nothing drawn reads (the colour view of Color + Depth in a
// window, a flat view) is not refined when it comes: the map itself is kept,
// and the first frame that reads it (the depth half of Color + Depth, the
// views of an anaglyph) refines it for the size it is drawn at. An export
// refines it as well.
TEST(VideoUpload, AMapThatNothingDrawnReadsIsRefinedOnceAFrameReadsIt)
{
    startFlatVideo();
    ASSERT_EQ(uploadVideoFrame(&renderer, solidRgba(64, 36, {90, 90, 200}), true, 0, 0, true), 0);
    renderer.stereoFormat = 2;  // as the video depth path sets it once a map is shown
    struct Case {
        const char* name;
        int mode;
        bool fullscreen;
        int refinedWidth, refinedHeight;  // of a 100 x 56 map, once read
    };
    const Case cases[] = {
        {"the depth half of Color + Depth", OutputColorDepth, true, 160, 90},
        {"the views of a natural colour anaglyph", OutputNaturalColor, false, 200, 112},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [mode, fullscreen] : {std::pair{OutputColorDepth, false}, std::pair{OutputDisabled, true}}) {
            releaseVideoDepthTexture(renderer);
            SDL_DestroySurface(drawPlain(mode, true, fullscreen));
            const std::vector<uint16_t> depth(100 * 56, static_cast<uint16_t>(0.7 * 65535));
            ASSERT_EQ(uploadVideoDepth(&renderer, depth, 100, 56), 0);
            EXPECT_EQ(videoDepthTexture, videoUploadState.depthSource) << "refined though nothing reads it";
            SDL_DestroySurface(drawPlain(mode, true, fullscreen));
            EXPECT_EQ(videoUploadState.depthWidth, 100) << "refined by a frame that does not read it";
            SDL_DestroySurface(drawPlain(c.mode, true, c.fullscreen));
            EXPECT_NE(videoDepthTexture, videoUploadState.depthSource);
            EXPECT_EQ(videoUploadState.depthWidth, c.refinedWidth);
            EXPECT_EQ(videoUploadState.depthHeight, c.refinedHeight);
        }
    }
    expectDepthHalfShows(0.7);
    // A map shown unrefined is refined for an export too.
    releaseVideoDepthTexture(renderer);
    SDL_DestroySurface(drawPlain(OutputDisabled, true, false));
    ASSERT_EQ(uploadVideoDepth(&renderer, std::vector<uint16_t>(100 * 56, 30000), 100, 56), 0);
    ASSERT_EQ(videoDepthTexture, videoUploadState.depthSource);
    ASSERT_EQ(uploadVideoFrameWhole(&renderer, solidRgba(64, 36, {90, 90, 200}), false, 0, 0, false), 0);
    EXPECT_EQ(videoUploadState.depthWidth, 200);
    EXPECT_NE(videoDepthTexture, videoUploadState.depthSource);
    releaseVideoDepthTexture(renderer);
    renderer.stereoFormat = 0;
}

// Before the first picture there is nothing to refine with: the map texture
// itself is drawn from, and the next map after a picture is refined, its
// texture no longer shared with the depth texture.
TEST(VideoUpload, AMapBeforeAnyPictureIsShownUnrefinedThenRefined)
{
    renderer.stereoFormat = 0;
    releaseVideoDepthTexture(renderer);
    releaseTexture(renderer.device, imageTexture);
    const std::vector<uint16_t> depth(96 * 54, static_cast<uint16_t>(0.6 * 65535));
    ASSERT_EQ(uploadVideoDepth(&renderer, depth, 96, 54), 0);
    EXPECT_EQ(videoDepthTexture, videoUploadState.depthSource);
    EXPECT_EQ(videoUploadState.depthWidth, 96);

    ASSERT_EQ(uploadVideoFrame(&renderer, solidRgba(64, 36, {90, 90, 200}), true, 0, 0, true), 0);
    // The picture is drawn in Color + Depth once, so the next map knows the size its half is drawn at.
    SDL_DestroySurface(drawPlain(OutputColorDepth, true, true));
    ASSERT_EQ(uploadVideoDepth(&renderer, depth, 96, 54), 0);
    EXPECT_NE(videoDepthTexture, videoUploadState.depthSource);
    // Twice would be 192 wide; the depth half of the test window is drawn 160 wide.
    EXPECT_EQ(videoUploadState.depthWidth, 160);
    expectDepthHalfShows(0.6);
    // Both textures go, each released once.
    releaseVideoDepthTexture(renderer);
    EXPECT_EQ(videoDepthTexture, nullptr);
    EXPECT_EQ(videoUploadState.depthSource, nullptr);
}

}  // namespace
