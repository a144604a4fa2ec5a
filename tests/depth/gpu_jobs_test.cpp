// The CPU side of the main-thread GPU jobs: the hand-off between a worker and
// the main thread without a GPU device, the composition of the
// colour-plus-depth picture, and the grey depth picture at model resolution.
// The GPU passes themselves are tested in tests/gpu/gpu_upscale_test.cpp.
#include "depth/gpu_jobs.h"

#include "render/renderer.h"

#include <SDL3/SDL.h>
#define SDL_MAIN_HANDLED  // gtest provides main; only SDL_SetMainReady is wanted
#include <SDL3/SDL_main.h>
#include <gtest/gtest.h>

#include "surface_helpers.h"

#include <array>
#include <chrono>
#include <future>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A w x h ABGR8888 picture whose pixel (x, y) is f(x, y), rows padded by
// `padding` bytes that must never be copied.
template <typename F>
SDL_Surface* makePicture(int w, int h, F f, int padding = 0)
{
    const int pitch = w * 4 + padding;
    auto* pixels = static_cast<Uint8*>(SDL_malloc(static_cast<size_t>(pitch) * h));
    SDL_memset(pixels, 0xEE, static_cast<size_t>(pitch) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::array<Uint8, 4> p = f(x, y);
            SDL_memcpy(pixels + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4, p.data(), 4);
        }
    }
    SDL_Surface* s = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_ABGR8888, pixels, pitch);
    return s;
}


std::array<Uint8, 4> pixel(SDL_Surface* s, int x, int y)
{
    std::array<Uint8, 4> p{};
    SDL_memcpy(p.data(), static_cast<const Uint8*>(s->pixels) + static_cast<size_t>(y) * s->pitch + x * 4, 4);
    return p;
}

// The main thread of these tests is the one SDL counts as main.
class GpuJobHandOff : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDL_SetMainReady();
        ASSERT_EQ(renderer.device, nullptr) << "these tests run without a GPU device";
    }
};

TEST_F(GpuJobHandOff, NullInputReturnsAtOnceWithoutPosting)
{
    auto worker = std::async(std::launch::async, [] { return runOnMainThread(nullptr, 8, 8, nullptr); });
    // Nothing serves the slot here: a posted request would never finish.
    ASSERT_EQ(worker.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(worker.get(), nullptr);
}

TEST_F(GpuJobHandOff, WorkerRequestIsServedByTheMainThreadAndCarriesAFailureBack)
{
    SDL_Surface* picture = makePicture(4, 4, [](int, int) { return std::array<Uint8, 4>{1, 2, 3, 255}; });
    for (SDL_Surface* guide : {static_cast<SDL_Surface*>(nullptr), picture}) {
        auto worker = std::async(std::launch::async, [&] { return runOnMainThread(picture, 8, 8, guide); });
        // Without a device the pass fails: the worker must still wake up,
        // with null, once the main thread has served it.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (worker.wait_for(1ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
            serviceGpuJob();
        }
        ASSERT_EQ(worker.wait_for(0s), std::future_status::ready) << "the request was never served";
        EXPECT_EQ(worker.get(), nullptr);
    }
    serviceGpuJob();  // an empty slot: nothing happens
    destroyPicture(picture);
}

TEST_F(GpuJobHandOff, PassesThatCannotRunFailWithoutAPicture)
{
    SDL_Surface* colour = makePicture(4, 4, [](int, int) { return std::array<Uint8, 4>{9, 9, 9, 255}; });
    SDL_Surface* depth = makePicture(8, 8, [](int, int) { return std::array<Uint8, 4>{5, 5, 5, 255}; });
    const DepthMap map{std::vector<float>(16, 1.0f), 4, 4};
    EXPECT_EQ(makeRgbdImage(colour, depth, 8, 8), nullptr);
    EXPECT_EQ(makeDepthImage(map, colour, 8, 8), nullptr);
    SDL_Surface* same = upscaleImageOnGpu(colour);
    EXPECT_EQ(same, colour) << "a failed upscale keeps the picture";
    EXPECT_EQ(upscaleImageOnGpu(nullptr), nullptr);
    destroyPicture(colour);
    destroyPicture(depth);
}

