// Stepping speed: from the key press to the first presented frame that shows
// the next picture, for a folder of twenty 12-megapixel JPEGs, once with the
// neighbour pre-load having decoded the picture (the normal forward step) and
// once without (a step against the pre-load's direction, which must decode
// on the spot), next to the time the decoder alone takes for one picture,
// and the program's CPU use while it shows a still picture.
//
// The program runs for real and is driven with XTEST key presses; frames are
// watched on the X display, so what is measured is what the user sees. A key
// is only sent once the step rules allow a step: the last picture is on
// screen, 0.3 s have passed since it appeared (more than the 0.25 s guard of
// 3D output and the time its fade-in takes to pass 0.75), no pre-load is
// running (neither its decode nor its resampling to the upscale size) and the
// program has gone idle (the pre-loaded picture is adopted). The times
// printed are therefore from the moment a step is allowed. Each step also
// shows the program's own account of its load from the session log; what
// remains of the step is the wait for the frame.
//
// Besides, the pre-loaded step seen wholly from outside, next to the image
// viewer feh on the same files: pictures with a centre mark of their own
// (outside_view.h), each viewer in a window of the same size at the same
// place, the key sent once the viewer has shown the picture fully and gone
// idle, and the screen read from the key until the next picture itself
// shows there.

#include "outside_view.h"

#include "e2e/program_runner.h"
#include "e2e/session_records.h"
#include "e2e/x_input.h"
#include "render/image_loader.h"

#include <SDL3/SDL.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Colour = std::array<int, 3>;

constexpr int pictureCount = 20;
constexpr int pictureWidth = 4000, pictureHeight = 3000;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using outside::cpuSeconds;
using outside::median;

int distance(const Colour& a, const Colour& b)
{
    int d = 0;
    for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// The colour at a hue (degrees) with saturation 0.8 and value 0.9.
Colour colourAtHue(double hue)
{
    hue = std::fmod(hue, 360.0);
    const double v = 0.9, chroma = v * 0.8, low = v - chroma;
    const double h = hue / 60.0, mid = low + chroma * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    const auto level = [](double x) { return static_cast<int>(std::lround(x * 255)); };
    switch (static_cast<int>(h)) {
    case 0: return {level(v), level(mid), level(low)};
    case 1: return {level(mid), level(v), level(low)};
    case 2: return {level(low), level(v), level(mid)};
    case 3: return {level(low), level(mid), level(v)};
    case 4: return {level(mid), level(low), level(v)};
    default: return {level(v), level(low), level(mid)};
    }
}

// Twenty hues around the wheel, taken 7 apart so that neighbours in the
// folder differ by about 126 degrees.
Colour centreColourOf(int index)
{
    return colourAtHue(((index * 7) % pictureCount) * 360.0 / pictureCount);
}

// The centre mark of picture `index` of the outside measure: two opposite
// hues, turned by 126 degrees from one picture to the next, so that no
// picture's mark reads as its neighbour's.
outside::CentreMark outsideMarkOf(int index)
{
    const double hue = index * 126.0;
    return {colourAtHue(hue), colourAtHue(hue + 180)};
}

std::string pictureName(int index)
{
    return fmt::format("photo{:02}.jpg", index + 1);
}

// A busy test pattern (realistic decode cost) with a solid box of the
// picture's colour at the centre.
bool makePicture(const fs::path& path, const Colour& colour)
{
    const std::string filter = fmt::format(
        "testsrc2=s={}x{},drawbox=x={}:y={}:w=600:h=600:color=0x{:02x}{:02x}{:02x}:t=fill", pictureWidth,
        pictureHeight, pictureWidth / 2 - 300, pictureHeight / 2 - 300, colour[0], colour[1], colour[2]);
    const std::string command =
        fmt::format("ffmpeg -loglevel error -y -f lavfi -i '{}' -frames:v 1 -q:v 3 '{}'", filter, path.string());
    return std::system(command.c_str()) == 0;
}

bool makeFolder(const fs::path& folder)
{
    std::vector<std::thread> workers;
    std::vector<char> ok(pictureCount, 0);
    for (int i = 0; i < pictureCount; ++i) {
        workers.emplace_back([&, i] { ok[i] = makePicture(folder / pictureName(i), centreColourOf(i)); });
    }
    for (auto& w : workers) w.join();
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

double measureDecodeMs(const fs::path& picture)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        SDL_Surface* s = loadImage(picture.string());
        const double ms = msSince(start);
        if (!s) return -1;
        SDL_DestroySurface(s);
        times.push_back(ms);
    }
    return median(times);
}

