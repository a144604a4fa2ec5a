// Light Field output through the real program. Under Xvfb the only display
// is the one the main window lies on; with the display filter set to the
// empty text it counts as a lenticular display, and with native output
// forced on the start-up probe switches the program to Light Field there.
// In fullscreen with 3D on the window is then woven from both eyes' views
// with the calibration named in the environment, or shown flat when there is
// none to read. With native output forced off, or no display matching the
// filter, the usual 3D mode stays.
// gtest and rapidjson first: the X11 headers define macros (None, Bool) that
// clash with them.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include "colour_checks.h"
#include "fullscreen_wm.h"
#include "program_runner.h"
#include "test_pictures.h"
#include "x_input.h"

#include <X11/keysym.h>

#include <algorithm>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path stage = STELVANO_STAGE_DIR;

// The two eyes differ in red and blue only, so that each channel of a woven
// pixel shows which eye's view it was taken from.
constexpr std::array<int, 3> leftColour{230, 30, 30};
constexpr std::array<int, 3> rightColour{30, 30, 230};


// A display's calibration as the display's own software writes it, every
// number wrapped in {"value": ...}. The numbers are exact in binary so that
// the program's log shows them as written.
void writeCalibration(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << R"({
  "configVersion": "3.0",
  "serial": "LKG-2K-04711",
  "pitch": {"value": 49.75},
  "slope": {"value": -5.25},
  "center": {"value": 0.125},
  "viewCone": {"value": 40.0},
  "invView": {"value": 1.0},
  "verticalAngle": {"value": 0.0},
  "DPI": {"value": 338.0},
  "screenW": {"value": 2560.0},
  "screenH": {"value": 1600.0},
  "flipImageX": {"value": 0.0},
  "flipImageY": {"value": 0.0},
  "flipSubp": {"value": 0.0}
}
)";
}

// The colours of a strip of the window, row by row.
std::vector<std::array<int, 3>> windowStrip(Display* display, Window window, int x, int y, int width, int height)
{
    std::vector<std::array<int, 3>> pixels;
    XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long p = XGetPixel(image, column, row);
            pixels.push_back({static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                              static_cast<int>(p & 0xff)});
        }
    }
    XDestroyImage(image);
    return pixels;
}

// Woven: within a few pixels the red channel shows both the left eye's red
// and the right eye's, and so does the blue channel.
bool isWoven(const std::vector<std::array<int, 3>>& strip)
{
    bool leftRed = false, rightRed = false, leftBlue = false, rightBlue = false;
    for (const auto& c : strip) {
        leftRed = leftRed || std::abs(c[0] - leftColour[0]) < 40;
        rightRed = rightRed || std::abs(c[0] - rightColour[0]) < 40;
        leftBlue = leftBlue || std::abs(c[2] - leftColour[2]) < 40;
        rightBlue = rightBlue || std::abs(c[2] - rightColour[2]) < 40;
    }
    return leftRed && rightRed && leftBlue && rightBlue;
}

// One colour all over the strip (within a small spread); that colour.
std::optional<std::array<int, 3>> uniformColour(const std::vector<std::array<int, 3>>& strip)
{
    if (strip.empty()) return std::nullopt;
    for (const auto& c : strip) {
        if (!closeTo(c, strip.front(), 12)) return std::nullopt;
    }
    return strip.front();
}

std::string stripText(const std::vector<std::array<int, 3>>& strip)
{
    std::string text;
    for (size_t i = 0; i < strip.size() && i < 16; ++i) text += colourText(strip[i]) + " ";
    return text;
}

// The lines of the program's output that start with `start`.
std::vector<std::string> linesStartingWith(const std::string& output, const std::string& start)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(start, 0) == 0) lines.push_back(line);
    }
    return lines;
}

// How many times the program's output holds `text`.
int occurrences(const std::string& output, const std::string& text)
{
    int count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
    return count;
}

// The "3D Mode" menu position in the settings file; -1 when it holds none.
int savedModePosition(const fs::path& home)
{
    rapidjson::Document settings;
    settings.Parse(readFile(home / ".Stelvano" / "Settings.json").c_str());
    if (!settings.IsObject()) return -1;
    const rapidjson::Value& object = settings;
    const auto mode = object.FindMember("3D Mode");
    return mode != object.MemberEnd() && mode->value.IsInt() ? mode->value.GetInt() : -1;
}

enum class Shown {
    Woven,     // both eyes, pixel by pixel
    LeftEye,   // the left eye's view alone
    Anaglyph,  // one colour that mixes both eyes
};

struct LightFieldCase {
    const char* name;
    const char* displayFilter;       // STELVANO_NATIVE_DISPLAY
    const char* nativeOutput;        // STELVANO_NATIVE_OUTPUT
    const char* calibration;         // STELVANO_NATIVE_CALIBRATION, under the home
    bool calibrationExists;          // whether that file is written
    bool lightField;                 // the probe switches to Light Field
    const char* calibrationLogLine;  // what the output says of the calibration, or null
    Shown shown;                     // the picture on screen after 3D on and fullscreen
    int savedModePosition;           // "3D Mode" in the settings at exit: 9 Light Field, 0 Natural Color
};

