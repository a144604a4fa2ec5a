// A flat video becomes 3D in the real program: with a depth model in the
// model folder that the test's catalog trusts, the "3" key turns 3D on, the
// video depth maps start coming, and in fullscreen "Color + Depth" mode the
// window shows the colour on the left and the depth on the right. The maps
// follow the clip's hard cut between two differently lit scenes and a seek
// back across it; pausing holds them, resuming brings them back; another
// "Depth Conversion" quality restarts the maps with the other model, and
// "Disabled" in "3D Mode" stops them and shows the flat video. A video depth
// model that cannot be had turns 3D off again and says so once.
//
// The program writes a "video_depth_map" record for each map it shows
// (STELVANO_PLAYBACK_RECORDS=1), with the lowest and highest level of the
// map: a map made with the depth range of the scene before a cut would not
// reach both ends of the range.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "media_fixtures.h"

#include "depth/model_download.h"
#include "colour_checks.h"
#include "fullscreen_wm.h"
#include "player_session.h"
#include "program_runner.h"
#include "session_records.h"

#include <X11/keysym.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path testModels = STELVANO_TEST_MODEL_DIR;
const fs::path catalogProgram = STELVANO_CATALOG_EXECUTABLE;

// The test model's depth is the red plane: the left half of each scene is
// near, the right half far. The second scene is lit otherwise (much brighter
// luma, far less red), so that its depth levels lie in another range.
constexpr Colour nearA{240, 60, 40}, farA{30, 60, 200};
constexpr Colour nearB{120, 230, 40}, farB{10, 200, 220};
constexpr double cutTime = 10.0;
// The maps are 16-bit; a map normalised in its own scene's range reaches
// both ends, while one made with the previous scene's range would not.
constexpr int fullLow = 5000, fullHigh = 60000;

