/*
 * Pins down which displays get a woven output pass, which calibration each pass uses, what a frame
 * logs and when the calibration notice shows. planNativeOutputDraws turns the display list into
 * draws that point back into that list, and interlacerParams then derives shader values from the
 * calibration a draw points to. The logging tests call noteNativeOutputFrame again and again with
 * one display and one lastCubeVi, because the memory of what was logged lives in those two and not
 * in the function's result. The order of the calls within a test therefore matters.
 */
#include "lenticular_calibrations.h"
#include "render/interlacer_params.h"
#include "render/native_output_rules.h"
#include "render/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stand-ins for SDL windows: only their addresses are compared.
char mainWindowObject, firstWindowObject, secondWindowObject;
// The pointers refer to single chars, so nothing may dereference them. Three separate objects
// guarantee three different addresses.
SDL_Window* const mainWindow = reinterpret_cast<SDL_Window*>(&mainWindowObject);
SDL_Window* const firstWindow = reinterpret_cast<SDL_Window*>(&firstWindowObject);
SDL_Window* const secondWindow = reinterpret_cast<SDL_Window*>(&secondWindowObject);

// Fields not set here keep their defaults. The logging tests rely on swapchainSize starting at
// something other than the first frame's size.
NativeDisplay display(SDL_DisplayID id, SDL_Window* window, const NativeCalibration& cal)
{
    NativeDisplay d;
    d.displayId = id;
    d.window = window;
    d.calibration = cal;
    return d;
}

// Folds the warning flag into the text, so one comparison checks severity, wording, number and
// order of the lines.
std::vector<std::string> texts(const std::vector<NativeOutputLogLine>& lines)
{
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back((line.warning ? "WARN " : "") + line.text);
    return out;
}

TEST(NativeOutputRules, TwoDisplaysAreEachWovenWithTheirOwnCalibration)
{
    std::vector<NativeDisplay> displays = {display(2, firstWindow, slantedLookingGlass()),
                                           display(7, secondWindow, builtInCubeVi())};
    // After set-up the shared copy may hold another display's values: no
    // output window is woven with it.
    nativeCalibration = builtInCubeVi();
    std::vector<NativeOutputDraw> draws;
    // The draws hold addresses of elements of displays, so that vector must not grow or be
    // reordered while they are in use.
    planNativeOutputDraws(displays, mainWindow, draws);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].display, &displays[0]);
    EXPECT_EQ(draws[1].display, &displays[1]);

    Renderer r{};
    r.outputMode = OutputLightField;
    r.stereoEnabled = true;
    r.stereoFormat = SideBySide;
    // The calibration is reached through the draw and not through displays, so a draw that pointed
    // at the shared copy would give the first display the second one's cubeViMode of 1.
    const InterlacerUniforms first = interlacerParams(r, 3840, 2160, *draws[0].calibration, false);
    const InterlacerUniforms second = interlacerParams(r, 1440, 2560, *draws[1].calibration, false);
    EXPECT_EQ(first.cubeViMode, 0);
    EXPECT_NEAR(first.lensPitch, 0.1521589f, 1e-6);
    EXPECT_NEAR(first.lensTilt, -0.0217370f, 1e-6);
    EXPECT_EQ(second.cubeViMode, 1);
    EXPECT_NEAR(second.lensPitch, 19.6186f, 1e-5);
    EXPECT_NEAR(second.lensCenter, 11.193443f, 1e-5);
    
    // A quilt rewrites only the calibration of the display it is woven on.
    r.stereoFormat = Quilt;
    r.quilt = {8, 6, 0.75f};
    // Called only for its side effect, so the result is dropped: the 8 x 6 grid sets views to 48
    // in the calibration passed in, while the other display keeps its 40.
    interlacerParams(r, 3840, 2160, *draws[0].calibration, false);
    EXPECT_EQ(displays[0].calibration.views, 48);
    EXPECT_EQ(displays[1].calibration.views, 40);
}

TEST(NativeOutputRules, TheMainWindowsDisplayIsLeftToTheFrameDrawing)
{
    std::vector<NativeDisplay> displays = {display(2, mainWindow, slantedLookingGlass()),
                                           display(7, secondWindow, builtInCubeVi()),
                                           display(9, nullptr, builtInCubeVi())};
    // The list starts with a stale null entry. A size of 2 afterwards shows that planning replaces
    // old content instead of appending to it.
    std::vector<NativeOutputDraw> draws = {{nullptr, nullptr}};
    planNativeOutputDraws(displays, mainWindow, draws);
    ASSERT_EQ(draws.size(), 2u);
    // Draw indices do not match display indices: displays[0] sits on the main window and is
    // skipped, so draws[0] is displays[1].
    EXPECT_EQ(draws[0].display, &displays[1]);
    EXPECT_EQ(draws[0].calibration, &displays[1].calibration);
    // A display without a window is handed on; its pass draws nothing.
    EXPECT_EQ(draws[1].display, &displays[2]);
}

