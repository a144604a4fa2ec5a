// Browser video in the real program: the test plays the browser extension
// (a private session folder, requests on the bridge socket) with the WebRTC
// sending peer of the live tests (tests/live/webrtc_sender.py) sending a
// picture whose halves have two colours. The stream is shown in 3D and flat,
// a mono stream is converted through its depth with colour and depth kept
// together, the live mode ends when the browser goes away, and a new
// connection number restarts the stream. The test program, the program and
// the peer run in one network namespace with only loopback up.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "anaglyph_mix.h"
#include "e2e/browser_extension.h"
#include "e2e/colour_checks.h"
#include "e2e/frame_records.h"
#include "e2e/fullscreen_wm.h"
#include "e2e/player_session.h"
#include "e2e/test_pictures.h"
#include "live/browser_candidates.h"
#include "tests/live/live_services.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <fmt/format.h>

#include <csignal>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const Colour warm{210, 70, 40};
const Colour cold{40, 130, 210};
const Colour green{60, 170, 60};
const Colour yellow{200, 200, 60};
const Colour startColour{90, 90, 90};
const std::string liveTitle = "Stelvano - Browser Video";

std::string rgb(const Colour& c)
{
    return fmt::format("{},{},{}", c[0], c[1], c[2]);
}

// The sending peer on a session folder: its picture's halves are `left` and
// `right`; further options as the sender takes them.
std::unique_ptr<live_test::Child> startSender(const fs::path& dir, const Colour& left, const Colour& right,
                                              const std::vector<std::string>& options = {})
{
    std::vector<std::string> argv = {"/usr/bin/python3", STELVANO_WEBRTC_SENDER, dir.string(), "--halves",
                                     rgb(left) + ":" + rgb(right)};
    argv.insert(argv.end(), options.begin(), options.end());
    const fs::path output = dir.parent_path() / (dir.filename().string() + "-sender.txt");
    return std::make_unique<live_test::Child>(argv, inheritedEnvironment({"PATH=", "HOME="}), output);
}

// The colours at the given fractions of the window's width on the row at
// `fy`, read in one request so that they come from one drawn frame.
std::vector<Colour> rowColours(PlayerSession& session, double fy, const std::vector<double>& fractions)
{
    const auto [w, h] = session.display().size(session.window());
    const int y = static_cast<int>(h * fy);
    XImage* image = XGetImage(session.display().handle(), session.window(), 0, y, w, 1, AllPlanes, ZPixmap);
    std::vector<Colour> colours;
    if (!image) return colours;
    for (double f : fractions) {
        const unsigned long p = XGetPixel(image, std::min(w - 1, static_cast<int>(w * f)), 0);
        colours.push_back({static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                           static_cast<int>(p & 0xff)});
    }
    XDestroyImage(image);
    return colours;
}