// 20 s of 320 x 240 H.264 at 24 frames per second: scene A for 10 s, then a
// hard cut to scene B, with a tone as long as the picture.
fs::path twoSceneClip()
{
    std::string graph;
    const Colour halves[] = {nearA, farA, nearB, farB};
    for (int i = 0; i < 4; ++i) {
        graph += fmt::format("color=c={}:s=160x240:r=24:d={}[h{}];", hex(halves[i]), cutTime, i);
    }
    graph += "[h0][h1]hstack[a];[h2][h3]hstack[b];[a][b]concat=n=2:v=1:a=0[out0]";
    return testMedia("depth_two_scenes.mp4",
                     {"-f", "lavfi", "-i", graph, "-f", "lavfi", "-i",
                      fmt::format("sine=frequency=440:sample_rate=48000:duration={}", 2 * cutTime), "-c:v", "libx264",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest"});
}

struct MapRecord {
    double frameTime = 0;
    uint64_t generation = 0;
    int width = 0, height = 0;
    int low = 0, high = 0;
};

std::vector<MapRecord> mapRecords(const std::string& log)
{
    std::vector<MapRecord> maps;
    for (const SessionRecord& r : sessionRecords(log)) {
        if (r.event() != "video_depth_map") continue;
        MapRecord m;
        unsigned long long generation = 0;
        int mean = 0;
        if (std::sscanf(r.text.c_str(), "video_depth_map frame_time=%lf generation=%llu size=%dx%d low=%d high=%d mean=%d",
                        &m.frameTime, &generation, &m.width, &m.height, &m.low, &m.high, &mean) == 7) {
            m.generation = generation;
            maps.push_back(m);
        }
    }
    return maps;
}

std::string mapText(const MapRecord& m)
{
    return fmt::format("map of {:.3f} s (generation {}, {}x{}) levels {}..{}", m.frameTime, m.generation, m.width,
                       m.height, m.low, m.high);
}

bool isGrey(const Colour& c)
{
    return std::abs(c[0] - c[1]) <= 8 && std::abs(c[1] - c[2]) <= 8;
}

// The time a "Menu choice" took, from the program's output.
std::optional<double> menuChoiceMs(const std::string& output, const std::string& choice)
{
    const std::string prefix = "Menu choice " + choice + " took ";
    const size_t at = output.find(prefix);
    if (at == std::string::npos) return std::nullopt;
    return std::stod(output.substr(at + prefix.size()));
}

class VideoDepthSession {
public:
    VideoDepthSession(const fs::path& home, const fs::path& clip, const std::vector<std::string>& env,
                      const fs::path& program = catalogProgram)
        : session(home, clip, env, program)
    {
    }

    std::vector<MapRecord> maps() { return mapRecords(session.run().log()); }

    // Waits for a map that `wanted` accepts and returns the first such.
    template <class Wanted>
    std::optional<MapRecord> waitForMap(Wanted wanted, std::chrono::milliseconds timeout)
    {
        std::optional<MapRecord> found;
        waitUntil(
            [&] {
                for (const MapRecord& m : maps()) {
                    if (wanted(m)) {
                        found = m;
                        return true;
                    }
                }
                return false;
            },
            timeout, 50ms);
        return found;
    }

    // True when no map came during `quiet` after `settle` (maps on their
    // way when the work stopped have arrived by then).
    bool mapsStopped(std::chrono::milliseconds settle, std::chrono::milliseconds quiet)
    {
        std::this_thread::sleep_for(settle);
        const size_t before = maps().size();
        std::this_thread::sleep_for(quiet);
        return maps().size() == before;
    }

    void tap(KeySym key)
    {
        // Other tests' windows on the display may take the focus.
        session.input().focus(session.window());
        session.input().tapKey(key);
    }

    // The window's colour, depth-near and depth-far samples in "Color + Depth".
    struct Halves {
        Colour colourNear, depthNear, depthFar;
    };
    Halves halves()
    {
        return {session.colourAt(0.125, 0.5), session.colourAt(0.625, 0.5), session.colourAt(0.875, 0.5)};
    }

    PlayerSession session;
};

std::string halvesText(const VideoDepthSession::Halves& h)
{
    return "colour " + colourText(h.colourNear) + ", depth near " + colourText(h.depthNear) + ", depth far " +
           colourText(h.depthFar);
}

// A home for the program: an empty model folder, and settings that choose it
// and "Color + Depth" ("3D Mode" item 4).
fs::path prepareHome(const std::string& name)
{
    const fs::path home = makeTempFolder(name);
    fs::create_directories(home / "models");
    fs::create_directories(home / ".Stelvano");
    std::ofstream(home / ".Stelvano" / "Settings.json")
        << "{\n\"3D Mode\": 4,\n\"modelDirectory\": \"" << (home / "models").string() << "\"\n}\n";
    return home;
}

TEST(VideoDepth, AFlatVideoPlaysWithDepthMapsThatFollowCutsSeeksAndTheMenu)
{
    const fs::path clip = twoSceneClip();
    ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = prepareHome("video-depth");
    const fs::path models = home / "models";
    std::ofstream catalog(home / "catalog.txt");
    // Nothing listens on port 1: the test must succeed without any download.
    catalog << "host 127.0.0.1:1\n";
    for (const char* name : {"DA2-SMALL-280.onnx", "DA2-SMALL-336.onnx"}) {
        fs::copy_file(testModels / "depth_planes.onnx", models / name);
        std::string digest;
        ASSERT_TRUE(sha256File(models / name, digest));
        catalog << "model " << name << " " << std::string(64, '0') << " " << digest << "\n";
    }
    catalog.close();

    // Xvfb has no window manager, and going fullscreen needs one.
    FullscreenWindowManager windowManager;
    ASSERT_TRUE(windowManager.running()) << windowManager.error();
    VideoDepthSession s(home, clip,
                        {"STELVANO_TEST_CATALOG=" + (home / "catalog.txt").string(), "STELVANO_PLAYBACK_RECORDS=1"});
    ProgramRun& run = s.session.run();
    ASSERT_TRUE(s.session.start(clip.filename().string()));
    ASSERT_TRUE(s.session.waitForColourAt(0.25, 0.5, nearA, 30s));

    // "Color + Depth" draws in fullscreen.
    s.tap(XK_f);
    ASSERT_TRUE(run.waitForLog("fullscreen_event kind=entered", 10s)) << run.log();
    s.tap(XK_3);
    ASSERT_TRUE(waitUntil([&] { return run.output().find("Video depth stream ready: ") != std::string::npos; }, 60s))
        << run.output() << run.log();

    // Colour on the left; on the right the depth: white where near, dark where far.
    VideoDepthSession::Halves h{};
    EXPECT_TRUE(waitUntil(
        [&] {
            h = s.halves();
            return closeTo(h.colourNear, nearA, videoTolerance) && isGrey(h.depthNear) && isGrey(h.depthFar) &&
                   h.depthNear[0] > h.depthFar[0] + 150;
        },
        20s))
        << halvesText(h) << "\n"
        << run.log();

    // The maps keep coming while the video plays, for later and later frames.
    const std::vector<MapRecord> first = s.maps();
    ASSERT_FALSE(first.empty());
    const MapRecord firstMap = first.front();
    ASSERT_TRUE(s.waitForMap([&](const MapRecord& m) { return m.frameTime > firstMap.frameTime + 1.0; }, 20s))
        << run.log();
    EXPECT_TRUE(waitUntil([&] { return s.maps().size() >= first.size() + 5; }, 20s)) << run.log();
    EXPECT_GE(firstMap.high, fullHigh) << mapText(firstMap);
    EXPECT_LE(firstMap.low, fullLow) << mapText(firstMap);

    // The hard cut: the first map after it already spans the whole range of
    // the new scene, in which near is far less red than before.
    const std::optional<MapRecord> afterCut = s.waitForMap(
        [&](const MapRecord& m) { return m.generation == firstMap.generation && m.frameTime >= cutTime; }, 30s);
    ASSERT_TRUE(afterCut) << run.log();
    EXPECT_GE(afterCut->high, fullHigh) << mapText(*afterCut);
    EXPECT_LE(afterCut->low, fullLow) << mapText(*afterCut);
    EXPECT_TRUE(waitUntil(
        [&] {
            h = s.halves();
            return closeTo(h.colourNear, nearB, videoTolerance) && isGrey(h.depthNear) &&
                   h.depthNear[0] > h.depthFar[0] + 150;
        },
        10s))
        << halvesText(h);

    // Paused, no frame is offered and no map comes; resumed, they come again.
    s.tap(XK_space);
    EXPECT_TRUE(s.mapsStopped(1500ms, 1500ms)) << run.log();
    const size_t paused = s.maps().size();
    s.tap(XK_space);
    EXPECT_TRUE(waitUntil([&] { return s.maps().size() >= paused + 5; }, 20s)) << run.log();

    // A seek back 15 s lands in the first scene: the maps of the new
    // generation have that scene's range at once.
    s.tap(XK_Left);
    const std::optional<MapRecord> afterSeek =
        s.waitForMap([&](const MapRecord& m) { return m.generation > firstMap.generation; }, 30s);
    ASSERT_TRUE(afterSeek) << run.log();
    EXPECT_LT(afterSeek->frameTime, cutTime) << mapText(*afterSeek);
    EXPECT_GE(afterSeek->high, fullHigh) << mapText(*afterSeek);
    EXPECT_LE(afterSeek->low, fullLow) << mapText(*afterSeek);
    EXPECT_TRUE(run.waitForLog("seek_shown", 20s)) << run.log();

    // "Balanced" quality: the processor restarts with the 336 model, whose
    // maps are larger; the depth view stays up meanwhile.
    s.tap(XK_F10);
    ASSERT_TRUE(waitUntil([&] { return menuChoiceMs(run.output(), "Depth Conversion=1").has_value(); }, 60s))
        << run.output();
    const std::optional<MapRecord> larger =
        s.waitForMap([&](const MapRecord& m) { return m.width > firstMap.width; }, 30s);
    ASSERT_TRUE(larger) << run.output() << run.log();
    EXPECT_GT(larger->height, firstMap.height) << mapText(*larger);
    EXPECT_NE(run.output().find("Video depth model loaded: " + (models / "DA2-SMALL-336.onnx").string()),
              std::string::npos)
        << run.output();
    EXPECT_TRUE(waitUntil(
        [&] {
            h = s.halves();
            return isGrey(h.depthNear) && isGrey(h.depthFar) && h.depthNear[0] > h.depthFar[0] + 150;
        },
        10s))
        << halvesText(h);

    // "Disabled": no more maps, and the flat video fills the window again.
    s.tap(XK_F9);
    ASSERT_TRUE(waitUntil([&] { return menuChoiceMs(run.output(), "3D Mode=10").has_value(); }, 60s)) << run.output();
    EXPECT_TRUE(s.mapsStopped(1000ms, 1500ms)) << run.log();
    Colour right{};
    EXPECT_TRUE(waitUntil(
        [&] {
            right = s.session.colourAt(0.875, 0.5);
            return closeTo(right, farA, videoTolerance) || closeTo(right, farB, videoTolerance);
        },
        10s))
        << colourText(right);

    // Neither choice held the frame loop up.
    for (const char* choice : {"Depth Conversion=1", "3D Mode=10"}) {
        const std::optional<double> ms = menuChoiceMs(run.output(), choice);
        ASSERT_TRUE(ms) << choice;
        EXPECT_LT(*ms, 1000.0) << choice;
    }

    s.session.display().requestClose(s.session.window());
    const auto code = run.waitForExit(30s);
    ASSERT_TRUE(code.has_value()) << run.output();
    EXPECT_EQ(*code, 0) << run.output();
    const std::optional<SessionRecord> stats = lastRecord(run.log(), "video_depth_stats");
    const std::optional<SessionRecord> playback = lastRecord(run.log(), "playback_stats");
    ASSERT_TRUE(stats && playback) << run.log();
    EXPECT_GE(detail(stats->text, "taken").value_or(0), 20) << stats->text;
    EXPECT_GE(detail(stats->text, "shown").value_or(0), 20) << stats->text;
    // The video pacing with the depth intake never took a long step.
    EXPECT_LT(detail(playback->text, "pacing_worst_ms").value_or(1e9), 1000.0) << playback->text;
}

// Counts the non-overlapping occurrences of `text` in `output`.
int occurrences(const std::string& output, const std::string& text)
{
    int count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
    return count;
}

TEST(VideoDepth, AModelThatCannotBeHadTurnsThreeDOffAndSaysSoOnce)
{
    const fs::path clip = twoSceneClip();
    ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
    // An empty model folder, and the built-in catalog names no server: the
    // model cannot be had.
    const fs::path home = prepareHome("video-depth-failure");
    // The program variant that logs each text it renders ("Shown text: ...").
    VideoDepthSession s(home, clip, {}, fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano_interface_test");
    ProgramRun& run = s.session.run();
    ASSERT_TRUE(s.session.start(clip.filename().string()));
    ASSERT_TRUE(s.session.waitForColourAt(0.25, 0.5, nearA, 30s));
    s.tap(XK_3);
    ASSERT_TRUE(waitUntil([&] { return run.output().find("Shown text: Could Not Generate Video Depth") != std::string::npos; },
                          60s))
        << run.output();
    const std::string output = run.output();
    EXPECT_LT(output.find("Shown text: Loading Video Depth Model"),
              output.find("Shown text: Could Not Generate Video Depth"))
        << output;
    EXPECT_NE(output.find("Video depth inference failed: "), std::string::npos) << output;

    // 3D is off: the flat video plays on, whole, and nothing tries again.
    EXPECT_TRUE(s.session.waitForColourAt(0.75, 0.5, farA, 10s));
    std::this_thread::sleep_for(2s);
    const std::string later = run.output();
    EXPECT_EQ(occurrences(later, "Video depth inference failed: "), 1) << later;
    EXPECT_EQ(occurrences(later, "Shown text: Could Not Generate Video Depth"), 1) << later;
    EXPECT_EQ(later.find("Video depth stream ready"), std::string::npos) << later;
}

}  // namespace
