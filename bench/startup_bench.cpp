// Start-up speed: from process start to the first presented frame that shows
// the picture, for a 24-megapixel JPEG and a 4K PNG, next to the time the
// decoder alone takes for the same file, and the program's peak memory.
//
// The program is started for real; the frame is watched on the X display, so
// what is measured is what the user sees.
//
// Besides, the start-up seen wholly from outside, next to the image viewer
// feh on the same file: each is launched in turn on a picture with a centre
// mark (outside_view.h), in a window of the same size at the same place, and
// the screen is read from the moment before the process is made until the
// picture itself shows there.

#include "outside_view.h"

#include "common/session_log.h"
#include "e2e/program_runner.h"
#include "render/image_loader.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

struct StartupResult {
    double firstFrameMs = -1;
    double peakMb = 0;
};

bool closeTo(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance)
{
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    }
    return true;
}

// Runs the program on the picture and waits until its window's centre shows
// the picture's centre colour.
StartupResult measureStartup(const fs::path& picture, const std::array<int, 3>& centreColour, const fs::path& home)
{
    StartupResult result;
    // A heavily loaded server may refuse a connection for a moment.
    std::unique_ptr<XDisplay> connection = std::make_unique<XDisplay>();
    for (int i = 0; i < 100 && !connection->ok(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        connection = std::make_unique<XDisplay>();
    }
    XDisplay& x = *connection;
    if (!x.ok()) {
        std::fprintf(stderr, "cannot open the X display\n");
        return result;
    }
    // A window of an earlier run that is still closing must not be taken for this one's.
    while (x.findWindow(picture.filename().string(), std::chrono::seconds(0))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto start = Clock::now();
    pid_t pid = -1;
    {
        std::vector<std::string> env = {"HOME=" + home.string(), "SDL_AUDIO_DRIVER=dummy",
                                        "XDG_RUNTIME_DIR=" + home.string()};
        if (const char* d = std::getenv("DISPLAY")) env.push_back(std::string("DISPLAY=") + d);
        std::string exe = (fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano").string();
        std::string arg = picture.string();
        char* argv[] = {exe.data(), arg.data(), nullptr};
        std::vector<char*> cenv;
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, cenv.data()) != 0) {
            std::fprintf(stderr, "cannot start %s\n", exe.c_str());
            return result;
        }
    }
    const Window window = x.findWindow(picture.filename().string(), std::chrono::seconds(60));
    if (!window) std::fprintf(stderr, "no window titled %s\n", picture.filename().string().c_str());
    while (window && Clock::now() - start < std::chrono::seconds(60)) {
        // A frame at any fade level that already shows the picture's colour.
        if (closeTo(x.centrePixel(window), centreColour, 48)) {
            result.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (window) x.requestClose(window);
    int status = 0;
    struct rusage usage {};
    for (int i = 0; i < 3000 && wait4(pid, &status, WNOHANG, &usage) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (kill(pid, 0) == 0) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
    }
    result.peakMb = usage.ru_maxrss / 1024.0;
    return result;
}

double measureDecodeMs(const fs::path& picture)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        SDL_Surface* s = loadImage(picture.string());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!s) return -1;
        SDL_DestroySurface(s);
        best = std::min(best, ms);
    }
    return best;
}

bool makePicture(const fs::path& path, int w, int h)
{
    // A busy test pattern (realistic decode cost) with a solid box at the centre.
    const std::string filter = "testsrc2=s=" + std::to_string(w) + "x" + std::to_string(h) +
                               ",drawbox=x=" + std::to_string(w / 2 - 200) + ":y=" + std::to_string(h / 2 - 200) +
                               ":w=400:h=400:color=0x30a050:t=fill";
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i '" + filter + "' -frames:v 1 -q:v 3 '" +
                                path.string() + "'";
    return std::system(command.c_str()) == 0;
}

// One launch seen from outside: until the mark first shows (at any fade
// level) and until it is fully shown; -1 when it never did.
struct OutsideStart {
    double shownMs = -1;
    double fullMs = -1;
};

OutsideStart launchAndWatch(outside::ScreenReader& screen, const std::vector<std::string>& argv,
                            const fs::path& home, const outside::CentreMark& mark, const std::string& title)
{
    using namespace outside;
    OutsideStart result;
    // Whatever the last run left on screen is gone first.
    Colour left{}, right{};
    const auto clearBy = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < clearBy && screen.readMark(left, right) && markFraction(mark, left, right) >= markShownFraction) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Launched run(argv, {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + home.string(), "SDL_AUDIO_DRIVER=dummy"},
                 home / "output.txt");
    if (!run.started()) return result;
    const auto deadline = run.start() + std::chrono::seconds(60);
    if (const auto shown = waitForMark(screen, mark, markShownFraction, deadline)) {
        result.shownMs = msBetween(run.start(), *shown);
        if (const auto full = waitForMark(screen, mark, markFullFraction, deadline)) {
            result.fullMs = msBetween(run.start(), *full);
        }
    }
    run.close(screen, title);
    return result;
}

struct OutsideFigures {
    double programMs = -1, programFullMs = -1, peerMs = -1;
};