TEST(NativeOutputRules, LookingGlassLogsItsPhaseOnceForEachNewSize)
{
    NativeDisplay d = display(2, firstWindow, slantedLookingGlass());
    // The calibration's size equals the first frame's size, so the first call has no mismatch to
    // warn about.
    d.calibration.screenWidth = 3840;
    d.calibration.screenHeight = 2160;
    InterlacerUniforms u{};
    // The values are exact binary fractions, so their eight printed decimals hold no rounding
    // error.
    u.lensPitch = 0.25f;
    u.lensTilt = -0.5f;
    u.lensCenter = 0.125f;
    u.subpixelPhase = 0.0625f;
    u.invertViews = 1;
    int lastCubeVi = -1;
    std::vector<NativeOutputLogLine> lines;

    noteNativeOutputFrame(d, 3840, 2160, d.calibration, u, lastCubeVi, lines);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{
                                "Native output swapchain: 3840x2160 physical pixels",
                                "Native phase: X=0.25000000 Y=-0.50000000 center=0.12500000 subpixel=0.06250000 "
                                "origin=1 view=inverted",
                            }));
    // The size is remembered in the display itself. That is what keeps the second, identical call
    // silent.
    EXPECT_EQ(d.swapchainSize[0], 3840);
    EXPECT_EQ(d.swapchainSize[1], 2160);

    lines.clear();
    noteNativeOutputFrame(d, 3840, 2160, d.calibration, u, lastCubeVi, lines);
    EXPECT_TRUE(lines.empty());

    // Resized (a compositor scaling the window): the size, the mismatch and the phase, once.
    u.invertViews = 0;
    // The phase line is built from the uniforms of the current call, so the view now reads forward
    // although it was inverted when last logged.
    noteNativeOutputFrame(d, 1920, 1080, d.calibration, u, lastCubeVi, lines);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{
                                "Native output swapchain: 1920x1080 physical pixels",
                                "WARN Native output is 1920x1080 but calibration requires 3840x2160. Compositor "
                                "scaling will prevent correct lenticular output.",
                                "Native phase: X=0.25000000 Y=-0.50000000 center=0.12500000 subpixel=0.06250000 "
                                "origin=1 view=forward",
                            }));
    lines.clear();
    noteNativeOutputFrame(d, 1920, 1080, d.calibration, u, lastCubeVi, lines);
    EXPECT_TRUE(lines.empty());
    // Four calls for a Looking Glass display leave the CubeVi state at its starting value.
    EXPECT_EQ(lastCubeVi, -1);
}

TEST(NativeOutputRules, BuiltInValuesDoNotWarnAboutTheSize)
{
    // A default calibration was not read from a device, so a 1920x1080 output gives the size and
    // one more line, neither of them a warning.
    NativeDisplay d = display(2, firstWindow, NativeCalibration{});
    int lastCubeVi = -1;
    std::vector<NativeOutputLogLine> lines;
    noteNativeOutputFrame(d, 1920, 1080, d.calibration, InterlacerUniforms{}, lastCubeVi, lines);
    // Fatal on failure, because the checks below index both lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0].warning);
    EXPECT_FALSE(lines[1].warning);
}

TEST(NativeOutputRules, CubeViLogsWhenItsFlatOrWovenStateChanges)
{
    NativeDisplay d = display(7, secondWindow, builtInCubeVi());
    d.calibration.screenWidth = 1440;
    d.calibration.screenHeight = 2560;
    InterlacerUniforms u{};
    u.viewCount = 40;
    u.quiltColumnCount = 8;
    u.quiltRowCount = 5;
    u.sourceFormat = 2;
    u.output2D = 1;
    // Holds the output2D value last logged. The start value -1 equals neither 0 nor 1, so the
    // first frame logs whichever state it has.
    int lastCubeVi = -1;
    std::vector<NativeOutputLogLine> lines;
    noteNativeOutputFrame(d, 1440, 2560, d.calibration, u, lastCubeVi, lines);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{
                                "Native output swapchain: 1440x2560 physical pixels",
                                "CubeVi output: views=40 quilt=8x5 sourceType=2 output2D=1",
                            }));
    EXPECT_EQ(lastCubeVi, 1);
    lines.clear();
    noteNativeOutputFrame(d, 1440, 2560, d.calibration, u, lastCubeVi, lines);
    EXPECT_TRUE(lines.empty());
    u.output2D = 0;
    // The size is unchanged, so only the CubeVi line appears: lastCubeVi was 1 and output2D is now
    // 0.
    noteNativeOutputFrame(d, 1440, 2560, d.calibration, u, lastCubeVi, lines);
    EXPECT_EQ(texts(lines),
              (std::vector<std::string>{"CubeVi output: views=40 quilt=8x5 sourceType=2 output2D=0"}));
    EXPECT_EQ(lastCubeVi, 0);
}

TEST(NativeOutputRules, CalibrationNoticeShowsForThreeSecondsOncePerRun)
{
    CalibrationNoticeClock clock;
    struct Step {
        bool canShow;
        uint64_t nowMs;
        bool visible;
    };
    const Step steps[] = {
        {false, 1000, false},  // not before it can show
        {true, 5000, true},    // the clock starts at the first frame that can show it
        {false, 6000, false},  // a frame that cannot show it draws nothing
        {true, 7999, true},    // 2999 ms after the start
        {true, 8000, false},   // 3000 ms: over
        {false, 9000, false},
        {true, 20000, false},  // and never again in the run
    };
    // The steps share one clock and must run in this order, since each result depends on the start
    // set by an earlier step.
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "at " << s.nowMs << " ms");
        EXPECT_EQ(calibrationNoticeVisible(clock, s.canShow, s.nowMs), s.visible);
    }
    // Later frames that could show the notice, even the one at 20000 ms, do not move the start, so
    // the three seconds cannot begin again.
    EXPECT_EQ(clock.startMs, 5000u);
}

}  // namespace
