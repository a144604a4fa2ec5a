// The on-screen controls of the real program driven with the pointer alone:
// Next steps to the following picture, Tooltips switches the tooltips off
// (and saves that), Play starts a slideshow that moves on by itself, and
// Close ends the program with success. No key is pressed.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "colour_checks.h"
#include "program_runner.h"
#include "session_records.h"
#include "test_pictures.h"
#include "x_input.h"
#include "x_pointer.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path stage = STELVANO_STAGE_DIR;

// The test display is 1080 pixels high, so the interface takes size class 0
// at UI scale 1: buttons 40 wide, step 68 (button and gap), group gap 24,
// margin 8, the toolbar row 96 above the bottom edge. Centres of the buttons
// used here, in window pixels from a window of width w and height h.
struct Point {
    int x, y;
};
Point nextButton(int w, int h) { return {w - 68, h / 2}; }
Point playButton(int w, int h) { return {w - 68, h - 96}; }
Point tooltipsButton(int w, int) { return {w - 68, 24 + 2 * 8 + 3 * 40}; }
Point closeButton(int w, int) { return {w - 68, 24 + 8 + 40}; }

// The settings file's "Display Info" value: "true", "false", or empty while
// it holds none.
std::string displayInfoSetting(const fs::path& settings)
{
    const std::string text = readFile(settings);
    const size_t key = text.find("\"Display Info\"");
    if (key == std::string::npos) return "";
    const size_t value = text.find_first_not_of(" :\t\n", key + 14);
    if (value == std::string::npos) return "";
    return text.compare(value, 5, "false") == 0 ? "false" : text.compare(value, 4, "true") == 0 ? "true" : "";
}

TEST(ControlsByMouse, NextTooltipsPlayAndCloseWorkWithThePointerAlone)
{
    const fs::path home = makeTempFolder("controls-mouse");
    const fs::path folder = home / "pictures";
    fs::create_directories(folder);
    const std::array<int, 3> red{200, 40, 40}, green{40, 180, 60}, depth{128, 128, 128};
    // Colour-plus-depth pictures (colour left, depth right) need no depth
    // conversion, so the slideshow steps through them without a depth model.
    // They are also the kind the slideshow's random pick takes: with two of
    // them its first step always goes to the other picture. (Of two
    // side-by-side pictures neither qualifies, and each step then takes a
    // random one, often the picture already shown.)
    ASSERT_TRUE(writeHalvesPng(folder / "a_rgbd.png", 800, 600, red, depth));
    ASSERT_TRUE(writeHalvesPng(folder / "b_rgbd.png", 800, 600, green, depth));

    ProgramRun run(stage / "bin" / "stelvano", home, {(folder / "a_rgbd.png").string()});
    ASSERT_TRUE(run.started());
    XDisplay x;
    ASSERT_TRUE(x.ok());
    XInput keys(x.handle());
    ASSERT_TRUE(keys.available()) << "the X server has no XTEST extension";
    PointerInput pointer(x.handle());
    ASSERT_TRUE(run.waitForLog("app_ready")) << run.output() << run.log();
    const Window window = x.findWindow("a_rgbd.png");
    ASSERT_TRUE(window) << run.output();
    auto shows = [&](const char* title, const std::array<int, 3>& colour, std::chrono::milliseconds timeout) {
        return waitUntil([&] { return x.title(window) == title && closeTo(x.centrePixel(window), colour, 12); },
                         timeout);
    };
    ASSERT_TRUE(shows("a_rgbd.png", red, 20s)) << run.log();
    auto clickAt = [&](Point p) {
        pointer.moveTo(window, p.x - 3, p.y);
        pointer.moveTo(window, p.x, p.y);
        pointer.click();
    };
    const auto [w, h] = x.size(window);

    // While a picture is pre-loaded only stepping and closing take a click;
    // the pre-load of a neighbour ends with its upscale.
    auto waitForPreloads = [&] {
        return waitUntil(
            [&] {
                const std::string log = run.log();
                return countRecords(log, "image_decode_start") == countRecords(log, "image_decode_end") &&
                       countRecords(log, "image_gpu_upscale_start") == countRecords(log, "image_gpu_upscale");
            },
            20s);
    };

    // Next: the second picture of the folder.
    clickAt(nextButton(w, h));
    ASSERT_TRUE(shows("b_rgbd.png", green, 20s)) << "Next did not step\n" << run.log();

    // Tooltips off, written to the settings at once. A click that came while
    // the neighbour's pre-load still ran is not taken; it is given again
    // until one is (each taken click switches and saves at once).
    const fs::path settings = home / ".Stelvano" / "Settings.json";
    bool switchedOff = false;
    for (int attempt = 0; attempt < 5 && !switchedOff; ++attempt) {
        ASSERT_TRUE(waitForPreloads()) << run.log();
        clickAt(tooltipsButton(w, h));
        switchedOff = waitUntil([&] { return displayInfoSetting(settings) == "false"; }, 5s);
    }
    EXPECT_TRUE(switchedOff) << readFile(settings) << run.log();

    // Play: the slideshow moves on to the other picture by itself after its
    // delay (8 s); without the click the second picture stays.
    ASSERT_TRUE(waitForPreloads()) << run.log();
    clickAt(playButton(w, h));
    EXPECT_TRUE(shows("a_rgbd.png", red, 40s)) << "the slideshow did not start\n" << run.log();

    // Close: the program ends with success.
    clickAt(closeButton(w, h));
    const std::optional<int> code = run.waitForExit(30s);
    ASSERT_TRUE(code.has_value()) << "the program did not end\n" << run.log();
    EXPECT_EQ(*code, 0) << run.output();
    EXPECT_NE(run.log().find("app_quit"), std::string::npos) << run.log();
}

}  // namespace