// The program and the peer, launched in turn on the same picture (one
// warm-up each, then `runs` each); the medians.
bool measureOutside(const fs::path& folder, int runs, OutsideFigures& figures)
{
    using namespace outside;
    const CentreMark mark{{230, 40, 40}, {40, 40, 230}};
    constexpr int w = 6000, h = 4000;
    fs::create_directories(folder / "outside");
    const fs::path picture = folder / "outside" / "photo24mp.jpg";
    if (!writeMarkedJpeg(picture, w, h, mark)) return false;
    ScreenReader screen;
    if (!screen.ok()) return false;
    const WindowPlace place = centredWindowFor(w, h, screen.width(), screen.height());
    const fs::path programHome = folder / "home-outside", peerHome = folder / "home-feh";
    fs::create_directories(programHome);
    fs::create_directories(peerHome);
    const std::vector<std::string> program = {(fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano").string(),
                                              picture.string()};
    const std::vector<std::string> peer = fehCommand(place, {picture.string()});
    const std::string title = picture.filename().string();
    std::vector<double> programMs, programFullMs, peerMs;
    for (int run = -1; run < runs; ++run) {
        const OutsideStart p = launchAndWatch(screen, program, programHome, mark, title);
        const OutsideStart f = launchAndWatch(screen, peer, peerHome, mark, title);
        if (p.shownMs < 0 || f.shownMs < 0) {
            std::fprintf(stderr, "the marked picture never appeared (%s)\n", p.shownMs < 0 ? "stelvano" : "feh");
            return false;
        }
        if (run < 0) continue;  // the warm-up: files and libraries into the page cache
        programMs.push_back(p.shownMs);
        programFullMs.push_back(p.fullMs);
        peerMs.push_back(f.shownMs);
    }
    figures = {median(programMs), median(programFullMs), median(peerMs)};
    std::printf("outside, from the launch to the picture on screen (%dx%d window at %d,%d for both, median of %d "
                "each, alternating): stelvano %.0f ms (fully faded in %.0f ms), feh %.0f ms\n",
                place.width, place.height, place.x, place.y, runs, figures.programMs, figures.programFullMs,
                figures.peerMs);
    return true;
}

}  // namespace

// A window that closes while it is being read is not an error of the benchmark.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

int main()
{
    XSetErrorHandler(ignoreXErrors);
    const fs::path folder = makeTempFolder("bench-startup");
    // Each picture in a folder of its own: a neighbour in the same folder
    // would be pre-loaded right after start-up and count in its memory.
    fs::create_directories(folder / "jpeg");
    fs::create_directories(folder / "png");
    const fs::path jpeg = folder / "jpeg" / "photo24mp.jpg";
    const fs::path png = folder / "png" / "frame4k.png";
    if (!makePicture(jpeg, 6000, 4000) || !makePicture(png, 3840, 2160)) {
        std::fprintf(stderr, "could not make the test pictures with ffmpeg\n");
        return 1;
    }
    const std::array<int, 3> boxColour{0x30, 0xa0, 0x50};
    double firstFrame[2], decode[2], peakOf[2] = {0, 0}, peak = 0;
    const fs::path pictures[2] = {jpeg, png};
    const char* names[2] = {"jpeg", "png"};
    const double pixels[2] = {6000.0 * 4000.0, 3840.0 * 2160.0};
    for (int i = 0; i < 2; ++i) {
        decode[i] = measureDecodeMs(pictures[i]);
        const fs::path home = folder / (std::string("home-") + names[i]);
        fs::create_directories(home);
        // One warm-up run so that the files and libraries are in the page cache.
        measureStartup(pictures[i], boxColour, home);
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            const StartupResult r = measureStartup(pictures[i], boxColour, home);
            if (r.firstFrameMs < 0) {
                std::fprintf(stderr, "the %s picture never appeared\n", names[i]);
                return 1;
            }
            best = std::min(best, r.firstFrameMs);
            peakOf[i] = std::max(peakOf[i], r.peakMb);
            peak = std::max(peak, r.peakMb);
        }
        firstFrame[i] = best;
        // Targets: the first frame within the decode time plus 300 ms, and
        // memory under three decoded RGBA pictures plus 150 MB.
        const double memoryLimit = 3 * pixels[i] * 4 / (1024.0 * 1024.0) + 150;
        std::printf("%s first frame: %.0f ms (decode alone %.0f ms, limit %.0f ms), peak memory %.0f MB (limit %.0f MB)\n",
                    names[i], firstFrame[i], decode[i], decode[i] + 300, peakOf[i], memoryLimit);
    }
    std::printf("peak memory: %.0f MB\n", peak);
    OutsideFigures outsideFigures;
    if (!measureOutside(folder, 5, outsideFigures)) {
        std::fprintf(stderr, "could not measure the start-up from outside\n");
        return 1;
    }
    // Target: no slower than the peer.
    std::printf("startup jpeg_first_frame_ms=%.0f jpeg_decode_ms=%.0f png_first_frame_ms=%.0f png_decode_ms=%.0f "
                "peak_mb=%.0f outside_first_frame_ms=%.0f feh_first_frame_ms=%.0f\n",
                firstFrame[0], decode[0], firstFrame[1], decode[1], peak, outsideFigures.programMs,
                outsideFigures.peerMs);
    fs::remove_all(folder);
    return 0;
}
