// The colour view of Color + Depth in a window, for pictures whose colour is
// the whole texture (a flat photo waiting for its depth, a converted video
// with its depth map), is drawn by the plain build of the image program: the
// frame must be the one the same picture gives in 2D, pixel for pixel. A
// colour-plus-depth picture's colour view stays its colour half.
#include "frame_compare.h"

#include "render/background.h"
#include "render/video_upload.h"

#include <cmath>
#include <vector>

namespace {

constexpr int W = 400;
constexpr int H = 240;

// Color + Depth in a window with 3D on against 2D, in both background
// modes that put something around the picture (blurred, dark).
void expectColourViewIsThe2dFrame(const std::string& what)
{
    for (int background : {0, 3}) {
        SDL_Surface* flat = drawFrameInMode(OutputDisabled, false, false, 0, background, W, H);
        SDL_Surface* colour = drawFrameInMode(OutputColorDepth, true, false, 0, background, W, H);
        ASSERT_NE(flat, nullptr);
        ASSERT_NE(colour, nullptr);
        const FrameDifference d = largestDifference(flat, colour);
        EXPECT_LE(d.largest, 2) << what << ", background " << background << ": at (" << d.x << ", " << d.y
                                << ") 2D " << describe(pixelAt(flat, d.x, d.y)) << ", Color + Depth "
                                << describe(pixelAt(colour, d.x, d.y));
        SDL_DestroySurface(flat);
        SDL_DestroySurface(colour);
    }
}

// A flat NV12 frame in four quadrants (full range BT.709), w and h even.
VideoFrame quadrantFrame(int w, int h)
{
    const uint8_t quadrants[4][3] = {{200, 90, 160}, {60, 170, 100}, {120, 40, 200}, {230, 128, 128}};
    const size_t luma = static_cast<size_t>(w) * h;
    VideoFrame f{.layout = Nv12, .colorMatrix = Bt709, .fullRange = true, .width = w, .height = h, .outputWidth = w,
                 .outputHeight = h, .depthWidth = 0, .depthHeight = 0, .timestamp = 0, .generation = 0,
                 .planes = {std::vector<uint8_t>(luma), std::vector<uint8_t>(luma / 2), {}}, .depthRgba = {},
                 .motionVectors = {}, .planeOwner = {}, .borrowedPlanes = {}, .borrowedSizes = {}};
    paintNv12(f, [&](int x, int y) { return quadrants[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)]; });
    return f;
}

TEST(FlatColourView, PhotoWaitingForItsDepthIsDrawnAsIn2D)
{
    releaseVideoDepthTexture(renderer);
    // Portrait, so that the window leaves borders of background beside it.
    MediaItem item = makeMediaItem(writeGridPng("waiting_photo.png", 180, 240, 2, 2,
                                                {{250, 200, 30}, {30, 90, 250}, {40, 220, 120}, {220, 40, 90}}));
    ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
    ASSERT_EQ(renderer.stereoFormat, 0);
    expectColourViewIsThe2dFrame("flat photo");
}

// Fullscreen, the photo still waiting for its depth shows its colour beside
// the flat mid grey of the depth it has not got, faded in alike.
TEST(FlatColourView, PhotoWaitingForItsDepthShowsFlatDepthBesideItsColour)
{
    releaseVideoDepthTexture(renderer);
    const std::vector<Rgb> quadrants = {{250, 200, 30}, {30, 90, 250}, {40, 220, 120}, {220, 40, 90}};
    MediaItem item = makeMediaItem(writeGridPng("waiting_photo_fullscreen.png", W, H, 2, 2, quadrants));
    ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
    ASSERT_EQ(renderer.stereoFormat, 0);
    for (float opacity : {1.0f, 0.5f}) {
        SDL_Surface* f = drawFrameInMode(OutputColorDepth, true, true, 0, 3, W, H, opacity);
        ASSERT_NE(f, nullptr);
        // Mid grey blended over the dark background at the content's opacity.
        const int grey = static_cast<int>(std::lround(255 * (0.5f * opacity + darkGrey[0] * (1 - opacity))));
        for (int q = 0; q < 4; ++q) {
            const int x = (q % 2) * W / 4 + W / 8, y = (q / 2) * H / 2 + H / 4;
            if (opacity == 1.0f) {
                EXPECT_TRUE(near(pixelAt(f, x, y), quadrants[q], 3)) << "colour " << q << ": " << describe(pixelAt(f, x, y));
            }
            const Rgb depth = pixelAt(f, W / 2 + x, y);
            EXPECT_TRUE(near(depth, Rgb{grey, grey, grey}, 3))
                << "depth " << q << " at opacity " << opacity << ": " << describe(depth);
        }
        SDL_DestroySurface(f);
    }
}

