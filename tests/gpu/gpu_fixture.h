#pragma once
// A real window and GPU device (software Vulkan under Xvfb) for drawing tests.

#include "app/media_list.h"
#include "common/media_item.h"
#include "render/content_layout.h"
#include "render/frame_draw.h"
#include "render/renderer.h"
#include "test_temp_root.h"

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using Rgb = std::array<int, 3>;

inline std::filesystem::path gpuTestFolder()
{
    static const std::filesystem::path folder = [] {
        auto p = testTempRoot() / "gpu";
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

// Writes a PNG made of solid rectangles: `cells` columns x `rows` rows, colours row by row.
inline std::string writeGridPng(const std::string& name, int width, int height, int columns, int rows,
                                const std::vector<Rgb>& colours)
{
    SDL_Surface* s = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const Rgb& colour = colours[static_cast<size_t>(r * columns + c)];
            SDL_Rect rect{c * width / columns, r * height / rows, width / columns, height / rows};
            SDL_FillSurfaceRect(s, &rect, SDL_MapSurfaceRGBA(s, colour[0], colour[1], colour[2], 255));
        }
    }
    const std::string path = (gpuTestFolder() / name).string();
    EXPECT_TRUE(IMG_SavePNG(s, path.c_str())) << SDL_GetError();
    SDL_DestroySurface(s);
    return path;
}

inline Rgb pixelAt(SDL_Surface* s, int x, int y)
{
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
    return {r, g, b};
}

// Pixels within the rectangle (clipped to the frame) that pass the test.
inline int countPixels(SDL_Surface* frame, SDL_Rect area, const std::function<bool(const Rgb&)>& test)
{
    int count = 0;
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.h, frame->h); ++y) {
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.w, frame->w); ++x) {
            if (test(pixelAt(frame, x, y))) ++count;
        }
    }
    return count;
}

inline bool near(const Rgb& a, const Rgb& b, int tolerance = 14)
{
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    }
    return true;
}

inline std::string describe(const Rgb& c)
{
    return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
}

// Draws one frame of the shown content off screen, `width` x `height`, in
// output `mode` with the 3D parameters at their middle settings, fully faded
// in and unzoomed; null when the draw failed. Background 3 (dark) puts
// nothing blurred behind the content. A content opacity of 0 leaves the
// content out (the interface alone over the background).
inline SDL_Surface* drawFrameInMode(int mode, bool stereo, bool fullscreen, int swapEyes, int backgroundMode,
                                    int width, int height, float contentOpacity = 1.0f)
{
    renderer.outputMode = mode;
    renderer.stereoEnabled = stereo;
    renderer.fullscreen = fullscreen;
    renderer.swapEyes = swapEyes;
    renderer.backgroundMode = backgroundMode;
    renderer.contentOpacity = contentOpacity;
    renderer.transitionProgress = 1.0;
    renderer.zoom = 1.0;
    renderer.pan = {0, 0};
    renderer.stereoStrength = 0.5;
    renderer.depthRange = 0.5;
    renderer.parallaxOffset = 0.0;
    renderer.parallaxPosition = 0.5;
    renderer.windowPixelSize = {static_cast<float>(width), static_cast<float>(height)};
    helpMessageShown = false;
    updateContentLayout(renderer);
    renderer.viewSize = computeViewAspect(renderer, width, height);
    return drawFrameToSurface(renderer, width, height);
}

// One renderer for the whole test program: SDL video, a window and the GPU
// device are brought up once, as the program does at start-up, and taken down
// once, before the program ends. It is registered below, once for the whole
// program however many files include this header. The renderer's GPU objects
// are globals: a second start-up would release the first device's objects
// through the second and leave the first device alive to the end of the
// process, where its driver threads, still compiling shaders for the draws
// it was given, crash on the driver's static objects that exit destroys.
class GpuEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A second environment (one registered by a test file of its own)
        // would bring the renderer up twice; a failed assertion here would
        // only skip every test, so the program stops instead.
        if (renderer.device) {
            std::fprintf(stderr, "GpuEnvironment: the renderer is already up; register no environment of your own\n");
            std::abort();
        }
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        renderer.windowTitle = "Stelvano";
        renderer.displayScale = 1.0f;
        renderer.windowPixelSize = {640, 360};
        renderer.zoom = 1.0;
        MediaItem empty;
        ASSERT_GE(Renderer::init(renderer, empty), 0) << "renderer start-up failed";
        // The tests draw with every pipeline, not only the first frame's.
        ASSERT_EQ(Renderer::finishStartup(renderer), 0) << "the renderer's other pipelines failed";
    }
    void TearDown() override
    {
        Renderer::shutdown(renderer);
        SDL_Quit();
        std::error_code ec;
        std::filesystem::remove_all(gpuTestFolder(), ec);
    }
};
inline ::testing::Environment* const gpuEnvironment = ::testing::AddGlobalTestEnvironment(new GpuEnvironment);
