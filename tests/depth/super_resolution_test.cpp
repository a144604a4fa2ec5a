// SuperResolution with the real ONNX Runtime (the staged CPU build) and small
// generated 2x models: each rotates the colour channels (red := green,
// green := blue, blue := red) and doubles the picture by nearest neighbour,
// with a float32 or a float16 output.
#include "depth/super_resolution.h"

#include "file_helpers.h"
#include "model_test_support.h"

#include <gtest/gtest.h>

using namespace model_test;

namespace {

// One message serves two causes, no loaded model and a null picture; UnloadReleasesTheSession
// checks it for both.
const std::string kNotLoaded = "SR model is not loaded or input image is null.";

// GoogleTest builds a new fixture for each test, so a test starts with an object that has loaded
// nothing. Within a test the same object is loaded again and again, which also exercises replacing
// one model by another.
class SuperResolutionTest : public testing::Test {
protected:
    void SetUp() override { requireCpuRuntime(); }

    // Has to return void, because the ASSERT macros leave the function with a plain return. A
    // failure therefore ends this helper, not the test that called it.
    void loadOrFail(const char* name)
    {
        SuperResolutionOptions options;
        options.modelPath = model(name);
        // Starts with text in it so that the check for an empty string proves that a successful
        // load clears the message.
        std::string error = "stale";
        ASSERT_TRUE(sr.load(options, error)) << error;
        ASSERT_EQ(error, "");
        ASSERT_TRUE(sr.isLoaded());
        ASSERT_EQ(sr.providerName(), "CPU");
    }

    SuperResolution sr;
};

// A distinct colour (and alpha) for every pixel.
Colour colourOf(int x, int y) { return {Uint8(30 * x + 5), Uint8(40 * y + 7), Uint8(250 - 11 * x - 13 * y), Uint8(x * 40)}; }

SurfacePtr patternPicture(int w, int h, SDL_PixelFormat format)
{
    // If the surface cannot be created the loop is skipped and the caller receives an empty
    // pointer.
    SurfacePtr picture(SDL_CreateSurface(w, h, format));
    for (int y = 0; picture && y < h; ++y)
        for (int x = 0; x < w; ++x) fillRect(picture.get(), x, y, 1, 1, colourOf(x, y));
    return picture;
}

// The expected picture is worked out from the input alone: the channel rotation and the doubling
// are applied by hand to the pixel that an output pixel comes from, so both output precisions have
// to meet the same exact bytes.
TEST_F(SuperResolutionTest, BothOutputPrecisionsGiveTheExpectedPixels)
{
    struct Case {
        const char* model;
        SDL_PixelFormat format;
        int w, h;
        int resultW, resultH;
    };
    const Case cases[] = {
        {"sr_x2_f32", SDL_PIXELFORMAT_ABGR8888, 6, 5, 12, 10},  // padded to 8 x 8, the padding cut off again
        {"sr_x2_f16", SDL_PIXELFORMAT_ABGR8888, 6, 5, 12, 10},
        {"sr_x2_f32", SDL_PIXELFORMAT_RGB24, 8, 4, 16, 8},  // already a multiple of four
        {"sr_x2_f16", SDL_PIXELFORMAT_ARGB8888, 8, 4, 16, 8},
        {"sr_x2_f32", SDL_PIXELFORMAT_ABGR8888, 1, 1, 2, 2},  // padded to 4 x 4 by repetition
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << SDL_GetPixelFormatName(c.format) << " " << c.w << "x"
                                        << c.h);
        loadOrFail(c.model);
        SurfacePtr picture = patternPicture(c.w, c.h, c.format);
        ASSERT_TRUE(picture);
        // Unlike load, a successful upscale leaves the caller's message as it was.
        std::string error = "untouched";
        // The returned surface belongs to the caller, here to the SurfacePtr.
        SurfacePtr result(sr.upscale(picture.get(), error));
        ASSERT_TRUE(result) << error;
        EXPECT_EQ(error, "untouched");
        // The result has this one format whether the input was ABGR8888, RGB24 or ARGB8888.
        EXPECT_EQ(result->format, SDL_PIXELFORMAT_ABGR8888);
        // A wrong size has to end the test here, since the loops run over the result and would
        // look up pixels outside the smaller picture.
        ASSERT_EQ(result->w, c.resultW);
        ASSERT_EQ(result->h, c.resultH);
        for (int y = 0; y < result->h; ++y) {
            for (int x = 0; x < result->w; ++x) {
                // Integer division undoes the doubling. In the 12 x 10 result, pixel (11, 9) comes
                // from (5, 4), whose colour is (155, 167, 143), so (167, 143, 155) is expected
                // after the rotation.
                const Colour in = pixelAt(picture.get(), x / 2, y / 2), out = pixelAt(result.get(), x, y);
                ASSERT_EQ(int(out.r), int(in.g)) << x << "," << y;
                ASSERT_EQ(int(out.g), int(in.b)) << x << "," << y;
                ASSERT_EQ(int(out.b), int(in.r)) << x << "," << y;
                // The pattern's alpha is 40 * x, so 255 throughout shows that it is not carried
                // over.
                ASSERT_EQ(int(out.a), 255) << x << "," << y;
            }
        }
        // The caller's picture is only read.
        EXPECT_EQ(pixelAt(picture.get(), 0, 0).r, colourOf(0, 0).r);
    }
}