// Over the Blur and Solid backgrounds the depth view of a photo waiting for
// its depth is mid grey throughout, at any opacity: the background there is
// that grey already.
TEST(FlatColourView, PhotoWaitingForItsDepthLeavesTheDepthHalfMidGreyOverBlurAndSolid)
{
    releaseVideoDepthTexture(renderer);
    MediaItem item = makeMediaItem(writeGridPng("waiting_photo_grey.png", 180, 240, 2, 2,
                                                {{250, 200, 30}, {30, 90, 250}, {40, 220, 120}, {220, 40, 90}}));
    ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
    for (int background : {0, 1}) {
        for (float opacity : {1.0f, 0.4f}) {
            SDL_Surface* f = drawFrameInMode(OutputColorDepth, true, true, 0, background, W, H, opacity);
            ASSERT_NE(f, nullptr);
            const SDL_Rect depthHalf{W / 2, 0, W / 2, H};
            const int grey = countPixels(f, depthHalf, [](const Rgb& p) { return near(p, Rgb{128, 128, 128}, 1); });
            EXPECT_EQ(grey, depthHalf.w * depthHalf.h) << "background " << background << " opacity " << opacity;
            // The colour half shows the photo, not the grey.
            EXPECT_FALSE(near(pixelAt(f, W / 4, H / 2), Rgb{128, 128, 128}, 20)) << describe(pixelAt(f, W / 4, H / 2));
            SDL_DestroySurface(f);
        }
    }
}

TEST(FlatColourView, ConvertedVideoWithItsDepthIsDrawnAsIn2D)
{
    renderer.stereoFormat = 0;
    releaseVideoDepthTexture(renderer);
    // Wider than the window, so that bands of background are left above and below.
    ASSERT_EQ(uploadVideoFrame(&renderer, quadrantFrame(640, 240), true, 0, 0, true), 0);
    std::vector<uint16_t> depth(96 * 54);
    for (size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<uint16_t>((i % 96) * 680);
    ASSERT_EQ(uploadVideoDepth(&renderer, depth, 96, 54), 0);
    ASSERT_NE(videoDepthTexture, nullptr);
    expectColourViewIsThe2dFrame("converted video");
    // Once its maps come, the program shows the video as colour plus depth.
    renderer.stereoFormat = 2;
    expectColourViewIsThe2dFrame("converted video shown as colour plus depth");
    renderer.stereoFormat = 0;
    releaseVideoDepthTexture(renderer);
}

TEST(FlatColourView, ColourPlusDepthPictureShowsOnlyItsColourHalf)
{
    releaseVideoDepthTexture(renderer);
    const Rgb colour{200, 120, 40}, depth{170, 170, 170};
    MediaItem item = makeMediaItem(writeGridPng("window_rgbd.png", 2 * W, H, 2, 1, {colour, depth}));
    ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
    ASSERT_EQ(renderer.stereoFormat, 2);
    SDL_Surface* f = drawFrameInMode(OutputColorDepth, true, false, 0, 3, W, H);
    ASSERT_NE(f, nullptr);
    for (int x : {W / 8, W / 2, 7 * W / 8}) {
        EXPECT_TRUE(near(pixelAt(f, x, H / 2), colour)) << "x " << x << ": " << describe(pixelAt(f, x, H / 2));
    }
    SDL_DestroySurface(f);
}

}  // namespace