class BrowserVideo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The peers gather candidates on every interface: only loopback may be up.
        for (const std::string& address : ownInterfaceAddresses())
            ASSERT_TRUE(isLoopbackAddress(address)) << "run through tests/live/in_loopback_namespace.sh: " << address;
    }

    // Starts the program on a grey picture and waits for its bridge socket.
    void startProgram(const fs::path& home, const std::vector<std::string>& env = {},
                      const fs::path& executable = fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano")
    {
        const fs::path start = home / "start.png";
        ASSERT_TRUE(writeHalvesPng(start, 640, 480, startColour, startColour));
        session_ = std::make_unique<PlayerSession>(home, start, env, executable);
        ASSERT_TRUE(session_->start("start.png"));
        extension_ = std::make_unique<Extension>(home, session_->run().pid());
        ASSERT_TRUE(extension_->socketReady()) << session_->run().log();
    }

    // Asks for the video of a folder whose sender has written its offer.
    ::testing::AssertionResult requestVideo(const fs::path& dir, const std::string& format, bool swap)
    {
        if (!waitUntil([&] { return fs::exists(dir / "offer.sdp"); }, 20s)) {
            return ::testing::AssertionFailure() << "no offer from the sender";
        }
        const std::string taken = "{\"pid\":" + std::to_string(session_->run().pid()) + "}";
        std::optional<std::string> reply;
        // A request while the last picture is still loading is told to wait.
        if (waitUntil(
                [&] {
                    reply = extension_->video(dir, format, swap);
                    return reply == taken;
                },
                20s, 200ms)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "reply " << reply.value_or("none") << "\n" << session_->run().log();
    }

    // The first of two streams on one session folder, playing: the program
    // started in a home of its own shows the sender's warm and cold halves
    // mixed (`first`); the second stream is to send green and yellow, whose
    // mix (`second`) differs from it.
    struct TwoStreams {
        Colour first = naturalAnaglyphMix(warm, cold);
        Colour second = naturalAnaglyphMix(green, yellow);
        fs::path dir;
        std::unique_ptr<live_test::Child> firstSender;
    };
    void playFirstOfTwoStreams(const std::string& name, TwoStreams& streams)
    {
        const fs::path home = makeTempFolder("browser-video-" + name);
        writeSettings(home, 0);
        ASSERT_NO_FATAL_FAILURE(startProgram(home));
        ASSERT_FALSE(closeTo(streams.first, streams.second, 40));
        streams.dir = extension_->session(name);
        streams.firstSender = startSender(streams.dir, warm, cold);
        ASSERT_TRUE(requestVideo(streams.dir, "sbs-full", false));
        ASSERT_TRUE(session_->waitForTitle(liveTitle, 20s));
        ASSERT_TRUE(session_->waitForCentre(streams.first, 20s));
    }

    // How many streams the program started, by its log.
    size_t streamStarts()
    {
        const std::string log = session_->run().log();
        size_t starts = 0;
        for (size_t at = log.find("browser_capture_start"); at != std::string::npos;
             at = log.find("browser_capture_start", at + 1)) {
            ++starts;
        }
        return starts;
    }

    void TearDown() override
    {
        if (!session_) return;
        EXPECT_EQ(closeAndAwaitExit(session_->display(), session_->window(), session_->run()), "");
    }

    std::unique_ptr<PlayerSession> session_;
    std::unique_ptr<Extension> extension_;
};

// In Natural Color a side-by-side stream mixes its two halves everywhere; the
// flat view (key 2) shows the left eye's picture as it is.
TEST_F(BrowserVideo, PlaysTheSendersPictureIn3DAndFlat)
{
    const fs::path home = makeTempFolder("browser-video");
    writeSettings(home, 0);
    ASSERT_NO_FATAL_FAILURE(startProgram(home));
    struct Case {
        const char* name;
        std::string format;
        bool swap;
        Colour mixed;
    };
    const Case cases[] = {
        {"side by side", "sbs-full", false, naturalAnaglyphMix(warm, cold)},
        {"eyes swapped", "sbs-full", true, naturalAnaglyphMix(cold, warm)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = extension_->session("video" + std::to_string(n++));
        auto sender = startSender(dir, warm, cold);
        ASSERT_TRUE(requestVideo(dir, c.format, c.swap));
        EXPECT_TRUE(session_->waitForTitle(liveTitle, 20s));
        EXPECT_TRUE(session_->waitForColourAt(0.5, 0.6, c.mixed, 20s)) << sender->output();
        EXPECT_TRUE(session_->waitForColourAt(0.3, 0.6, c.mixed, 5s));
    }
    session_->input().focus(session_->window());
    session_->input().tapKey(XK_2);
    Colour flat{};
    EXPECT_TRUE(waitUntil(
        [&] {
            flat = session_->colourAt(0.3, 0.6);
            return closeTo(flat, warm, 40) || closeTo(flat, cold, 40);
        },
        10s))
        << "the flat view shows " << colourText(flat);
    EXPECT_TRUE(session_->run().waitForLog("browser_capture_start mono=0 depth=0 half_sbs=0"));
    // Nothing of the session folders or the connection reaches the event log.
    EXPECT_EQ(session_->run().log().find("stelvano-firefox-"), std::string::npos) << session_->run().log();
}

#ifdef STELVANO_CATALOG_EXECUTABLE
// Colour + Depth in fullscreen: the stream's colour in the left half of the
// screen, its depth in the right half. The test model takes the red plane as
// depth, so the warm half is near (bright). The sender exchanges its halves
// twice a second; each picture drawn must go with its own depth map.
TEST_F(BrowserVideo, AMonoStreamIsConvertedWithColourAndDepthPaired)
{
    const fs::path home = makeTempFolder("browser-video-mono");
    ASSERT_TRUE(installPlanesModel(home, 4, "", {"DA2-SMALL-280.onnx", "DA2-SMALL-336.onnx"}));
    FullscreenWindowManager windowManager;
    ASSERT_TRUE(windowManager.running()) << windowManager.error();
    std::vector<std::string> env = catalogEnvironment(home);
    env.push_back("STELVANO_BROWSER_STATS=1");
    ASSERT_NO_FATAL_FAILURE(startProgram(home, env, STELVANO_CATALOG_EXECUTABLE));
    session_->input().tapKey(XK_f);
    ASSERT_TRUE(session_->run().waitForLog("fullscreen_event kind=entered", 10s)) << session_->run().log();

    const fs::path dir = extension_->session("mono");
    auto sender = startSender(dir, warm, cold, {"--swap-seconds", "0.5"});
    ASSERT_TRUE(requestVideo(dir, "2d", false));
    EXPECT_TRUE(session_->waitForTitle(liveTitle, 20s));
    ASSERT_TRUE(session_->run().waitForLog("browser_capture_start mono=1 depth=1 half_sbs=0"));
    ASSERT_TRUE(waitUntil([&] { return session_->run().output().find("Video depth stream ready") != std::string::npos; },
                          60s))
        << session_->run().output() << session_->run().log();

    // Once maps are shown: the colour at the left quarter of the picture and
    // the depth at the same place of the depth half, read together.
    int paired = 0, crossed = 0, warmSeen = 0, coldSeen = 0;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end && paired + crossed < 200) {
        const std::vector<Colour> read = rowColours(*session_, 0.6, {0.125, 0.625, 0.875});
        std::this_thread::sleep_for(20ms);
        if (read.size() != 3) continue;
        const Colour& colour = read[0];
        const Colour& depth = read[1];
        const Colour& otherDepth = read[2];
        if (std::abs(depth[0] - otherDepth[0]) < 60) continue;  // no depth map yet
        const bool near = depth[0] > otherDepth[0];
        if (closeTo(colour, warm, 40)) {
            ++warmSeen;
            near ? ++paired : ++crossed;
        } else if (closeTo(colour, cold, 40)) {
            ++coldSeen;
            near ? ++crossed : ++paired;
        }
    }
    EXPECT_GE(warmSeen, 20);
    EXPECT_GE(coldSeen, 20);
    // A frame without a map of its own (copies for depth are made at most
    // every 50 ms, and a loaded machine makes fewer maps) is drawn with the
    // one before; a colour shown before its map (no delay) crosses at every
    // exchange for as long as the depth lags, about half of the reads here.
    EXPECT_LE(crossed * 4, paired) << paired << " paired, " << crossed << " crossed\n" << session_->run().output();

    // The developer line: the colour is held back behind the depth's lag,
    // never longer than a quarter second.
    ASSERT_TRUE(waitUntil([&] { return session_->run().output().find("Capture depth alignment:") != std::string::npos; },
                          10s))
        << session_->run().output();
    const std::string output = session_->run().output();
    const std::regex line(R"(Capture depth alignment: mean=([0-9.]+) ms, max=([0-9.]+) ms, buffer=([0-9.]+) ms)");
    int lines = 0;
    for (std::sregex_iterator it(output.begin(), output.end(), line), stop; it != stop; ++it) {
        ++lines;
        const double buffer = std::stod((*it)[3]);
        EXPECT_GT(buffer, 0) << it->str();
        EXPECT_LE(buffer, 250) << it->str();
        EXPECT_LE(std::stod((*it)[1]), std::stod((*it)[2])) << it->str();
    }
    EXPECT_GE(lines, 1);

    // The flat view stops video depth (and empties the delay buffer): the
    // stream goes on, and the depth half is the flat mid grey.
    session_->input().tapKey(XK_2);
    Colour colour{}, left{}, right{};
    const bool flat = waitUntil(
        [&] {
            colour = session_->colourAt(0.125, 0.6);
            left = session_->colourAt(0.625, 0.6);
            right = session_->colourAt(0.875, 0.6);
            const Colour midGrey{128, 128, 128};
            return (closeTo(colour, warm, 40) || closeTo(colour, cold, 40)) && closeTo(left, midGrey, 20) &&
                   closeTo(right, midGrey, 20);
        },
        10s, 20ms);
    EXPECT_TRUE(flat) << colourText(colour) << " " << colourText(left) << " " << colourText(right);
}
#endif

// The live mode ends, and the empty view comes back, when the extension stops
// its heartbeat or its session folder goes away; the screen it leaves then
// draws nothing more while nothing changes.
TEST_F(BrowserVideo, EndsWhenTheBrowserGoesAway)
{
    const fs::path home = makeTempFolder("browser-video-end");
    writeSettings(home, 0);
    ASSERT_NO_FATAL_FAILURE(startProgram(home, frameRecords));
    struct Case {
        const char* name;
        std::vector<std::string> senderOptions;
        bool removeFolder;
    };
    const Case cases[] = {
        {"the heartbeat stops", {"--heartbeat-seconds", "2"}, false},
        {"the session folder is removed", {}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = extension_->session("end" + std::to_string(n++));
        auto sender = startSender(dir, warm, cold, c.senderOptions);
        ASSERT_TRUE(requestVideo(dir, "sbs-full", false));
        ASSERT_TRUE(session_->waitForTitle(liveTitle, 20s));
        ASSERT_TRUE(session_->waitForCentre(naturalAnaglyphMix(warm, cold), 20s));
        if (c.removeFolder) fs::remove_all(dir);
        EXPECT_TRUE(session_->waitForTitle("Stelvano", 20s));
        std::this_thread::sleep_for(500ms);
        EXPECT_FALSE(closeTo(session_->centre(), naturalAnaglyphMix(warm, cold), 40))
            << colourText(session_->centre());
        EXPECT_TRUE(drawsNothingOnceSettled(session_->run()));
    }
}

// A peer that goes away without a word (no heartbeat, no end of stream, its
// connection left as it was) ends the live mode as an ended stream does: the
// extension finds "Browser video stream ended." in "error" and the empty view
// comes back, within seconds.
TEST_F(BrowserVideo, APeerThatStopsSendingEndsTheLiveView)
{
    const fs::path home = makeTempFolder("browser-video-silent");
    writeSettings(home, 0);
    ASSERT_NO_FATAL_FAILURE(startProgram(home));
    const fs::path dir = extension_->session("silent");
    auto sender = startSender(dir, warm, cold, {"--no-heartbeat"});
    ASSERT_TRUE(requestVideo(dir, "sbs-full", false));
    ASSERT_TRUE(session_->waitForTitle(liveTitle, 20s));
    ASSERT_TRUE(session_->waitForCentre(naturalAnaglyphMix(warm, cold), 20s));
    ASSERT_EQ(::kill(sender->pid(), SIGSTOP), 0);
    EXPECT_TRUE(session_->waitForTitle("Stelvano", 15s)) << session_->run().log();
    EXPECT_TRUE(waitUntil([&] { return fs::exists(dir / "error"); }, 5s));
    EXPECT_EQ(live_test::readText(dir / "error"), "Browser video stream ended.");
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(closeTo(session_->centre(), naturalAnaglyphMix(warm, cold), 40)) << colourText(session_->centre());
    ::kill(sender->pid(), SIGKILL);
}

// The extension asking again for the video of the folder whose stream is
// shown (a new offer in the same folder) gets the new stream played: the old
// one is stopped, and the "closed" it leaves does not end the new one.
TEST_F(BrowserVideo, ASecondRequestOnTheSameFolderPlays)
{
    TwoStreams streams;
    ASSERT_NO_FATAL_FAILURE(playFirstOfTwoStreams("again", streams));
    const fs::path& dir = streams.dir;
    const Colour& second = streams.second;

    // The extension's new connection: its old offer and answer go, the new
    // peer writes its offer, and the request names the same folder.
    fs::remove(dir / "offer.sdp");
    fs::remove(dir / "answer.sdp");
    auto newSender = startSender(dir, green, yellow);
    ASSERT_TRUE(requestVideo(dir, "sbs-full", false));
    EXPECT_TRUE(session_->waitForCentre(second, 20s)) << newSender->output() << session_->run().log();
    streams.firstSender.reset();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(session_->display().title(session_->window()), liveTitle);
    EXPECT_TRUE(closeTo(session_->centre(), second, 40)) << colourText(session_->centre());
    EXPECT_FALSE(fs::exists(dir / "error")) << live_test::readText(dir / "error");
    EXPECT_EQ(streamStarts(), 2u) << session_->run().log();
}

// A new connection number in "state" (the extension connecting again) makes
// the stream take the new offer: the new sender's picture is shown, and the
// live mode went on all the while.
TEST_F(BrowserVideo, ANewConnectionNumberRestartsTheStream)
{
    TwoStreams streams;
    ASSERT_NO_FATAL_FAILURE(playFirstOfTwoStreams("restart", streams));
    const Colour& second = streams.second;

    auto newSender = startSender(streams.dir, green, yellow, {"--number", "3"});
    bool leftLive = false;
    Colour seen{};
    const bool switched = waitUntil(
        [&] {
            leftLive = leftLive || session_->display().title(session_->window()) != liveTitle;
            seen = session_->centre();
            return closeTo(seen, second, 40);
        },
        30s, 20ms);
    EXPECT_TRUE(switched) << colourText(seen) << "\n" << newSender->output() << session_->run().log();
    EXPECT_FALSE(leftLive);
    streams.firstSender.reset();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(session_->display().title(session_->window()), liveTitle);
    EXPECT_TRUE(closeTo(session_->centre(), second, 40)) << colourText(session_->centre());
    EXPECT_EQ(streamStarts(), 1u) << session_->run().log();
}

}  // namespace
