// A flat photo becomes 3D in the real program: with a depth model in the
// model folder that the test's catalog trusts, the "3" key turns 3D on, the
// colour-plus-depth picture appears in the runtime folder, and in fullscreen
// "Color + Depth" mode the window shows the colour on the left and the depth
// on the right.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include "depth/model_download.h"
#include "fullscreen_wm.h"
#include "colour_checks.h"
#include "program_runner.h"
#include "test_pictures.h"
#include "x_input.h"

#include <X11/keysym.h>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path testModels = STELVANO_TEST_MODEL_DIR;
const fs::path catalogProgram = STELVANO_CATALOG_EXECUTABLE;

// Left half warm, right half cool: the test model's depth is the red plane,
// so the left half is near and the right half far.
constexpr std::array<int, 3> nearColour{240, 60, 40};
constexpr std::array<int, 3> farColour{30, 60, 200};


fs::path findColorDepthPicture(const fs::path& home)
{
    const fs::path runs = home / ".local" / "share" / "Brevark" / "Stelvano" / "Runtime";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(runs, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find("photo") == 0 && name.find("_rgbd.") != std::string::npos) return it->path();
    }
    return {};
}

std::array<int, 3> surfacePixel(SDL_Surface* s, int x, int y)
{
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
    return {r, g, b};
}

bool isGrey(const std::array<int, 3>& c)
{
    return std::abs(c[0] - c[1]) <= 6 && std::abs(c[1] - c[2]) <= 6;
}

TEST(PhotoDepth, AFlatPhotoIsConvertedAndShownWithItsDepth)
{
    const fs::path home = makeTempFolder("photo-depth");
    const fs::path models = home / "models";
    fs::create_directories(models);
    fs::copy_file(testModels / "depth_planes.onnx", models / "DA2-SMALL-560.onnx");
    std::string digest;
    ASSERT_TRUE(sha256File(models / "DA2-SMALL-560.onnx", digest));
    // Nothing listens on port 1: the test must succeed without any download.
    std::ofstream(home / "catalog.txt") << "host 127.0.0.1:1\nmodel DA2-SMALL-560.onnx " << std::string(64, '0')
                                        << " " << digest << "\n";
    fs::create_directories(home / ".Stelvano");
    // "3D Mode" item 4 is "Color + Depth".
    std::ofstream(home / ".Stelvano" / "Settings.json")
        << "{\n\"3D Mode\": 4,\n\"modelDirectory\": \"" << models.string() << "\"\n}\n";
    const fs::path photo = home / "photo.png";
    ASSERT_TRUE(writeHalvesPng(photo, 640, 480, nearColour, farColour));

    // Xvfb has no window manager, and going fullscreen needs one.
    FullscreenWindowManager windowManager;
    ASSERT_TRUE(windowManager.running()) << windowManager.error();

    ProgramRun run(catalogProgram, home, {photo.string()}, {"STELVANO_TEST_CATALOG=" + (home / "catalog.txt").string()});
    XDisplay x;
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(run.waitForLog("app_ready")) << run.output() << run.log();
    const Window window = x.findWindow("photo.png");
    ASSERT_TRUE(window) << run.log();
    XInput input(x.handle());
    ASSERT_TRUE(input.available());
    input.focus(window);
    ASSERT_TRUE(run.waitForLog("image_ready")) << run.log();
    std::this_thread::sleep_for(400ms);

    // The programs of other tests on the same display take the focus when
    // their windows appear, so the window gets it again right before each key.
    input.focus(window);
    input.tapKey(XK_3);  // 3D on: the flat photo is converted
    fs::path converted;
    ASSERT_TRUE(waitUntil([&] { return !(converted = findColorDepthPicture(home)).empty(); }, 60s))
        << run.output() << run.log();
    ASSERT_TRUE(run.waitForLog("depth_model_ready size=560 provider=CPU")) << run.log();

    // The file: colour left, depth right, at the upscaled size (long side 1920).
    SDL_Surface* rgbd = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            rgbd = IMG_Load(converted.c_str());
            return rgbd != nullptr;
        },
        10s))
        << converted;
    EXPECT_EQ(rgbd->w, 2 * 1920);
    EXPECT_EQ(rgbd->h, 1440);
    EXPECT_TRUE(closeTo(surfacePixel(rgbd, 480, 720), nearColour, 24)) << colourText(surfacePixel(rgbd, 480, 720));
    EXPECT_TRUE(closeTo(surfacePixel(rgbd, 1440, 720), farColour, 24)) << colourText(surfacePixel(rgbd, 1440, 720));
    const auto nearDepth = surfacePixel(rgbd, 1920 + 480, 720);
    const auto farDepth = surfacePixel(rgbd, 1920 + 1440, 720);
    EXPECT_TRUE(isGrey(nearDepth) && isGrey(farDepth)) << colourText(nearDepth) << " " << colourText(farDepth);
    EXPECT_GT(nearDepth[0], farDepth[0] + 100) << colourText(nearDepth) << " " << colourText(farDepth);
    SDL_DestroySurface(rgbd);

    // "Color + Depth" draws in fullscreen: colour in the left half of the
    // window, the depth picture in the right half.
    ASSERT_TRUE(run.waitForLog("image_ready")) << run.log();
    input.focus(window);
    input.tapKey(XK_f);
    ASSERT_TRUE(run.waitForLog("fullscreen_event kind=entered", 10s)) << run.log();
    // The window manager gives the window the whole screen.
    const std::pair screen{DisplayWidth(x.handle(), DefaultScreen(x.handle())),
                           DisplayHeight(x.handle(), DefaultScreen(x.handle()))};
    EXPECT_TRUE(waitUntil([&] { return x.size(window) == screen; }, 5s))
        << x.size(window).first << "x" << x.size(window).second;
    std::array<int, 3> colourNear{}, depthNear{}, depthFar{};
    const bool shown = waitUntil(
        [&] {
            const auto [w, h] = x.size(window);
            const int half = w / 2;
            colourNear = x.pixel(window, half / 4, h / 2);
            depthNear = x.pixel(window, half + half / 4, h / 2);
            depthFar = x.pixel(window, half + 3 * half / 4, h / 2);
            return closeTo(colourNear, nearColour, 30) && isGrey(depthNear) && isGrey(depthFar) &&
                   depthNear[0] > depthFar[0] + 100;
        },
        20s);
    EXPECT_TRUE(shown) << "colour " << colourText(colourNear) << ", depth near " << colourText(depthNear) << ", depth far "
                       << colourText(depthFar) << "\n"
                       << run.log();

    x.requestClose(window);
    const auto code = run.waitForExit(30s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << run.output();
    // The runtime folder goes with the program.
    EXPECT_FALSE(fs::exists(converted)) << converted;
}

}  // namespace
