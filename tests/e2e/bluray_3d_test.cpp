// A 3D Blu-ray in the real program: the generated 3D disc (folder and image,
// tests/disc/make_bluray.py --stereo) plays its title, each eye a band of its
// own colour that changes with the clip. In fullscreen the "1" key steps
// through the stereo modes: the anaglyphs mix the two eyes' colours as their
// matrices say, SBS Full and SBS Half show the left eye in the left half and
// the right eye in the right half, before and after the seek keys, and
// Color + Depth shows the left eye beside the grey of a title without depth.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "fullscreen_wm.h"
#include "player_session.h"
#include "program_runner.h"
#include "session_records.h"

#include "layout/anaglyph_matrices.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the disc tests need the generated Blu-ray discs"
#endif

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The band colours of each eye in the title's two clips (make_bluray.py's
// STEREO_COLOURS); the second clip starts 1.92 s into the title.
struct Eyes {
    Colour left, right;
};
const Eyes firstClip{{230, 50, 40}, {40, 190, 60}};
const Eyes secondClip{{50, 90, 230}, {230, 210, 40}};
constexpr double secondClipStart = 1.92;

// Natural Color: the red-cyan projection of both eyes in linear light.
Colour naturalAnaglyph(const Eyes& eyes)
{
    Colour out{};
    for (size_t row = 0; row < 3; ++row) {
        double sum = 0;
        for (size_t column = 0; column < 3; ++column) {
            sum += anaglyphLeftMatrix[row][column] * std::pow(eyes.left[column] / 255.0, 2.2) +
                   anaglyphRightMatrix[row][column] * std::pow(eyes.right[column] / 255.0, 2.2);
        }
        out[row] = static_cast<int>(std::lround(255 * std::pow(std::clamp(sum, 0.0, 1.0), 1 / 2.2)));
    }
    return out;
}

// Vivid Color: red from the left eye, green and blue from the right.
Colour vividAnaglyph(const Eyes& eyes) { return {eyes.left[0], eyes.right[1], eyes.right[2]}; }

// The grey that stands for missing depth.
const Colour noDepth{128, 128, 128};

// Points of the window (fractions of its size) and the colour each must
// show. The band crosses the middle of the picture; the points keep clear
// of the centre of each half, where the interface draws.
using Expected = std::vector<std::pair<std::pair<double, double>, Colour>>;

// One picture over the whole window (the anaglyphs).
Expected whole(const Colour& c) { return {{{0.1, 0.45}, c}, {{0.4, 0.45}, c}, {{0.6, 0.45}, c}, {{0.9, 0.45}, c}}; }

// A picture in each half.
Expected halves(const Colour& left, const Colour& right)
{
    return {{{0.1, 0.45}, left}, {{0.4, 0.45}, left}, {{0.6, 0.45}, right}, {{0.9, 0.45}, right}};
}

// Waits until every point shows its colour in one look at the window.
::testing::AssertionResult waitForScreen(PlayerSession& session, const Expected& expected,
                                         std::chrono::milliseconds timeout = 10s)
{
    std::string seen;
    const bool ok = waitUntil(
        [&] {
            seen.clear();
            bool all = true;
            for (const auto& [at, colour] : expected) {
                const Colour c = session.colourAt(at.first, at.second);
                seen += " (" + std::to_string(at.first) + ", " + std::to_string(at.second) + "): " + colourText(c) +
                        " for " + colourText(colour);
                all = all && closeTo(c, colour, videoTolerance);
            }
            return all;
        },
        timeout, 50ms);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window shows" << seen << "\n" << session.run().log();
}

void tap(PlayerSession& session, KeySym key)
{
    session.input().focus(session.window());
    session.input().tapKey(key);
}

// Presses a seek key and waits for the `count`-th seek record, which must
// land at `expected`.
::testing::AssertionResult seekByKey(PlayerSession& session, KeySym key, size_t count, double expected)
{
    tap(session, key);
    std::vector<double> times;
    if (!waitUntil([&] { return (times = seekShownTimes(session.run().log())).size() >= count; }, 15s))
        return ::testing::AssertionFailure() << "no seek after " << XKeysymToString(key) << "\n" << session.run().log();
    if (std::abs(times[count - 1] - expected) > 0.1)
        return ::testing::AssertionFailure() << XKeysymToString(key) << " landed at " << times[count - 1] << " s";
    return ::testing::AssertionSuccess();
}

