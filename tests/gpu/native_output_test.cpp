// Lenticular output on the real display and GPU: discovery under Xvfb (one
// display, the main window's), an output window of its own, and the
// interlaced pass read back and checked subpixel by subpixel against the lens
// formula evaluated on the CPU.
#include "gpu_fixture.h"
#include "offscreen_draw.h"

#include "lenticular_calibrations.h"
#include "render/interlacer_params.h"
#include "render/native_display.h"
#include "render/native_output_pass.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

// The renderer is brought up by the GpuEnvironment of gpu_fixture.h.

namespace {

// Sets (or, with null, unsets) an environment variable for the scope, in the
// C runtime and in SDL's copy of the environment, and restores it after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        apply(value);
    }
    ~ScopedEnvironment() { apply(old_ ? old_->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void apply(const char* value)
    {
        if (value) {
            setenv(name_.c_str(), value, 1);
            SDL_SetEnvironmentVariable(SDL_GetEnvironment(), name_.c_str(), value, true);
        } else {
            unsetenv(name_.c_str());
            SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> old_;
};

// The environment of a discovery that takes every display and reads no
// calibration file (an empty calibration path is no file).
struct EveryDisplay {
    ScopedEnvironment output{"STELVANO_NATIVE_OUTPUT", nullptr};
    ScopedEnvironment display{"STELVANO_NATIVE_DISPLAY", ""};
    ScopedEnvironment model{"STELVANO_NATIVE_MODEL", nullptr};
    ScopedEnvironment calibration{"STELVANO_NATIVE_CALIBRATION", ""};
};

// Leaves the renderer as the other GPU tests expect it: no output and the
// main window it had.
class NativeOutputTest : public ::testing::Test {
protected:
    void SetUp() override { closeNativeOutput(renderer, false); }
    void TearDown() override
    {
        renderer.window = mainWindow_;
        closeNativeOutput(renderer, false);
    }

    SDL_Window* const mainWindow_ = renderer.window;
};

// Points the renderer's content texture at a test texture for the scope.
class ScopedContentTexture {
public:
    explicit ScopedContentTexture(SDL_GPUTexture* texture) : saved_(imageTexture) { imageTexture = texture; }
    ~ScopedContentTexture() { imageTexture = saved_; }
    ScopedContentTexture(const ScopedContentTexture&) = delete;
    ScopedContentTexture& operator=(const ScopedContentTexture&) = delete;

private:
    SDL_GPUTexture* saved_;
};

TEST_F(NativeOutputTest, EmptyDisplayFilterDrivesTheMainWindowsOwnDisplay)
{
    EveryDisplay environment;
    ASSERT_EQ(openNativeOutput(renderer), 0);
    const SDL_DisplayID mainDisplay = SDL_GetDisplayForWindow(renderer.window);
    ASSERT_NE(mainDisplay, 0u);
    ASSERT_TRUE(hasNativeDisplay());
    EXPECT_TRUE(isNativeOutputOnMainWindow());
    EXPECT_EQ(renderer.nativeWindow, nullptr) << "no output window of its own";
    ASSERT_EQ(nativeDisplays.size(), 1u);
    EXPECT_EQ(nativeDisplays[0].window, renderer.window);
    EXPECT_EQ(nativeDisplayId, mainDisplay);
    const char* name = SDL_GetDisplayName(mainDisplay);
    EXPECT_EQ(nativeCalibration.source, name ? name : "");
    // No calibration file: built-in values, and the notice text is ready.
    EXPECT_EQ(nativeCalibration.builtIn, 1);
    EXPECT_NE(calibrationHelpTexture, nullptr);
    EXPECT_GT(calibrationHelpTextSize[0], 0.0f);

    // The same displays again change nothing.
    ASSERT_EQ(openNativeOutput(renderer), 0);
    ASSERT_EQ(nativeDisplays.size(), 1u);
    EXPECT_EQ(nativeDisplays[0].window, renderer.window);
    EXPECT_TRUE(isNativeOutputOnMainWindow());

    // Switched off: the output closes, the main window stays.
    {
        ScopedEnvironment off("STELVANO_NATIVE_OUTPUT", "0");
        ASSERT_EQ(openNativeOutput(renderer), 0);
    }
    EXPECT_FALSE(hasNativeDisplay());
    EXPECT_FALSE(isNativeOutputOnMainWindow());
    EXPECT_TRUE(nativeDisplays.empty());
    EXPECT_EQ(nativeDisplayId, 0u);
    EXPECT_NE(SDL_GetWindowID(renderer.window), 0u);
}

TEST_F(NativeOutputTest, FilterMatchingNoDisplayFindsNothing)
{
    EveryDisplay environment;
    ScopedEnvironment filter("STELVANO_NATIVE_DISPLAY", "no display is called this");
    ASSERT_EQ(openNativeOutput(renderer), 0);
    EXPECT_FALSE(hasNativeDisplay());
    EXPECT_EQ(renderer.nativeWindow, nullptr);
}

TEST_F(NativeOutputTest, DisplayBesideTheMainWindowGetsAnOutputWindowOnceContentIsShown)
{
    EveryDisplay environment;
    // A main window on no display puts the lenticular display beside it.
    renderer.window = nullptr;
    const GpuTexture content = makeTexture(Picture(8, 8, {0.5f, 0.5f, 0.5f, 1.0f}));
    {
        ScopedContentTexture nothingShown(nullptr);
        ASSERT_EQ(openNativeOutput(renderer), 0);
        EXPECT_FALSE(hasNativeDisplay()) << "an output window waits for content";
    }
    ScopedContentTexture shown(content.get());
    ASSERT_EQ(openNativeOutput(renderer), 0);
    ASSERT_TRUE(hasNativeDisplay());
    EXPECT_FALSE(isNativeOutputOnMainWindow());
    SDL_Window* output = renderer.nativeWindow;
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(nativeDisplays.size(), 1u);
    EXPECT_EQ(nativeDisplays[0].window, output);
    EXPECT_STREQ(SDL_GetWindowTitle(output), "Stelvano Native Output");
    const SDL_WindowFlags flags = SDL_GetWindowFlags(output);
    EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(flags & SDL_WINDOW_UTILITY);
    EXPECT_TRUE(flags & SDL_WINDOW_NOT_FOCUSABLE);
    EXPECT_FALSE(flags & SDL_WINDOW_HIDDEN);

    // Discovering again keeps the window.
    ASSERT_EQ(openNativeOutput(renderer), 0);
    EXPECT_EQ(renderer.nativeWindow, output);

    // The pass draws into it and remembers its size.
    renderer.outputMode = OutputLightField;
    renderer.stereoEnabled = true;
    renderer.stereoFormat = SideBySide;
    renderer.contentSize = {8, 8};
    renderer.backgroundMode = 3;
    nativeOutputHasContent = true;
    EXPECT_EQ(drawNativeOutputs(renderer), 0);
    int width = 0, height = 0;
    ASSERT_TRUE(SDL_GetWindowSizeInPixels(output, &width, &height));
    EXPECT_EQ(nativeDisplays[0].swapchainSize[0], width);
    EXPECT_EQ(nativeDisplays[0].swapchainSize[1], height);
    ASSERT_TRUE(SDL_WaitForGPUIdle(renderer.device));

    const SDL_WindowID outputId = SDL_GetWindowID(output);
    renderer.window = mainWindow_;
    closeNativeOutput(renderer, false);
    EXPECT_EQ(renderer.nativeWindow, nullptr);
    EXPECT_FALSE(hasNativeDisplay());
    EXPECT_EQ(SDL_GetWindowFromID(outputId), nullptr) << "the output window is destroyed";
    EXPECT_NE(SDL_GetWindowID(renderer.window), 0u) << "the main window is not";
}

// ---------------------------------------------------------------------------
// The weave against the lens formula

// The eye whose picture subpixel `channel` of read-back pixel (x, y) (rows
// top-down) shows, for a two-view pair, worked out on the CPU from the
// block's lens geometry: the subpixel's phase across its lens picks the view.
// `nearEdge` is set when the phase lies so close to a view boundary that
// rounding may fall either way.
int expectedEye(const InterlacerUniforms& u, int x, int y, int channel, bool& nearEdge)
{
    const float W = u.targetSize[0], H = u.targetSize[1];
    // Pixel centre on the panel, origin bottom-left, mirrored as the picture is.
    float px = x + 0.5f, py = H - (y + 0.5f);
    if (u.flipX) px = W - px;
    if (u.flipY) py = H - py;
    double phase = 0;
    if (u.cubeViMode) {
        const double subpixel = 3.0 * std::floor(px) + channel;
        const double rowFromTop = std::floor(H - py);
        phase = (subpixel + 3.0 * rowFromTop * u.lensTilt - u.lensCenter) / u.lensPitch;
    } else {
        phase = px * double(u.lensPitch) + py * double(u.lensTilt) + channel * double(u.subpixelPhase) -
                u.lensCenter;
    }
    phase -= std::floor(phase);
    const double t = (u.invertViews ? 1.0 - phase : phase) * u.viewCount;
    nearEdge = std::fabs(t - std::round(t)) < 0.02;
    const int view = std::clamp(static_cast<int>(std::floor(t)), 0, u.viewCount - 1);
    int eye = (2 * view) / u.viewCount >= 1 ? 1 : 0;
    if (u.swapEyes) eye = 1 - eye;
    return eye;
}

constexpr int PairW = 64, PairH = 32;
// The pair's two pictures differ in every channel.
constexpr Rgba leftPicture{0.9f, 0.7f, 0.1f, 1.0f};
constexpr Rgba rightPicture{0.1f, 0.3f, 0.9f, 1.0f};

TEST_F(NativeOutputTest, InterlacedPairFollowsTheLensFormulaInEverySubpixel)
{
    Picture pair(2 * PairW, PairH);
    for (int y = 0; y < PairH; ++y) {
        for (int x = 0; x < 2 * PairW; ++x) pair.at(x, y) = x < PairW ? leftPicture : rightPicture;
    }
    const GpuTexture texture = makeTexture(pair);
    ASSERT_NE(texture.get(), nullptr);

    struct Case {
        const char* name;
        NativeCalibration calibration;
        int swapEyes;
    };
    NativeCalibration mirrored = slantedLookingGlass();
    mirrored.flipX = 1;
    mirrored.flipY = 1;
    mirrored.invert = 1;
    mirrored.flipSubpixel = 1;
    NativeCalibration coarse = slantedLookingGlass();
    coarse.pitch = 200.0f;  // about four pixels per lens: wide runs of each eye
    const Case cases[] = {
        {"slanted Looking Glass", slantedLookingGlass(), 0},
        {"the same with the eyes swapped", slantedLookingGlass(), 1},
        {"mirrored, inverted, subpixels reversed", mirrored, 0},
        {"a coarse lens", coarse, 0},
        {"CubeVi", builtInCubeVi(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer r{};
        r.outputMode = OutputLightField;
        r.stereoEnabled = true;
        r.stereoFormat = SideBySide;
        r.contentSize = {PairW, PairH};
        r.swapEyes = c.swapEyes;
        NativeCalibration cal = c.calibration;
        const InterlacerUniforms block = interlacerParams(r, PairW, PairH, cal, false);
        ASSERT_EQ(block.output2D, 0);
        ASSERT_EQ(block.viewCount, 2);
        const Picture out = drawOffscreen(
            PairW, PairH, swapchainFormat(), {0, 0, 0, 1},
            {quad(interlacerPipeline, {texture.get(), texture.get()}, fullTargetBlock(2.0f, 2.0f, 0), block)});
        ASSERT_EQ(out.width, PairW);
        int checked = 0, bad = 0, leftCount = 0;
        for (int y = 0; y < PairH; ++y) {
            for (int x = 0; x < PairW; ++x) {
                for (int ch = 0; ch < 3; ++ch) {
                    bool nearEdge = false;
                    const int eye = expectedEye(block, x, y, ch, nearEdge);
                    if (nearEdge) continue;
                    ++checked;
                    leftCount += eye == 0;
                    const float want = (eye == 0 ? leftPicture : rightPicture)[ch];
                    if (std::fabs(out.at(x, y)[ch] - want) > 2.5f / 255 && bad++ < 3) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << " "
                                      << describe(out.at(x, y)) << ", want eye " << eye;
                    }
                }
            }
        }
        EXPECT_EQ(bad, 0);
        // Nearly every subpixel is checked, and both eyes are seen.
        EXPECT_GT(checked, 3 * PairW * PairH * 9 / 10);
        EXPECT_GT(leftCount, checked / 5);
        EXPECT_LT(leftCount, checked * 4 / 5);
    }
}

TEST_F(NativeOutputTest, LightFieldInTheMainWindowInterlacesTheShownPictureWithItsCalibration)
{
    constexpr int W = 640, H = 360;
    const std::string calibrationPath = (gpuTestFolder() / "calibration.json").string();
    {
        std::ofstream file(calibrationPath);
        file << R"({"pitch": 49.8, "slope": -7, "center": 0.13, "DPI": 324, "screenW": 640, "screenH": 360})";
    }
    EveryDisplay environment;
    ScopedEnvironment calibration("STELVANO_NATIVE_CALIBRATION", calibrationPath.c_str());
    const Rgb A{230, 30, 40}, B{20, 60, 220};
    MediaItem item = makeMediaItem(writeGridPng("lenticular_sbs.png", 2 * W, H, 2, 1, {A, B}));
    ASSERT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
    ASSERT_EQ(renderer.stereoFormat, SideBySide);
    ASSERT_EQ(openNativeOutput(renderer), 0);
    ASSERT_TRUE(isNativeOutputOnMainWindow());
    ASSERT_EQ(nativeCalibration.loaded, 1) << "the calibration file was not read";
    EXPECT_EQ(nativeCalibration.builtIn, 0);

    renderer.outputMode = OutputLightField;
    renderer.stereoEnabled = true;
    renderer.fullscreen = true;
    renderer.swapEyes = 0;
    renderer.backgroundMode = 3;
    renderer.contentOpacity = 1.0f;
    renderer.zoom = 1.0;
    renderer.pan = {0, 0};
    renderer.windowPixelSize = {W, H};
    helpMessageShown = false;
    updateContentLayout(renderer);
    SDL_Surface* frame = drawFrameToSurface(renderer, W, H);
    ASSERT_NE(frame, nullptr) << SDL_GetError();
    // The frame was woven with the file's lens at the frame's size.
    const InterlacerUniforms block = interlacerUniforms;
    EXPECT_NEAR(block.lensPitch, 0.1521589f, 1e-6);
    EXPECT_FLOAT_EQ(block.targetSize[0], W);
    EXPECT_EQ(block.output2D, 0);
    int bad = 0, checked = 0;
    for (int y = 0; y < H; y += 7) {
        for (int x = 0; x < W; x += 3) {
            const Rgb got = pixelAt(frame, x, y);
            for (int ch = 0; ch < 3; ++ch) {
                bool nearEdge = false;
                const int eye = expectedEye(block, x, y, ch, nearEdge);
                if (nearEdge) continue;
                ++checked;
                const int want = (eye == 0 ? A : B)[ch];
                if (std::abs(got[ch] - want) > 4 && bad++ < 3) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << " " << describe(got)
                                  << ", want eye " << eye;
                }
            }
        }
    }
    SDL_DestroySurface(frame);
    EXPECT_EQ(bad, 0);
    EXPECT_GT(checked, 1000);
}

}  // namespace
