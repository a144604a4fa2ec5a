// Live photo speed: the real program with its browser bridge, and the
// benchmark playing the browser extension on the bridge socket. For each
// photo request the time from the datagram sent to the program's reply
// (reply_ms), and to the photo on screen (photo_shown_ms), read from the
// window as the user sees it: the centre of the window showing the
// photo's Natural Color anaglyph. The photos are side-by-side pairs of two
// 1920 x 1080 views, shown as they are; two of them in turn, the second with
// its halves exchanged, so that each new photo is told from the one before.
//
// photo_3d_shown_ms (a flat photo converted with the benchmark's depth
// model) is not measured yet and printed as -1. Then screen capture's part
// (capture_speed.h): frames per second and latency of a 1920x1080 30 fps
// stream.

#include "anaglyph_mix.h"
#include "capture_speed.h"
#include "e2e/colour_checks.h"
#include "e2e/program_runner.h"
#include "e2e/test_pictures.h"
#include "outside_view.h"
#include "report_text.h"
#include "tests/live/bridge_client.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;
using Colour = std::array<int, 3>;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int run()
{
    const fs::path home = makeTempFolder("bench-live-photo");
    fs::create_directories(home / ".Stelvano");
    // "3D Mode" item 0: Natural Color.
    std::ofstream(home / ".Stelvano" / "Settings.json") << "{\n\"3D Mode\": 0\n}\n";
    const fs::path start = home / "start.png";
    const Colour grey{90, 90, 90};
    if (!writeHalvesPng(start, 640, 480, grey, grey)) return 1;

    struct Photo {
        fs::path folder;
        Colour shown;
    };
    const Colour pairs[2][2] = {{{210, 70, 40}, {40, 130, 210}}, {{40, 130, 210}, {210, 70, 40}}};
    std::vector<Photo> photos;
    for (int i = 0; i < 2; ++i) {
        const fs::path dir = home / ("stelvano-firefox-" + std::to_string(i));
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        if (!writeHalvesPng(dir / "image.png", 3840, 1080, pairs[i][0], pairs[i][1])) return 1;
        photos.push_back({dir, naturalAnaglyphMix(pairs[i][0], pairs[i][1])});
    }

    ProgramRun program(fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano", home, {start.string()});
    XDisplay x;
    if (!program.started() || !x.ok() || !program.waitForLog("app_ready")) {
        std::fprintf(stderr, "the program did not start\n%s", program.log().c_str());
        return 1;
    }
    const Window window = x.findWindow("start.png");
    if (!window) return 1;
    const fs::path socket = home / "stelvano-browser-0" / (std::to_string(program.pid()) + ".sock");
    BridgeClient client(home / "bench.sock");
    const std::string taken = "{\"pid\":" + std::to_string(program.pid()) + "}";
    std::this_thread::sleep_for(std::chrono::seconds(1));

    std::vector<double> replies, shown;
    const int rounds = 10;
    for (int round = 0; round < rounds; ++round) {
        const Photo& photo = photos[static_cast<size_t>(round % 2)];
        const std::string request =
            "{\"directory\":\"" + photo.folder.string() + "\",\"format\":\"sbs-full\",\"swap\":false,\"image\":true}";
        const auto sent = Clock::now();
        if (!client.send(socket, request)) return 1;
        const std::optional<std::string> reply = client.receive(5000);
        const double replyMs = msSince(sent);
        if (reply != taken) {
            std::fprintf(stderr, "round %d: reply %s\n", round, reply.value_or("none").c_str());
            return 1;
        }
        const bool seen = waitUntil([&] { return closeTo(x.centrePixel(window), photo.shown, 30); },
                                    std::chrono::seconds(20), std::chrono::milliseconds(1));
        const double shownMs = msSince(sent);
        if (!seen) {
            std::fprintf(stderr, "round %d: the photo was not shown (%s)\n", round, colourText(x.centrePixel(window)).c_str());
            std::fprintf(stderr, "%s\n", program.log().c_str());
            return 1;
        }
        std::printf("round %d: reply %.2f ms, shown %.1f ms\n", round, replyMs, shownMs);
        replies.push_back(replyMs);
        shown.push_back(shownMs);
        // The fade and the pre-load of the photo shown settle before the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    x.requestClose(window);
    program.waitForExit();
    CaptureSpeed capture;
    const bool captured = measureCaptureSpeed(capture);
    std::printf("load: %s\n", loadText().c_str());
    std::printf("live_photo reply_ms=%.2f photo_shown_ms=%.1f photo_3d_shown_ms=-1 capture_fps=%.1f "
                "capture_latency_ms=%.1f\n",
                outside::median(replies), outside::median(shown), capture.fps, capture.latencyMs);
    return captured ? 0 : 1;
}

}  // namespace

int main()
{
    return run();
}