TEST(Bluray3d, TheTitleShowsBothEyesInEachStereoModeAndAfterSeeks)
{
    // Xvfb has no window manager, and going fullscreen needs one.
    FullscreenWindowManager windowManager;
    ASSERT_TRUE(windowManager.running()) << windowManager.error();
    for (const char* name : {"stereo", "stereo.iso"}) {
        SCOPED_TRACE(name);
        const fs::path home = makeTempFolder(std::string("bluray-3d-") + name);
        fs::create_directories(home / ".Stelvano");
        // "3D Mode" item 0: Natural Color.
        std::ofstream(home / ".Stelvano" / "Settings.json") << "{\n\"3D Mode\": 0\n}\n";
        PlayerSession session(home, fs::path(STELVANO_BLURAY_FIXTURE_DIR) / name,
                              {"STELVANO_PLAYBACK_RECORDS=1", "SDL_AUDIO_DRIVER=dummy"});
        ProgramRun& run = session.run();
        ASSERT_TRUE(session.start(name));
        ASSERT_TRUE(run.waitForLog("playback_first_frame", 30s)) << run.output() << run.log();
        tap(session, XK_f);
        ASSERT_TRUE(run.waitForLog("fullscreen_event kind=entered", 10s)) << run.log();

        // Playing, the anaglyph of each clip's eyes comes in turn.
        EXPECT_TRUE(waitForScreen(session, whole(naturalAnaglyph(firstClip)), 20s));
        EXPECT_TRUE(waitForScreen(session, whole(naturalAnaglyph(secondClip)), 20s));

        // Paused and back at the start, every mode shows the first clip's pair.
        tap(session, XK_space);
        EXPECT_TRUE(seekByKey(session, XK_Left, 1, 0.0));
        EXPECT_TRUE(waitForScreen(session, whole(naturalAnaglyph(firstClip))));
        tap(session, XK_1);
        EXPECT_TRUE(waitForScreen(session, whole(vividAnaglyph(firstClip))));
        tap(session, XK_1);
        EXPECT_TRUE(waitForScreen(session, halves(firstClip.left, firstClip.right)));

        // The seek keys keep the eyes paired: the next chapter is the second
        // clip, and 15 s back the first again.
        EXPECT_TRUE(seekByKey(session, XK_bracketright, 2, secondClipStart));
        EXPECT_TRUE(waitForScreen(session, halves(secondClip.left, secondClip.right)));
        EXPECT_TRUE(seekByKey(session, XK_Left, 3, 0.0));
        EXPECT_TRUE(waitForScreen(session, halves(firstClip.left, firstClip.right)));

        tap(session, XK_1);  // SBS Half
        EXPECT_TRUE(waitForScreen(session, halves(firstClip.left, firstClip.right)));
        tap(session, XK_1);  // Color + Depth
        EXPECT_TRUE(waitForScreen(session, halves(firstClip.left, noDepth)));

        // Played on, the left eye of the second clip follows.
        tap(session, XK_space);
        EXPECT_TRUE(waitForScreen(session, halves(secondClip.left, noDepth), 20s));

        EXPECT_EQ(run.output().find("Could Not Load Video"), std::string::npos) << run.output();
        session.display().requestClose(session.window());
        const std::optional<int> code = run.waitForExit(20s);
        ASSERT_TRUE(code.has_value()) << run.log();
        EXPECT_EQ(*code, 0) << run.output() << run.log();
    }
}

// A 3D title whose first dependent-view clip is gone plays on: that clip's
// pictures are the base view in both eyes, the second clip is stereo again,
// the screen says once that the title plays in 2D and the error log says why.
TEST(Bluray3d, ATitleWithoutADependentClipPlaysFlatAndSaysSo)
{
    const fs::path home = makeTempFolder("bluray-3d-flat");
    const fs::path disc = home / "stereo";
    fs::copy(fs::path(STELVANO_BLURAY_FIXTURE_DIR) / "stereo", disc, fs::copy_options::recursive);
    ASSERT_TRUE(fs::remove(disc / "BDMV" / "STREAM" / "01001.m2ts"));
    fs::create_directories(home / ".Stelvano");
    // "3D Mode" item 0: Natural Color.
    std::ofstream(home / ".Stelvano" / "Settings.json") << "{\n\"3D Mode\": 0\n}\n";
    // The program variant that logs each text it renders ("Shown text: ...").
    PlayerSession session(home, disc, {"SDL_AUDIO_DRIVER=dummy"},
                          fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano_interface_test");
    ProgramRun& run = session.run();
    ASSERT_TRUE(session.start("stereo"));
    EXPECT_TRUE(waitForScreen(session, whole(naturalAnaglyph({firstClip.left, firstClip.left})), 30s));
    EXPECT_TRUE(waitForScreen(session, whole(naturalAnaglyph(secondClip)), 20s));
    const std::string message = "Shown text: 3D View Unavailable, Playing in 2D";
    EXPECT_TRUE(waitUntil([&] { return run.output().find(message) != std::string::npos; }, 10s)) << run.output();
    EXPECT_TRUE(run.waitForLog("mvc_view_lost", 10s)) << run.log();
    EXPECT_EQ(run.output().find("Could Not Load Video"), std::string::npos) << run.output();
    // The title starts over at its end and loses the clip again: still one message.
    EXPECT_TRUE(waitForScreen(session, whole(naturalAnaglyph({firstClip.left, firstClip.left})), 20s));
    const std::string output = run.output();
    EXPECT_EQ(output.find(message), output.rfind(message)) << output;
    session.display().requestClose(session.window());
    const std::optional<int> code = run.waitForExit(20s);
    ASSERT_TRUE(code.has_value()) << run.log();
    EXPECT_EQ(*code, 0) << run.output() << run.log();
}

}  // namespace
