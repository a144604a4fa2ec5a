// DepthEstimator with the real ONNX Runtime (the staged CPU build) and small
// generated models whose outputs are known functions of their input: "depth"
// is the red plane of the letterboxed input (beside a decoy "sky" output
// holding the green plane), or a half-size map of the blue plane.
#include "depth/depth_estimator.h"

#include "file_helpers.h"
#include "model_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace model_test;

namespace {

const std::string kNotLoaded = "Depth estimator is not loaded or the input image is null.";

class DepthEstimatorTest : public testing::Test {
protected:
    void SetUp() override { requireCpuRuntime(); }

    void loadOrFail(const char* name, int inputSize)
    {
        DepthEstimatorOptions options;
        options.modelPath = model(name);
        options.inputSize = inputSize;
        std::string error = "stale";
        ASSERT_TRUE(estimator.load(options, error)) << error;
        ASSERT_EQ(error, "");
    }

    DepthEstimator estimator;
};

void expectUnloaded(const DepthEstimator& estimator)
{
    EXPECT_FALSE(estimator.isLoaded());
    EXPECT_EQ(estimator.providerName(), "Unavailable");
}

TEST_F(DepthEstimatorTest, LoadFailuresLeaveNothingLoaded)
{
    const fs::path notAModel = fs::temp_directory_path() / ("stelvano-not-a-model-" + std::to_string(getpid()) + ".onnx");
    writeFile(notAModel, "this is not an ONNX model\n");
    const fs::path missing = kModels / "missing.onnx";
    struct Case {
        fs::path path;
        std::string error;  // empty: the runtime's own message
    };
    const Case cases[] = {
        {"", "Depth model was not found: "},
        {missing, "Depth model was not found: " + missing.string()},
        {kModels, "Depth model was not found: " + kModels.string()},  // a folder is no model
        {notAModel, ""},
        {model("depth_no_output"), "Depth model has no output tensors."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        loadOrFail("depth_planes", 64);  // a failed load also drops an earlier model
        DepthEstimatorOptions options;
        options.modelPath = c.path;
        std::string error;
        EXPECT_FALSE(estimator.load(options, error));
        if (c.error.empty()) {
            EXPECT_NE(error, "");
            EXPECT_EQ(error.find("Depth model was not found"), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
        expectUnloaded(estimator);
        SurfacePtr picture = solidSurface(8, 8, SDL_PIXELFORMAT_ABGR8888, {255, 0, 0});
        std::string estimateError;
        EXPECT_FALSE(estimator.estimate(picture.get(), estimateError).isUsable());
        EXPECT_EQ(estimateError, kNotLoaded);
    }
    fs::remove(notAModel);
}

TEST_F(DepthEstimatorTest, ChoosesTheOutputNamedDepthElseTheFirst)
{
    struct Case {
        const char* model;
        float expected;  // the normalised input plane the chosen output holds
    };
    // On a red picture: depth_planes lists "sky" (green) before "depth" (red);
    // depth_first_output has "a" (red) and "b" (green); depth_half_rank3 has
    // only "depth" (blue).
    const Case cases[] = {{"depth_planes", normalised(1, 0)},
                          {"depth_first_output", normalised(1, 0)},
                          {"depth_half_rank3", normalised(0, 2)}};
    SurfacePtr picture = solidSurface(16, 16, SDL_PIXELFORMAT_ABGR8888, {255, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        loadOrFail(c.model, 32);
        EXPECT_TRUE(estimator.isLoaded());
        EXPECT_EQ(estimator.providerName(), "CPU");
        std::string error;
        const DepthMap map = estimator.estimate(picture.get(), error);
        ASSERT_TRUE(map.isUsable()) << error;
        for (float v : map.values) ASSERT_NEAR(v, c.expected, 1e-4f);
    }
}

// A black picture whose top-left third (in both directions) is magenta, so
// that both the red and the blue planes show it.
SurfacePtr cornerPicture(int w, int h, SDL_PixelFormat format = SDL_PIXELFORMAT_ABGR8888)
{
    SurfacePtr picture = solidSurface(w, h, format, {0, 0, 0});
    if (picture) fillRect(picture.get(), 0, 0, w / 3, h / 3, {255, 0, 255});
    return picture;
}

float mapAt(const DepthMap& map, double fx, double fy)
{
    const int x = int(fx * map.width), y = int(fy * map.height);
    return map.values[size_t(y) * size_t(map.width) + size_t(x)];
}

TEST_F(DepthEstimatorTest, MapsCoverOnlyThePictureAndKeepItsOrientation)
{
    struct Case {
        const char* model;
        int channel;
        int w, h, side;
        int mapW, mapH;
    };
    const Case cases[] = {
        {"depth_planes", 0, 96, 48, 64, 64, 32},        // landscape: the top and bottom padding is cut off
        {"depth_planes", 0, 48, 96, 64, 32, 64},        // portrait: the side padding is cut off
        {"depth_planes", 0, 90, 90, 64, 64, 64},        // square: the whole output
        {"depth_planes", 0, 1920, 1080, 560, 560, 315}, // a photo at the small model's size
        {"depth_planes", 0, 1080, 1920, 392, 221, 392}, // a portrait frame at a video size
        {"depth_half_rank3", 2, 96, 48, 64, 32, 16},    // [1, h, w] at half size: cropped in output pixels
        {"depth_half_rank3", 2, 48, 96, 64, 16, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.w << "x" << c.h << " at " << c.side);
        loadOrFail(c.model, c.side);
        SurfacePtr picture = cornerPicture(c.w, c.h);
        std::string error;
        const DepthMap map = estimator.estimate(picture.get(), error);
        ASSERT_TRUE(map.isUsable()) << error;
        EXPECT_EQ(map.width, c.mapW);
        EXPECT_EQ(map.height, c.mapH);
        const float lit = normalised(1, c.channel), dark = normalised(0, c.channel);
        EXPECT_NEAR(mapAt(map, 1 / 6.0, 1 / 6.0), lit, 1e-4f) << "top left";
        EXPECT_NEAR(mapAt(map, 5 / 6.0, 1 / 6.0), dark, 1e-4f) << "top right";
        EXPECT_NEAR(mapAt(map, 1 / 6.0, 5 / 6.0), dark, 1e-4f) << "bottom left";
        EXPECT_NEAR(mapAt(map, 5 / 6.0, 5 / 6.0), dark, 1e-4f) << "bottom right";
        // The padding (0 in the input, between dark and lit) shows nowhere:
        // the picture's corner is in the map's corner and its dark bottom row
        // and right column are the map's edges.
        EXPECT_NEAR(map.values.front(), lit, 1e-4f);
        const size_t w = size_t(map.width), h = size_t(map.height);
        for (size_t x = 0; x < w; ++x) ASSERT_NEAR(map.values[(h - 1) * w + x], dark, 1e-4f) << "bottom row " << x;
        for (size_t y = 0; y < h; ++y) ASSERT_NEAR(map.values[y * w + w - 1], dark, 1e-4f) << "right column " << y;
    }
}

TEST_F(DepthEstimatorTest, EveryPixelFormatGivesTheSameMap)
{
    loadOrFail("depth_planes", 64);
    SurfacePtr reference = cornerPicture(60, 45);
    std::string error;
    const DepthMap expected = estimator.estimate(reference.get(), error);
    ASSERT_TRUE(expected.isUsable()) << error;
    const SDL_PixelFormat formats[] = {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_RGB24,
                                       SDL_PIXELFORMAT_BGR24, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGBA32};
    for (SDL_PixelFormat format : formats) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        SurfacePtr picture(SDL_ConvertSurface(reference.get(), format));
        ASSERT_TRUE(picture) << SDL_GetError();
        const DepthMap map = estimator.estimate(picture.get(), error);
        ASSERT_TRUE(map.isUsable()) << error;
        ASSERT_EQ(map.width, expected.width);
        ASSERT_EQ(map.height, expected.height);
        for (size_t i = 0; i < map.values.size(); ++i) ASSERT_NEAR(map.values[i], expected.values[i], 1e-5f) << i;
    }
}

TEST_F(DepthEstimatorTest, FailedEstimatesKeepTheSessionUsable)
{
    struct Case {
        const char* model;
        int side;
        std::string error;  // empty: the runtime's own message
    };
    const Case cases[] = {
        {"depth_two_planes", 64, "Depth output must have shape [1, 1, H, W] or [1, H, W]."},
        {"depth_int_output", 64, "Depth output must hold 32-bit float values."},
        {"depth_slow", 64, ""},  // the model takes only 256 x 256
        {"depth_planes", 0, "Depth model produced invalid input dimensions: 0x0."},
        {"depth_planes", -3, "Depth model produced invalid input dimensions: -3x-3."},
    };
    SurfacePtr picture = cornerPicture(30, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " at " << c.side);
        loadOrFail(c.model, c.side);
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string error;
            const DepthMap map = estimator.estimate(picture.get(), error);
            EXPECT_TRUE(map.values.empty());
            EXPECT_FALSE(map.isUsable());
            if (c.error.empty()) {
                EXPECT_NE(error, "");
            } else {
                EXPECT_EQ(error, c.error);
            }
            EXPECT_TRUE(estimator.isLoaded());
            EXPECT_EQ(estimator.providerName(), "CPU");
        }
    }
    std::string error;
    EXPECT_FALSE(estimator.estimate(nullptr, error).isUsable());
    EXPECT_EQ(error, kNotLoaded);
}

TEST_F(DepthEstimatorTest, CancelBeforeAnEstimateDoesNotStopIt)
{
    EXPECT_FALSE(estimator.cancel()) << "nothing to cancel without a session";
    loadOrFail("depth_planes", 32);
    EXPECT_TRUE(estimator.cancel());
    SurfacePtr picture = cornerPicture(30, 30);
    std::string error;
    EXPECT_TRUE(estimator.estimate(picture.get(), error).isUsable()) << error;
}

TEST_F(DepthEstimatorTest, CancelFromAnotherThreadStopsTheRunningEstimate)
{
    loadOrFail("depth_slow", 256);
    SurfacePtr picture = solidSurface(256, 256, SDL_PIXELFORMAT_ABGR8888, {255, 255, 255});
    std::string error;
    auto running = std::async(std::launch::async, [&] { return estimator.estimate(picture.get(), error); });
    // Every estimate first clears an earlier cancel, so keep asking until the
    // run has ended.
    while (running.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) EXPECT_TRUE(estimator.cancel());
    const DepthMap cancelled = running.get();
    EXPECT_FALSE(cancelled.isUsable());
    EXPECT_TRUE(cancelled.values.empty());
    EXPECT_NE(error, "") << "the runtime's message for a terminated run";

    // The same session runs the next picture to the end.
    std::string again;
    const DepthMap map = estimator.estimate(picture.get(), again);
    ASSERT_TRUE(map.isUsable()) << again;
    EXPECT_EQ(map.width, 256);
    EXPECT_EQ(map.height, 256);
    const float mean = (normalised(1, 0) + normalised(1, 1) + normalised(1, 2)) / 3;
    EXPECT_NEAR(map.values[size_t(128 * 256 + 128)], mean, 1e-3f);
}

TEST_F(DepthEstimatorTest, UnloadReleasesTheSession)
{
    expectUnloaded(estimator);
    estimator.unload();  // never loaded
    expectUnloaded(estimator);

    loadOrFail("depth_planes", 32);
    estimator.unload();
    expectUnloaded(estimator);
    EXPECT_FALSE(estimator.cancel());
    SurfacePtr picture = cornerPicture(30, 30);
    std::string error;
    EXPECT_FALSE(estimator.estimate(picture.get(), error).isUsable());
    EXPECT_EQ(error, kNotLoaded);
    estimator.unload();
    expectUnloaded(estimator);
}

TEST(DepthMapUsable, NeedsPositiveSidesAndExactlyTheirProductOfValues)
{
    struct Case {
        int width, height;
        size_t count;
        bool usable;
    };
    const Case cases[] = {{3, 2, 6, true}, {1, 1, 1, true}, {3, 2, 5, false}, {3, 2, 7, false},
                          {0, 0, 0, false}, {0, 4, 0, false}, {-2, -3, 6, false}, {4, 0, 0, false}};
    for (const Case& c : cases) {
        DepthMap map;
        map.width = c.width;
        map.height = c.height;
        map.values.assign(c.count, 0.5f);
        EXPECT_EQ(map.isUsable(), c.usable) << c.width << "x" << c.height << " with " << c.count;
    }
}

}  // namespace