TEST(LightField, TheStartUpProbeDrivesTheMainWindowsDisplayWhenAsked)
{
    const LightFieldCase cases[] = {
        {"forced on with a calibration file", "", "1", "LKG_calibration/visual.json", true, true,
         "Loaded Looking Glass calibration from {file}: pitch=49.750000 slope=-5.250000 center=0.125000 "
         "DPI=338.000 screen=2560x1600",
         Shown::Woven, 9},
        // Without a readable calibration the display shows its content flat.
        {"forced on, the calibration file missing", "", "1", "missing/visual.json", false, true,
         "Could not load Looking Glass calibration from {file}; using defaults.", Shown::LeftEye, 9},
        // The mode the 3 key turns on is the last 3D mode, Natural Color at first.
        {"forced off", "", "0", "LKG_calibration/visual.json", true, false, nullptr, Shown::Anaglyph, 0},
        // Forcing the output is not enough: a display must be found.
        {"forced on, no display named so", "Looking Glass", "1", "LKG_calibration/visual.json", true, false, nullptr,
         Shown::Anaglyph, 0},
    };

    // Xvfb has no window manager, and going fullscreen needs one.
    FullscreenWindowManager windowManager;
    ASSERT_TRUE(windowManager.running()) << windowManager.error();

    int runNumber = 0;
    for (const LightFieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = makeTempFolder("light-field-" + std::to_string(runNumber++));
        const fs::path picture = home / "street_sbs.png";
        ASSERT_TRUE(writeHalvesPng(picture, 960, 320, leftColour, rightColour));
        const fs::path calibration = home / c.calibration;
        if (c.calibrationExists) writeCalibration(calibration);

        ProgramRun run(stage / "bin" / "stelvano", home, {picture.string()},
                       {std::string("STELVANO_NATIVE_DISPLAY=") + c.displayFilter,
                        std::string("STELVANO_NATIVE_OUTPUT=") + c.nativeOutput,
                        "STELVANO_NATIVE_CALIBRATION=" + calibration.string()});
        XDisplay x;
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(x.ok());
        XInput input(x.handle());
        ASSERT_TRUE(input.available());
        ASSERT_TRUE(run.waitForLog("image_ready")) << run.output() << run.log();
        const Window window = x.findWindow(picture.filename().string());
        ASSERT_TRUE(window) << run.log();

        // The probe runs 100 ms after the first frame.
        if (c.lightField) {
            EXPECT_TRUE(waitUntil([&] { return run.output().find("Native output: ") != std::string::npos; }, 10s))
                << run.output();
        }

        // 3D on, then fullscreen, where the main window is the lenticular display.
        input.focus(window);
        input.tapKey(XK_3);
        std::this_thread::sleep_for(300ms);
        input.focus(window);
        input.tapKey(XK_f);
        ASSERT_TRUE(run.waitForLog("fullscreen_event kind=entered", 10s)) << run.log();
        const std::pair screen{DisplayWidth(x.handle(), DefaultScreen(x.handle())),
                               DisplayHeight(x.handle(), DefaultScreen(x.handle()))};
        EXPECT_TRUE(waitUntil([&] { return x.size(window) == screen; }, 5s))
            << x.size(window).first << "x" << x.size(window).second;

        // A strip inside the picture, clear of the calibration notice at the
        // centre and of the controls at the bottom.
        std::vector<std::array<int, 3>> strip;
        const bool expected = waitUntil(
            [&] {
                const auto [w, h] = x.size(window);
                strip = windowStrip(x.handle(), window, w / 2 - w / 8, h * 2 / 3, 32, 4);
                const auto flat = uniformColour(strip);
                switch (c.shown) {
                case Shown::Woven: return isWoven(strip);
                case Shown::LeftEye: return flat && closeTo(*flat, leftColour, 20);
                case Shown::Anaglyph: return flat && (*flat)[0] > 100 && (*flat)[2] > 100;
                }
                return false;
            },
            15s);
        EXPECT_TRUE(expected) << stripText(strip) << "\n" << run.output() << run.log();

        x.requestClose(window);
        const auto code = run.waitForExit(20s);
        ASSERT_TRUE(code.has_value()) << "the program did not end after its window was closed";
        EXPECT_EQ(*code, 0) << run.output();

        // Long after the probe: what it found, and the mode kept at exit.
        const std::string output = run.output();
        // Found once: turning 3D on and going fullscreen find the same display
        // in the same role, and the output keeps running as it is.
        const std::vector<std::string> found = linesStartingWith(output, "Native output: ");
        EXPECT_EQ(found.size(), c.lightField ? 1u : 0u) << output;
        const std::string kind = " (looking-glass/generic)";
        for (const std::string& line : found) {
            EXPECT_TRUE(line.size() > kind.size() && line.compare(line.size() - kind.size(), kind.size(), kind) == 0)
                << line;
        }
        // Forced off, the displays are not even looked at.
        EXPECT_EQ(output.find("Display 1: name='") != std::string::npos, *c.nativeOutput == '1') << output;
        if (c.calibrationLogLine) {
            std::string line = c.calibrationLogLine;
            line.replace(line.find("{file}"), 6, calibration.string());
            EXPECT_EQ(occurrences(output, line), 1) << line << "\n" << output;
        } else {
            EXPECT_EQ(output.find("calibration"), std::string::npos) << output;
        }
        EXPECT_EQ(savedModePosition(home), c.savedModePosition) << readFile(home / ".Stelvano" / "Settings.json");
    }
}

}  // namespace
