// Live photo speed: the real program with its browser bridge, and the
// benchmark playing the browser extension on the bridge socket. For each
// photo request the time from the datagram sent to the program's reply
// (reply_ms), and to the photo on screen (photo_shown_ms), read from the
// window as the user sees it: the centre of the window showing the
// photo's Natural Color anaglyph. The photos are side-by-side pairs of two
// 1920 x 1080 views, shown as they are; two of them in turn, the second with
// its halves exchanged, so that each new photo is told from the one before.
//
// photo_3d_shown_ms: a flat 1920 x 1080 photo sent as "2d", converted with
// the benchmark's depth model (bench/make_bench_model.py, installed under
// the small model's name in a model folder that the benchmark's own catalog
// trusts, in the program variant that reads that catalog), from the request
// to the photo seen in Natural Color: a point inside one of the photo's two
// colour areas turns from the flat colour to that colour seen by both eyes.
// The photos alternate their halves from one request to the next. Then
// screen capture's part (capture_speed.h): frames per second and latency of
// a 1920x1080 30 fps stream.

#include "anaglyph_mix.h"
#include "capture_speed.h"
#include "depth/model_download.h"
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

// The request of a photo in `folder`, sent again while the program answers
// that it is busy with the photo before; the time of the request it takes.
bool sendUntilTaken(BridgeClient& client, const fs::path& socket, const std::string& request, const std::string& taken,
                    Clock::time_point& sent)
{
    std::optional<std::string> reply;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        sent = Clock::now();
        if (!client.send(socket, request)) return false;
        reply = client.receive(5000);
        if (reply == taken) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "the photo request was not taken: %s\n", reply.value_or("no reply").c_str());
    return false;
}

// Median time from a flat photo's request to the photo converted and shown
// in Natural Color; -1 when it could not be measured.
double measurePhoto3dShown()
{
    const fs::path home = makeTempFolder("bench-live-photo-3d");
    const fs::path models = home / "models";
    fs::create_directories(models);
    fs::create_directories(home / ".Stelvano");
    const fs::path installed = models / "DA2-SMALL-560.onnx";
    std::string digest;
    std::error_code ec;
    fs::copy_file(STELVANO_BENCH_MODEL, installed, ec);
    if (ec || !sha256File(installed, digest)) {
        std::fprintf(stderr, "could not install the benchmark model\n");
        return -1;
    }
    // Nothing listens on port 1: no download is made.
    std::ofstream(home / "catalog.txt") << "host 127.0.0.1:1\nmodel DA2-SMALL-560.onnx " << std::string(64, '0')
                                        << " " << digest << "\n";
    // "3D Mode" item 0: Natural Color.
    std::ofstream(home / ".Stelvano" / "Settings.json")
        << "{\n\"3D Mode\": 0,\n\"modelDirectory\": \"" << models.string() << "\"\n}\n";
    const fs::path start = home / "start.png";
    const Colour grey{90, 90, 90}, warm{210, 70, 40}, cold{40, 130, 210};
    if (!writeHalvesPng(start, 640, 480, grey, grey)) return -1;
    std::vector<fs::path> folders;
    for (int i = 0; i < 2; ++i) {
        const fs::path dir = home / ("stelvano-firefox-" + std::to_string(i));
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        if (!writeHalvesPng(dir / "image.png", 1920, 1080, i == 0 ? warm : cold, i == 0 ? cold : warm)) return -1;
        folders.push_back(dir);
    }

    ProgramRun program(STELVANO_CATALOG_EXECUTABLE, home, {start.string()},
                       {"STELVANO_TEST_CATALOG=" + (home / "catalog.txt").string()});
    XDisplay x;
    if (!program.started() || !x.ok() || !program.waitForLog("app_ready")) {
        std::fprintf(stderr, "the program did not start\n%s", program.log().c_str());
        return -1;
    }
    const Window window = x.findWindow("start.png");
    if (!window) return -1;
    const fs::path socket = home / "stelvano-browser-0" / (std::to_string(program.pid()) + ".sock");
    BridgeClient client(home / "bench.sock");
    const std::string taken = "{\"pid\":" + std::to_string(program.pid()) + "}";
    std::this_thread::sleep_for(std::chrono::seconds(1));

    std::vector<double> shown;
    const int rounds = 4;
    for (int round = 0; round < rounds; ++round) {
        const int i = round % 2;
        const std::string request = "{\"directory\":\"" + folders[static_cast<size_t>(i)].string() +
                                    "\",\"format\":\"2d\",\"swap\":false,\"image\":true}";
        Clock::time_point sent;
        if (!sendUntilTaken(client, socket, request, taken, sent)) return -1;
        // A quarter of the way across, inside the photo's left half: its flat
        // colour while it converts, then that colour seen by both eyes.
        const Colour left = i == 0 ? warm : cold;
        const Colour converted = naturalAnaglyphMix(left, left);
        const auto [w, h] = x.size(window);
        Colour seen{};
        const bool ok = waitUntil(
            [&] {
                seen = x.pixel(window, w / 4, h / 2);
                return closeTo(seen, converted, 20);
            },
            std::chrono::seconds(120), std::chrono::milliseconds(1));
        const double shownMs = msSince(sent);
        if (!ok) {
            std::fprintf(stderr, "round %d: the converted photo was not shown (%s)\n%s\n", round,
                         colourText(seen).c_str(), program.log().c_str());
            return -1;
        }
        std::printf("3d round %d: shown %.1f ms\n", round, shownMs);
        // The first conversion also loads the model: it is shown, not counted.
        if (round > 0) shown.push_back(shownMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    x.requestClose(window);
    program.waitForExit();
    return outside::median(shown);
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
    const double photo3dShownMs = measurePhoto3dShown();
    CaptureSpeed capture;
    const bool captured = measureCaptureSpeed(capture);
    std::printf("load: %s\n", loadText().c_str());
    std::printf("live_photo reply_ms=%.2f photo_shown_ms=%.1f photo_3d_shown_ms=%.1f capture_fps=%.1f "
                "capture_latency_ms=%.1f\n",
                outside::median(replies), outside::median(shown), photo3dShownMs, capture.fps, capture.latencyMs);
    return captured && photo3dShownMs >= 0 ? 0 : 1;
}

}  // namespace

int main()
{
    return run();
}