TEST_F(SuperResolutionTest, OutputsOfTheWrongKindAreRefusedAndTheSessionStaysUsable)
{
    struct Case {
        const char* model;
        std::string error;  // empty: the runtime's own message
    };
    const Case cases[] = {
        {"sr_one_plane", "SR model returned an unsupported output shape."},
        {"depth_half_rank3", "SR model returned an unsupported output shape."},
        {"sr_int8", "SR model output must use float32 or float16 values."},
        {"depth_slow", ""},  // takes only 256 x 256 pictures
    };
    // 5 x 3 is padded to 8 x 4, which is not the size the last model of the table takes, so there
    // the run itself fails rather than the check of its output.
    SurfacePtr picture = patternPicture(5, 3, SDL_PIXELFORMAT_ABGR8888);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        loadOrFail(c.model);
        // The second attempt shows that a refused output does not damage the session: it has to
        // fail in the same way, with the model still loaded.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string error;
            EXPECT_EQ(sr.upscale(picture.get(), error), nullptr);
            if (c.error.empty()) {
                // The runtime's wording is not fixed here; it is enough that there is a message.
                EXPECT_NE(error, "");
            } else {
                EXPECT_EQ(error, c.error);
            }
            EXPECT_TRUE(sr.isLoaded());
        }
    }
}

TEST_F(SuperResolutionTest, LoadFailuresLeaveNothingLoaded)
{
    // The process id keeps test processes that run at the same time from writing and removing the
    // same file.
    const fs::path notAModel = fs::temp_directory_path() / ("stelvano-not-an-sr-model-" + std::to_string(getpid()) + ".onnx");
    // The file exists but holds no model, so the load gets past the search for the file and fails
    // in the runtime.
    writeFile(notAModel, "RFDN");
    const fs::path missing = kModels / "RFDN_x4.onnx";
    struct Case {
        fs::path path;
        std::string error;  // empty: the runtime's own message
    };
    const Case cases[] = {
        {"", "SR model was not found: "},
        {missing, "SR model was not found: " + missing.string()},
        {notAModel, ""},
    };
    SurfacePtr picture = patternPicture(4, 4, SDL_PIXELFORMAT_ABGR8888);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A working model is loaded before each failing load, so the checks below show that the
        // failure also drops the model that was there before.
        loadOrFail("sr_x2_f32");
        SuperResolutionOptions options;
        options.modelPath = c.path;
        std::string error;
        EXPECT_FALSE(sr.load(options, error));
        if (c.error.empty()) {
            EXPECT_NE(error, "");
            // Tells a file that was found but cannot be read as a model from one that is absent.
            EXPECT_EQ(error.find("SR model was not found"), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_FALSE(sr.isLoaded());
        EXPECT_EQ(sr.providerName(), "Unavailable");
        std::string upscaleError;
        EXPECT_EQ(sr.upscale(picture.get(), upscaleError), nullptr);
        EXPECT_EQ(upscaleError, kNotLoaded);
    }
    fs::remove(notAModel);
}

TEST_F(SuperResolutionTest, UnloadReleasesTheSession)
{
    EXPECT_EQ(sr.providerName(), "Unavailable");
    sr.unload();  // never loaded
    EXPECT_EQ(sr.providerName(), "Unavailable");

    loadOrFail("sr_x2_f16");
    std::string error;
    EXPECT_EQ(sr.upscale(nullptr, error), nullptr);
    EXPECT_EQ(error, kNotLoaded);
    EXPECT_TRUE(sr.isLoaded()) << "a null picture does not unload";

    sr.unload();
    EXPECT_FALSE(sr.isLoaded());
    EXPECT_EQ(sr.providerName(), "Unavailable");
    SurfacePtr picture = patternPicture(4, 4, SDL_PIXELFORMAT_ABGR8888);
    // Emptied because it still holds the same message from the null picture, which would hide a
    // call that reports nothing.
    error.clear();
    EXPECT_EQ(sr.upscale(picture.get(), error), nullptr);
    EXPECT_EQ(error, kNotLoaded);
}

}  // namespace
