// A still converted photo in Natural or Vivid Color draws its synthesised
// views once into a texture and each frame from it. Every frame drawn that
// way must equal the frame drawn with the views synthesised in it, also
// after each change that alters the views (the 3D settings, the eyes, the
// placement, the target's size, another picture in the same texture) and
// while the content fades in.
#include "frame_compare.h"

#include "render/quad_draw.h"
#include "render/view_cache.h"

#include <algorithm>
#include <functional>

namespace {

// A frame drawn now, or nothing when the draw failed.
struct Frame {
    SDL_Surface* surface = nullptr;
    explicit Frame(SDL_Surface* s) : surface(s) {}
    ~Frame() { SDL_DestroySurface(surface); }
};

TEST(ViewCache, CachedViewsDrawWhatTheFrameWouldDrawThroughEveryChange)
{
    const Rgb warm{210, 70, 40}, cold{40, 130, 210}, nearDepth{255, 255, 255}, farDepth{0, 0, 0};
    const std::string first = writeGridPng("cache_a_rgbd.png", 1600, 450, 4, 1, {warm, cold, nearDepth, farDepth});
    const std::string second = writeGridPng("cache_b_rgbd.png", 1600, 450, 4, 1, {cold, warm, farDepth, nearDepth});
    auto show = [](const std::string& path) {
        MediaItem item = makeMediaItem(path);
        ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
        ASSERT_EQ(renderer.stereoFormat, 2);
    };
    show(first);
    // Each case changes what the one before left, so a cache kept when it
    // should have been drawn again shows the case before.
    struct Case {
        const char* name;
        std::function<void()> change;
        int width, height;
        int redraws;  // of the views: 1 when the change alters them
    };
    const Case cases[] = {
        {"nothing changed", [] {}, 640, 360, 0},
        {"the separation", [] { renderer.stereoStrength = 0.9; }, 640, 360, 1},
        {"the depth range", [] { renderer.depthRange = 0.75; }, 640, 360, 1},
        {"the parallax", [] { renderer.parallaxOffset = 0.02; }, 640, 360, 1},
        {"the eyes swapped", [] { renderer.swapEyes = 1; }, 640, 360, 1},
        // A fade and the background change the frame, not the views.
        {"fading in over the blurred background",
         [] {
             renderer.backgroundMode = 0;
             renderer.contentOpacity = 0.4f;
         },
         640, 360, 0},
        {"zoomed and panned",
         [] {
             renderer.contentOpacity = 1.0f;
             renderer.zoom = 1.7;
             renderer.pan = {-60, 25};
         },
         640, 360, 1},
        {"a taller target", [] {}, 640, 480, 1},
        {"Vivid Color", [] { renderer.outputMode = OutputVividColor; }, 640, 480, 1},
        {"another picture of the same size", [&] { show(second); }, 640, 480, 1},
    };
    SDL_DestroySurface(drawFrameInMode(OutputNaturalColor, true, false, 0, 3, 640, 360));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        renderer.windowPixelSize = {static_cast<float>(c.width), static_cast<float>(c.height)};
        updateContentLayout(renderer);
        renderer.viewSize = computeViewAspect(renderer, c.width, c.height);
        // A change of the views draws them again, once: a frame after it
        // with nothing changed draws from what is kept.
        const uint64_t before = viewCacheRefreshes();
        const Frame cached(drawFrameToSurface(renderer, c.width, c.height));
        EXPECT_EQ(viewCacheRefreshes(), before + c.redraws);
        const Frame again(drawFrameToSurface(renderer, c.width, c.height));
        EXPECT_EQ(viewCacheRefreshes(), before + c.redraws);
        // The same frame with its views drawn in it: a texture that is not
        // the still picture's draws them itself.
        forgetStillPicture();
        const Frame direct(drawFrameToSurface(renderer, c.width, c.height));
        EXPECT_EQ(viewCacheRefreshes(), before + c.redraws);
        noteStillPictureShown(imageTexture);
        ASSERT_NE(cached.surface, nullptr) << SDL_GetError();
        ASSERT_NE(again.surface, nullptr) << SDL_GetError();
        ASSERT_NE(direct.surface, nullptr) << SDL_GetError();
        // The cache is read texel for texel at the pixel centres it was drawn at.
        EXPECT_LE(largestDifference(cached.surface, direct.surface).largest, 1);
        EXPECT_LE(largestDifference(again.surface, direct.surface).largest, 1);
        // Shown again as a new picture, the same texture's views are drawn
        // again; the next case then starts from a cache that holds this one.
        SDL_DestroySurface(drawFrameToSurface(renderer, c.width, c.height));
        // The case shows something of both colours: the views are the picture's.
        const SDL_Rect whole{0, 0, c.width, c.height};
        EXPECT_GT(countPixels(cached.surface, whole, [&](const Rgb& p) { return p[2] > p[0] + 40; }), 0);
        EXPECT_GT(countPixels(cached.surface, whole, [&](const Rgb& p) { return p[0] > p[2] + 40; }), 0);
    }
}

}  // namespace