// The program's own account of a step's load, from the records its session
// log gained since the key was sent: the milliseconds from
// "image_prepare_start" to "image_ready" (taking the decoded picture to the
// GPU), and those of a decode that ran before it (a picture that was not
// pre-loaded is decoded on the spot; 0 when there was none).
struct LoadRecord {
    double loadMs = -1;
    double decodeMs = 0;
};

LoadRecord loadSince(const std::string& logTail)
{
    LoadRecord r;
    double decodeStart = -1, prepareStart = -1;
    for (const SessionRecord& record : sessionRecords(logTail)) {
        const std::string event = record.event();
        if (prepareStart < 0) {
            if (event == "image_decode_start") decodeStart = record.ms;
            if (event == "image_decode_end" && decodeStart >= 0) r.decodeMs = record.ms - decodeStart;
            if (event == "image_prepare_start") prepareStart = record.ms;
        } else if (event == "image_ready") {
            r.loadMs = record.ms - prepareStart;
            break;
        }
    }
    return r;
}

struct StepTime {
    double shownMs = -1;  // first frame with the new picture, at any fade level
    LoadRecord load;
};

class SteppingRun {
public:
    SteppingRun(const fs::path& folder, const fs::path& home)
        : run_(fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano", home, {(folder / pictureName(0)).string()}),
          input_(x_.handle())
    {
    }

    bool start(std::string& error)
    {
        if (!run_.started() || !x_.ok() || !input_.available()) {
            error = "the program did not start, or there is no X display with XTEST";
            return false;
        }
        window_ = x_.findWindow(pictureName(0), 60s);
        if (!window_) {
            error = "no window titled " + pictureName(0) + "\n" + run_.output();
            return false;
        }
        input_.focus(window_);
        shown_ = 0;
        return waitUntilAllowed(error);
    }

    // Sends the key and times the step to `target`; false with the error
    // when the picture never shows.
    bool step(KeySym key, int target, StepTime& t, std::string& error)
    {
        const Colour from = centreColourOf(shown_), to = centreColourOf(target);
        const size_t logMark = run_.log().size();
        const auto start = Clock::now();
        input_.tapKey(key);
        while (msSince(start) < 10000) {
            const Colour c = x_.centrePixel(window_);
            // The old picture's box is gone and the colour is the new one's, or
            // on its way there while the picture fades in.
            if (distance(c, from) > 40 && distance(c, to) < distance(c, from)) {
                t.shownMs = msSince(start);
                break;
            }
            std::this_thread::sleep_for(500us);
        }
        if (t.shownMs < 0) {
            const Colour c = x_.centrePixel(window_);
            error = fmt::format("{} pressed on {}: {} never showed; the window shows \"{}\" ({}, {}, {})\n{}",
                                XKeysymToString(key), pictureName(shown_), pictureName(target), x_.title(window_),
                                c[0], c[1], c[2], run_.log());
            return false;
        }
        shown_ = target;
        shownAt_ = Clock::now();
        if (!waitUntilAllowed(error)) return false;
        t.load = loadSince(run_.log().substr(logMark));
        return true;
    }

    double idleCpuPercent()
    {
        std::this_thread::sleep_for(1s);
        const auto start = Clock::now();
        const double before = cpuSeconds(run_.pid());
        std::this_thread::sleep_for(3s);
        const double after = cpuSeconds(run_.pid());
        const double seconds = msSince(start) / 1000;
        return before < 0 || after < 0 ? -1 : 100 * (after - before) / seconds;
    }

    bool quit()
    {
        input_.tapKey(XK_Escape);
        if (run_.waitForExit(30s)) return true;
        x_.requestClose(window_);
        return run_.waitForExit(30s).has_value();
    }

    int shown() const { return shown_; }

private:
    // Whether the program used next to no CPU over the last 100 ms: the frame
    // that finished a pre-load's resampling and the one that adopts its
    // picture are done, as they are long before a user looking at a picture
    // presses the next key.
    bool programIsIdle()
    {
        const double before = cpuSeconds(run_.pid());
        std::this_thread::sleep_for(100ms);
        const double after = cpuSeconds(run_.pid());
        return before >= 0 && after >= 0 && after - before < 0.01;
    }

    // The step rules allow the next step once the picture has faded in, the
    // guard has passed and no pre-load is running (its decode, its resampling
    // or its adoption).
    bool waitUntilAllowed(std::string& error)
    {
        const auto end = Clock::now() + 30s;
        while (Clock::now() < end) {
            const std::string log = run_.log();
            // A pre-load ends with its picture resampled to the upscale
            // resolution, after the decode.
            const bool decodesDone = countRecords(log, "image_decode_start") == countRecords(log, "image_decode_end") &&
                                     countRecords(log, "image_gpu_upscale_start") ==
                                         countRecords(log, "image_gpu_upscale");
            const bool settled = distance(x_.centrePixel(window_), centreColourOf(shown_)) <= 12 &&
                                 x_.title(window_) == pictureName(shown_);
            if (decodesDone && settled && Clock::now() - shownAt_ > 300ms && programIsIdle()) return true;
            std::this_thread::sleep_for(5ms);
        }
        error = "the program did not settle on " + pictureName(shown_) + "\n" + run_.log();
        return false;
    }

    ProgramRun run_;
    XDisplay x_;
    XInput input_;
    Window window_ = 0;
    int shown_ = 0;
    Clock::time_point shownAt_ = Clock::now();
};

constexpr int outsidePictureCount = 10;

std::string outsidePictureName(int index)
{
    return fmt::format("step{:02}.jpg", index + 1);
}

// One viewer stepping through the outside pictures: the milliseconds from
// each key to the next picture's first showing; false with the error when
// a picture never showed.
bool stepFromOutside(outside::ScreenReader& screen, XInput& input, const std::vector<std::string>& argv,
                     const fs::path& home, std::vector<double>& stepMs, std::string& error)
{
    using namespace outside;
    Launched run(argv, {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + home.string(), "SDL_AUDIO_DRIVER=dummy"},
                 home / "output.txt");
    if (!run.started()) {
        error = "could not start " + argv[0];
        return false;
    }
    const auto shownFully = [&](int index, Clock::time_point deadline) {
        return waitForMark(screen, outsideMarkOf(index), markFullFraction, deadline).has_value();
    };
    if (!shownFully(0, Clock::now() + 60s)) {
        error = argv[0] + " never showed " + outsidePictureName(0);
        return false;
    }
    for (int i = 1; i < outsidePictureCount; ++i) {
        // A user looks at the picture a while: it has faded in, and what the
        // viewer does after showing it (a pre-load) is done.
        std::this_thread::sleep_for(300ms);
        waitUntilIdle(run.pid(), Clock::now() + 20s);
        const Window window = waitForWindow(screen, outsidePictureName(i - 1), Clock::now() + 10s);
        if (!window) {
            error = "no window titled " + outsidePictureName(i - 1);
            return false;
        }
        input.focus(window);
        const Clock::time_point key = Clock::now();
        input.tapKey(XK_Right);
        const auto shown = waitForMark(screen, outsideMarkOf(i), markShownFraction, key + 10s);
        if (!shown) {
            error = argv[0] + ": " + outsidePictureName(i) + " never showed after the key";
            return false;
        }
        stepMs.push_back(msBetween(key, *shown));
        if (!shownFully(i, Clock::now() + 10s)) {
            error = argv[0] + ": " + outsidePictureName(i) + " never faded in fully";
            return false;
        }
    }
    run.close(screen, outsidePictureName(outsidePictureCount - 1));
    return true;
}

struct OutsideSteps {
    double programMs = -1, peerMs = -1;
};

// The program and the peer in turn, two rounds each, on the same folder.
bool measureOutsideSteps(const fs::path& folder, OutsideSteps& figures)
{
    using namespace outside;
    const fs::path pictures = folder / "outside";
    fs::create_directories(pictures);
    std::vector<std::thread> workers;
    std::vector<char> ok(outsidePictureCount, 0);
    for (int i = 0; i < outsidePictureCount; ++i) {
        workers.emplace_back([&, i] {
            ok[i] = writeMarkedJpeg(pictures / outsidePictureName(i), pictureWidth, pictureHeight, outsideMarkOf(i));
        });
    }
    for (auto& w : workers) w.join();
    if (!std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; })) return false;
    ScreenReader screen;
    XInput input(screen.handle());
    if (!screen.ok() || !input.available()) return false;
    const WindowPlace place = centredWindowFor(pictureWidth, pictureHeight, screen.width(), screen.height());
    std::vector<std::string> files;
    for (int i = 0; i < outsidePictureCount; ++i) files.push_back((pictures / outsidePictureName(i)).string());
    const std::vector<std::string> program = {(fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano").string(),
                                              files[0]};
    const std::vector<std::string> peer = fehCommand(place, files);
    const fs::path programHome = folder / "home-outside", peerHome = folder / "home-feh";
    fs::create_directories(programHome);
    fs::create_directories(peerHome);
    std::vector<double> programMs, peerMs;
    std::string error;
    for (int round = 0; round < 2; ++round) {
        if (!stepFromOutside(screen, input, program, programHome, programMs, error) ||
            !stepFromOutside(screen, input, peer, peerHome, peerMs, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
    }
    figures = {median(programMs), median(peerMs)};
    std::printf("outside, from the key to the next picture on screen (%dx%d window at %d,%d for both, median of %zu "
                "pre-loaded steps each, alternating sessions): stelvano %.0f ms, feh %.0f ms\n",
                place.width, place.height, place.x, place.y, programMs.size(), figures.programMs, figures.peerMs);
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
    const fs::path folder = makeTempFolder("bench-stepping");
    const fs::path home = folder / "home";
    fs::create_directories(home);
    if (!makeFolder(folder)) {
        std::fprintf(stderr, "could not make the test pictures with ffmpeg\n");
        return 1;
    }
    const double decodeMs = measureDecodeMs(folder / pictureName(1));

    SteppingRun run(folder, home);
    std::string error;
    if (!run.start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // Forward through the folder: each picture was decoded by the pre-load
    // while the one before it was shown. Then back and forth: a step against
    // the direction of the last one finds the picture not pre-loaded (the
    // pre-load went the other way) and decodes it on the spot. Each step is
    // counted by what the log says its load did, not by what was intended.
    std::vector<double> preloaded, cold, preloadedLoad, coldLoad;
    const auto stepTo = [&](KeySym key, int target, bool meantPreloaded) {
        StepTime t;
        if (!run.step(key, target, t, error)) return false;
        const bool decodedOnTheSpot = t.load.decodeMs > 0;
        (decodedOnTheSpot ? cold : preloaded).push_back(t.shownMs);
        (decodedOnTheSpot ? coldLoad : preloadedLoad).push_back(t.load.decodeMs + t.load.loadMs);
        const char* note = "";
        if (meantPreloaded && decodedOnTheSpot) note = " (was not pre-loaded)";
        if (!meantPreloaded && !decodedOnTheSpot) note = " (was pre-loaded)";
        if (decodedOnTheSpot) {
            std::printf("cold step to %s: %.0f ms to the first frame (of which decode %.0f ms, load to the GPU %.0f "
                        "ms)%s\n",
                        pictureName(target).c_str(), t.shownMs, t.load.decodeMs, t.load.loadMs, note);
        } else {
            std::printf("preloaded step to %s: %.0f ms to the first frame (of which load to the GPU %.0f ms)%s\n",
                        pictureName(target).c_str(), t.shownMs, t.load.loadMs, note);
        }
        return true;
    };
    for (int i = 1; i < pictureCount; ++i) {
        if (!stepTo(XK_Right, i, true)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    for (int i = 0; i < 10; ++i) {
        const bool back = i % 2 == 0;
        if (!stepTo(back ? XK_Left : XK_Right, back ? run.shown() - 1 : run.shown() + 1, false)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }

    const double idleCpu = run.idleCpuPercent();
    if (!run.quit()) std::fprintf(stderr, "the program did not end after Escape and a close request\n");

    std::printf("median step: preloaded %.0f ms (load %.0f ms), cold %.0f ms (decode and load %.0f ms)\n",
                median(preloaded), median(preloadedLoad), median(cold), median(coldLoad));
    std::printf("decode alone: %.0f ms for one %dx%d JPEG\n", decodeMs, pictureWidth, pictureHeight);
    std::printf("idle CPU while a still picture is shown: %.1f%%\n", idleCpu);
    OutsideSteps outsideSteps;
    if (!measureOutsideSteps(folder, outsideSteps)) {
        std::fprintf(stderr, "could not measure the steps from outside\n");
        return 1;
    }
    // Targets: a pre-loaded step within two frames of the key (below 100 ms
    // here), and faster than the peer.
    std::printf("stepping preloaded_median_ms=%.0f cold_median_ms=%.0f decode_ms=%.0f idle_cpu_percent=%.1f "
                "outside_step_ms=%.0f feh_step_ms=%.0f\n",
                median(preloaded), median(cold), decodeMs, idleCpu, outsideSteps.programMs, outsideSteps.peerMs);
    fs::remove_all(folder);
    return 0;
}