TEST(ComposeRgbdImage, ColourRowsLeftDepthRowsRightEachHonouringItsPitch)
{
    const int w = 5, h = 3;
    SDL_Surface* colour = makePicture(
        w, h, [](int x, int y) { return std::array<Uint8, 4>{Uint8(10 + x), Uint8(20 + y), 30, 255}; }, 8);
    // The depth picture may be larger than the target: its first w x h pixels count.
    SDL_Surface* depth = makePicture(
        w + 2, h + 1, [](int x, int y) { return std::array<Uint8, 4>{Uint8(100 + x), Uint8(100 + x), Uint8(y), 255}; },
        4);
    SDL_Surface* out = composeRgbdImage(colour, depth, w, h);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->w, 2 * w);
    EXPECT_EQ(out->h, h);
    EXPECT_EQ(out->format, SDL_PIXELFORMAT_ABGR8888);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < 2 * w; ++x) {
            const auto want = x < w ? pixel(colour, x, y) : pixel(depth, x - w, y);
            EXPECT_EQ(pixel(out, x, y), want) << x << "," << y;
        }
    }
    SDL_DestroySurface(out);

    SDL_Surface* rgb = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGB24);
    EXPECT_EQ(composeRgbdImage(rgb, depth, w, h), nullptr);
    EXPECT_EQ(composeRgbdImage(colour, depth, w + 1, h), nullptr) << "colour smaller than the target";
    EXPECT_EQ(composeRgbdImage(colour, nullptr, w, h), nullptr);
    EXPECT_EQ(composeRgbdImage(colour, depth, 0, h), nullptr);
    SDL_DestroySurface(rgb);
    destroyPicture(colour);
    destroyPicture(depth);
}

TEST(ModelDepthPicture, NormalisedGreyOpaqueAndBrighterForLargerOutputs)
{
    // Columns 0..3 of model output 10, 4..7 of 30, with matching colours.
    SDL_Surface* colour = makePicture(16, 8, [](int x, int) {
        return x < 8 ? std::array<Uint8, 4>{20, 20, 20, 255} : std::array<Uint8, 4>{220, 200, 180, 255};
    });
    DepthMap map;
    map.width = 8;
    map.height = 4;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) map.values.push_back(x < 4 ? 10.0f : 30.0f);
    }
    SDL_Surface* grey = makeModelDepthPicture(map, colour);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->w, 8);
    EXPECT_EQ(grey->h, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            const Uint8 level = x < 4 ? 0 : 255;
            EXPECT_EQ(pixel(grey, x, y), (std::array<Uint8, 4>{level, level, level, 255})) << x << "," << y;
        }
    }
    SDL_DestroySurface(grey);

    const DepthMap flat{std::vector<float>(32, 4.2f), 8, 4};
    grey = makeModelDepthPicture(flat, colour);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(pixel(grey, 3, 2), (std::array<Uint8, 4>{0, 0, 0, 255})) << "a flat map is black";
    SDL_DestroySurface(grey);
    destroyPicture(colour);
}

TEST(ModelDepthPicture, RefusesUnusableInputs)
{
    SDL_Surface* colour = makePicture(4, 4, [](int, int) { return std::array<Uint8, 4>{0, 0, 0, 255}; });
    SDL_Surface* rgb = SDL_CreateSurface(4, 4, SDL_PIXELFORMAT_RGB24);
    const DepthMap good{std::vector<float>(4, 0.0f), 2, 2};
    const DepthMap cases[] = {
        {{}, 0, 0},
        {std::vector<float>(3, 0.0f), 2, 2},
        {std::vector<float>(4, 0.0f), -2, -2},
    };
    for (const DepthMap& map : cases) EXPECT_EQ(makeModelDepthPicture(map, colour), nullptr);
    EXPECT_EQ(makeModelDepthPicture(good, nullptr), nullptr);
    EXPECT_EQ(makeModelDepthPicture(good, rgb), nullptr);
    EXPECT_EQ(makeDepthImage(good, colour, 0, 4), nullptr);
    SDL_DestroySurface(rgb);
    destroyPicture(colour);
}

}  // namespace
