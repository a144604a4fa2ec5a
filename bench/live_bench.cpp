// Browser video speed: the real program shows a 1280x720 30 fps VP8 stream
// from the loopback sending peer (tests/live/webrtc_sender.py) for 20 s, as
// the browser extension would send it. The benchmark plays the extension on
// the bridge socket, asks for it as side by side, and reads the sender's
// frame counter (the top row of 16 x 16 blocks, one bit each, in the left
// view) off the program's window in the flat view:
//
// - fps_shown: the different counters seen on screen per second (the
//   program's own count of unique frames drawn, from its
//   STELVANO_BROWSER_STATS viewer line, beside it);
// - latency: from the sender's timestamp of a frame (taken as it hands the
//   frame to its encoder) to the first read of its counter on screen;
// - cpu_outside_gpu_ratio: the program's CPU seconds per second over the same
//   20 s outside the software GPU (Mesa's lavapipe, which does here on the
//   CPU what a graphics card does elsewhere) against a plain GStreamer
//   receive-and-decode pipeline (bench/webrtc_receiver.py) of the same
//   stream from a second sender, with the same elements (webrtcbin,
//   rtpvp8depay, vp8dec to I420), which draws nothing, measured beside the
//   program over the same 20 s (under the same load, which on a shared
//   machine moves from one minute to the next). The software GPU's part
//   is: its threads (software_gpu_threads.h: llvmpipe's rasteriser, compute
//   pool and shader cache, lavapipe's submit thread, which runs the command
//   buffers), and the main thread's CPU in the frames' submission and
//   presentation, as the program counts it (its "Main thread CPU" lines):
//   Mesa 22's X11 presentation for a software driver sends each frame's
//   whole picture to the X server through its socket (xcb_put_image), which
//   perf shows as most of the main thread's CPU, the same playing a file;
//   a graphics card shows its frame without it. Every other thread counts as
//   the program's, GStreamer's included (the receiver has them too); both
//   sides' threads are printed;
// - cpu_vs_file: the program's whole CPU seconds per second showing the
//   stream against the same program playing a file of the same pictures
//   (bench/live_stream_file.py: the sender's pictures through the same VP8
//   encoder settings, 1280x720 at 30 fps, named as side by side as the
//   stream is asked for) in the same view and window, its counter read off
//   the screen the same way, in this run: what the live path costs over
//   playing the same video;
// - stop_ms: how long ScreenCapture::stop takes to end a playing browser
//   stream, the worst of three, measured in this process.
//
// Everything runs in a network namespace with only loopback up: the
// benchmark starts itself again through tests/live/in_loopback_namespace.sh
// when it is not in one.

#include "e2e/browser_extension.h"
#include "e2e/program_runner.h"
#include "e2e/session_records.h"
#include "e2e/x_input.h"
#include "e2e/test_pictures.h"
#include "live/browser_candidates.h"
#include "live/screen_capture.h"
#include "common/video_frame.h"
#include "proc_stat.h"
#include "software_gpu_threads.h"
#include "tests/live/live_services.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

constexpr int streamWidth = 1280, streamHeight = 720, streamFps = 30;
constexpr double measureSeconds = 20;
const std::string liveTitle = "Stelvano - Browser Video";
const std::string senderScript = STELVANO_SOURCE_DIR "/tests/live/webrtc_sender.py";
const std::string receiverScript = STELVANO_SOURCE_DIR "/bench/webrtc_receiver.py";
const std::string streamFileScript = STELVANO_SOURCE_DIR "/bench/live_stream_file.py";
const fs::path programPath = fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano";
// The file outlasts the 2 s to the flat view and the 20 s measured.
constexpr int fileSeconds = 30;
constexpr double outsideGpuTarget = 1.5, fileTarget = 1.2;

double seconds(Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

bool onlyLoopback()
{
    for (const std::string& address : ownInterfaceAddresses())
        if (!isLoopbackAddress(address)) return false;
    return true;
}

std::unique_ptr<live_test::Child> startSender(const fs::path& dir, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> argv = {"/usr/bin/python3", senderScript, dir.string(), "--width",
                                     std::to_string(streamWidth), "--height", std::to_string(streamHeight),
                                     "--fps", std::to_string(streamFps)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<live_test::Child>(argv, inheritedEnvironment({"PATH=", "HOME="}),
                                              dir.parent_path() / (dir.filename().string() + "-sender.txt"));
}

bool waitForOffer(const fs::path& dir)
{
    return waitUntil([&] { return fs::exists(dir / "offer.sdp"); }, std::chrono::seconds(20));
}

// The counter read from one row of the window through the middle of the
// blocks; -1 when the row could not be read.
class CounterReader {
public:
    CounterReader(Display* display, Window window, int windowWidth, int windowHeight) : display_(display), window_(window)
    {
        // The flat view of a side-by-side stream fits its left view (where
        // the counter is) into the window, centred.
        const double viewWidth = streamWidth / 2.0;
        scale_ = std::min(windowWidth / viewWidth, windowHeight / double(streamHeight));
        x0_ = (windowWidth - viewWidth * scale_) / 2;
        y_ = static_cast<int>((windowHeight - streamHeight * scale_) / 2 + 8 * scale_);
        width_ = static_cast<int>(16 * 16 * scale_) + 1;
    }

    int read()
    {
        XImage* image = XGetImage(display_, window_, static_cast<int>(x0_), y_, width_, 1, AllPlanes, ZPixmap);
        if (!image) return -1;
        int value = 0;
        for (int bit = 0; bit < 16; ++bit) {
            const int x = std::min(width_ - 1, static_cast<int>((bit * 16 + 8) * scale_));
            const unsigned long p = XGetPixel(image, x, 0);
            const int level = static_cast<int>(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3;
            if (level > 128) value |= 1 << bit;
        }
        XDestroyImage(image);
        return value;
    }

private:
    Display* display_;
    Window window_;
    double scale_ = 1, x0_ = 0;
    int y_ = 0, width_ = 1;
};

// The window's picture as a PPM file, for a look at what was on screen when
// the counter could not be read.
void saveWindow(Display* display, Window window, int w, int h, const fs::path& file)
{
    XImage* image = XGetImage(display, window, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image) return;
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            out.put(static_cast<char>((p >> 16) & 0xff)).put(static_cast<char>((p >> 8) & 0xff));
            out.put(static_cast<char>(p & 0xff));
        }
    }
    XDestroyImage(image);
}

// The sender's "counter seconds" lines.
std::map<int, double> sendTimes(const fs::path& file)
{
    std::map<int, double> times;
    std::ifstream in(file);
    int counter = 0;
    double t = 0;
    while (in >> counter >> t) times[counter] = t;
    return times;
}

// Each thread's CPU seconds per second over the measured span, by thread
// id (threads made meanwhile from 0).
std::map<std::string, double> perSecond(const std::map<std::string, procstat::NamedThreadCpu>& before,
                                        const std::map<std::string, procstat::NamedThreadCpu>& after)
{
    std::map<std::string, double> used;
    for (const auto& [id, thread] : after) {
        const auto it = before.find(id);
        used[id] = (thread.seconds - (it == before.end() ? 0 : it->second.seconds)) / measureSeconds;
    }
    return used;
}

// Threads grouped under a label, most CPU first: "label ×count seconds",
// those under 0.001 CPU s/s left out.
std::string threadRows(const std::map<std::string, std::pair<double, int>>& groups)
{
    std::vector<std::pair<double, std::string>> rows;
    for (const auto& [label, group] : groups) {
        if (group.first < 0.001) continue;
        rows.emplace_back(group.first,
                          group.second > 1 ? fmt::format("{} x{}", label, group.second) : label);
    }
    std::sort(rows.rbegin(), rows.rend());
    std::string line;
    for (const auto& [used, label] : rows) line += fmt::format("{}{} {:.3f}", line.empty() ? "" : ", ", label, used);
    return line.empty() ? "none" : line;
}

// The CPU seconds per second of one run of the program over the measured
// span, split as this benchmark counts them (software_gpu_threads.h).
struct CpuSplit {
    double total = -1;
    double rasteriser = 0;     // llvmpipe's rasteriser threads
    double otherGpu = 0;       // lavapipe's submit thread, llvmpipe's compute pool and shader cache
    double main = 0;           // the main thread
    double mainPresenting = 0; // of it, in the frames' submission and presentation
    double gpu() const { return rasteriser + otherGpu + mainPresenting; }
    double outside() const { return total - gpu(); }
};

// The share of the main thread's CPU that went into the frames' submission
// and presentation, from the program's own "Main thread CPU" lines printed
// during the span (STELVANO_BROWSER_STATS); -1 without two of them.
double presentingShare(const std::string& output)
{
    const std::regex line(R"(Main thread CPU: ([0-9.]+) s, ([0-9.]+) s of it)");
    std::vector<std::pair<double, double>> counts;
    for (std::sregex_iterator it(output.begin(), output.end(), line), stop; it != stop; ++it)
        counts.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    if (counts.size() < 2 || counts.back().first <= counts.front().first) return -1;
    return (counts.back().second - counts.front().second) / (counts.back().first - counts.front().first);
}

// Splits the program's CPU over the span and prints its threads on either
// side of the split.
CpuSplit splitCpu(const char* label, const std::map<std::string, procstat::NamedThreadCpu>& before,
                  const std::map<std::string, procstat::NamedThreadCpu>& after, const std::string& mainTask,
                  const std::string& output)
{
    CpuSplit cpu;
    cpu.total = 0;
    const std::map<std::string, std::string> gpuThreads = procstat::softwareGpuThreads(after);
    const double share = presentingShare(output);
    std::map<std::string, std::pair<double, int>> gpuGroups, outsideGroups;
    for (const auto& [id, used] : perSecond(before, after)) {
        cpu.total += used;
        const auto role = gpuThreads.find(id);
        if (role != gpuThreads.end()) {
            (role->second == "rasteriser" ? cpu.rasteriser : cpu.otherGpu) += used;
            auto& group = gpuGroups[role->second];
            group.first += used;
            ++group.second;
        } else if (id == mainTask) {
            cpu.main = used;
            cpu.mainPresenting = share > 0 ? used * share : 0;
            gpuGroups["main thread's submission and presentation"] = {cpu.mainPresenting, 1};
            outsideGroups[after.at(id).name + " (main, the rest)"] = {used - cpu.mainPresenting, 1};
        } else {
            auto& group = outsideGroups[after.at(id).name];
            group.first += used;
            ++group.second;
        }
    }
    std::printf("the software GPU's threads, %s (CPU s/s): %s\n", label, threadRows(gpuGroups).c_str());
    std::printf("threads outside the software GPU, %s (CPU s/s): %s\n", label, threadRows(outsideGroups).c_str());
    if (share < 0) std::printf("(no two \"Main thread CPU\" lines from the program: its main thread counted whole)\n");
    return cpu;
}

// Whether the counter reads as a running count on screen: two reads half a
// second apart; the window's picture is saved into `home` when not.
bool counterRuns(XDisplay& x, Window window, CounterReader& reader, const fs::path& home)
{
    const int first = reader.read();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int second = reader.read();
    if (first >= 0 && second > first && second <= first + 60) return true;
    const auto [w, h] = x.size(window);
    const fs::path picture = home / "window.ppm";
    saveWindow(x.handle(), window, w, h, picture);
    std::fprintf(stderr, "the counter does not read as a running count on screen: %d then %d (window %dx%d in %s)\n",
                 first, second, w, h, picture.c_str());
    return false;
}

// The counters read off the screen until `end`, each with the time of its
// first read.
std::map<int, double> readCounters(CounterReader& reader, Clock::time_point end)
{
    std::map<int, double> seen;
    int last = -1;
    while (Clock::now() < end) {
        const int value = reader.read();
        const double now = seconds(Clock::now());
        // A read across a frame being drawn can mix two counters: only a
        // step forward by a plausible amount counts.
        if (value >= 0 && value != last && (last < 0 || (value > last && value <= last + 60))) {
            seen.emplace(value, now);
            last = value;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return seen;
}

// The last "decoded N" the plain receiver printed; 0 before the first.
int lastDecodedCount(const std::string& output)
{
    const size_t at = output.rfind("decoded ");
    return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + 8);
}

// The plain receive-and-decode pipeline (bench/webrtc_receiver.py) of a
// stream of its own, from a second sender, measured beside the program over
// the same span: both under the same load, which moves from one minute to
// the next on a shared machine.
class PlainReceiver {
public:
    // Starts the sender and the receiver and waits until the receiver decodes.
    bool start()
    {
        const fs::path home = makeTempFolder("bench-live-baseline");
        const fs::path dir = home / "stelvano-firefox-baseline";
        fs::create_directories(dir);
        sender_ = startSender(dir);
        if (!waitForOffer(dir)) return false;
        receiver_ = std::make_unique<live_test::Child>(
            std::vector<std::string>{"/usr/bin/python3", receiverScript, dir.string()},
            inheritedEnvironment({"PATH=", "HOME="}), home / "receiver.txt");
        if (!waitUntil([&] { return sender_->output().find("answer taken") != std::string::npos; },
                       std::chrono::seconds(20)) ||
            !waitUntil([&] { return lastDecodedCount(receiver_->output()) > 0; }, std::chrono::seconds(20))) {
            std::fprintf(stderr, "the baseline receiver did not answer or decode\n%s", receiver_->output().c_str());
            return false;
        }
        return true;
    }

    void beginSpan()
    {
        decodedBefore_ = lastDecodedCount(receiver_->output());
        threadsBefore_ = procstat::threadsCpu(fmt::format("/proc/{}/task", receiver_->pid()));
    }

    // Its CPU seconds per second since beginSpan, its threads printed; -1
    // when it ended or did not keep up with its stream.
    double endSpan()
    {
        const pid_t pid = receiver_->pid();
        const auto threadsAfter = procstat::threadsCpu(fmt::format("/proc/{}/task", pid));
        const double fps = (lastDecodedCount(receiver_->output()) - decodedBefore_) / measureSeconds;
        if (!receiver_->running() || threadsAfter.empty()) {
            std::fprintf(stderr, "the baseline receiver ended\n%s", receiver_->output().c_str());
            return -1;
        }
        // Its threads, to set beside the program's GStreamer threads: the
        // same elements make the same threads.
        double total = 0;
        std::map<std::string, std::pair<double, int>> groups;
        for (const auto& [id, used] : perSecond(threadsBefore_, threadsAfter)) {
            total += used;
            auto& group = groups[threadsAfter.at(id).name + (id == std::to_string(pid) ? " (main)" : "")];
            group.first += used;
            ++group.second;
        }
        std::printf("plain receiver, beside it: %.1f frames/s decoded; its threads (CPU s/s): %s\n", fps,
                    threadRows(groups).c_str());
        if (fps < 20) {
            std::fprintf(stderr, "the baseline receiver does not keep up with the stream\n%s",
                         receiver_->output().c_str());
            return -1;
        }
        return total;
    }

private:
    std::unique_ptr<live_test::Child> sender_, receiver_;
    int decodedBefore_ = 0;
    std::map<std::string, procstat::NamedThreadCpu> threadsBefore_;
};

// What one run of the program showed and used over the measured span.
struct ShownSpan {
    std::pair<int, int> windowSize{0, 0};
    Clock::time_point begin, end;
    std::map<int, double> seen;  // the counters read on screen, at their first read
    std::string output;          // what the program printed meanwhile
    CpuSplit cpu;
    double besideCpu = -1;       // the plain receiver's, when one ran beside
};

// Turns the playing window to the flat view (the key 2: the whole picture,
// counter and all), checks that the counter reads on screen, and reads it
// for measureSeconds while the program's threads' CPU is taken (and the
// plain receiver's beside it, when given).
bool measureShownSpan(const char* label, XDisplay& x, XInput& input, Window window, ProgramRun& run,
                      const fs::path& home, PlainReceiver* beside, ShownSpan& span)
{
    input.focus(window);
    input.tapKey(XK_2);
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const auto [w, h] = x.size(window);
    span.windowSize = {w, h};
    CounterReader reader(x.handle(), window, w, h);
    if (!counterRuns(x, window, reader, home)) return false;

    const std::string task = fmt::format("/proc/{}/task", run.pid());
    if (beside) beside->beginSpan();
    const auto threadsBefore = procstat::threadsCpu(task);
    const size_t outputBefore = run.output().size();
    span.begin = Clock::now();
    span.end = span.begin +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(measureSeconds));
    span.seen = readCounters(reader, span.end);
    const auto threadsAfter = procstat::threadsCpu(task);
    if (beside) span.besideCpu = beside->endSpan();
    span.output = run.output().substr(outputBefore);
    span.cpu = splitCpu(label, threadsBefore, threadsAfter, std::to_string(run.pid()), span.output);
    return !beside || span.besideCpu > 0;
}

struct ProgramFigures {
    double fpsShown = -1, fpsSent = -1, fpsDrawn = -1;
    double latencyMedian = -1, latencyWorst = -1, latencyP95 = -1;
    CpuSplit cpu;
    double receiverCpu = -1;
    std::pair<int, int> windowSize{0, 0};
};

bool measureProgram(PlainReceiver& receiver, ProgramFigures& figures)
{
    const fs::path home = makeTempFolder("bench-live");
    writeSettings(home, 0);
    const fs::path start = home / "start.png";
    if (!writeHalvesPng(start, 640, 480, {90, 90, 90}, {90, 90, 90})) return false;
    ProgramRun run(programPath, home, {start.string()}, {"STELVANO_BROWSER_STATS=1"});
    XDisplay x;
    XInput input(x.handle());
    if (!run.started() || !x.ok() || !run.waitForLog("app_ready")) {
        std::fprintf(stderr, "the program did not start\n%s", run.output().c_str());
        return false;
    }
    const Window window = x.findWindow("start.png");
    if (!window) return false;
    Extension extension(home, run.pid());
    if (!extension.socketReady()) return false;
    const fs::path dir = extension.session("bench");
    const fs::path timesFile = home / "times.txt";
    auto sender = startSender(dir, {"--times", timesFile.string()});
    if (!waitForOffer(dir)) {
        std::fprintf(stderr, "no offer from the sender\n%s", sender->output().c_str());
        return false;
    }
    const std::string taken = "{\"pid\":" + std::to_string(run.pid()) + "}";
    std::optional<std::string> reply;
    if (!waitUntil(
            [&] {
                reply = extension.video(dir, "sbs-full", false);
                return reply == taken;
            },
            std::chrono::seconds(20), std::chrono::milliseconds(200)) ||
        !waitUntil([&] { return x.title(window) == liveTitle; }, std::chrono::seconds(20))) {
        std::fprintf(stderr, "the stream did not start: %s\n%s", reply.value_or("no reply").c_str(),
                     run.log().c_str());
        return false;
    }
    ShownSpan span;
    if (!measureShownSpan("showing the stream", x, input, window, run, home, &receiver, span)) return false;
    sender.reset();

    const std::map<int, double> sent = sendTimes(timesFile);
    std::vector<double> latencies;
    for (const auto& [counter, shownAt] : span.seen) {
        if (auto it = sent.find(counter); it != sent.end()) latencies.push_back((shownAt - it->second) * 1000.0);
    }
    int sentInWindow = 0;
    for (const auto& [counter, t] : sent) {
        if (t >= seconds(span.begin) && t < seconds(span.end)) ++sentInWindow;
    }
    const std::regex viewer(R"(Firefox viewer: ([0-9.]+) unique frames/s)");
    std::vector<double> drawn;
    for (std::sregex_iterator it(span.output.begin(), span.output.end(), viewer), stop; it != stop; ++it)
        drawn.push_back(std::stod((*it)[1]));

    figures.windowSize = span.windowSize;
    figures.cpu = span.cpu;
    figures.receiverCpu = span.besideCpu;
    figures.fpsShown = static_cast<double>(span.seen.size()) / measureSeconds;
    figures.fpsSent = sentInWindow / measureSeconds;
    figures.fpsDrawn = drawn.empty() ? -1 : percentile(drawn, 0.5);
    figures.latencyMedian = percentile(latencies, 0.5);
    figures.latencyP95 = percentile(latencies, 0.95);
    figures.latencyWorst = latencies.empty() ? -1 : *std::max_element(latencies.begin(), latencies.end());
    const std::string closed = closeAndAwaitExit(x, window, run);
    if (!closed.empty()) std::fprintf(stderr, "closing the program: %s\n", closed.c_str());
    return !latencies.empty();
}

// Writes the file of the stream's pictures (fileSeconds of them); false
// with the script's output on stderr when it could not.
bool writeStreamFile(const fs::path& file)
{
    const fs::path log = file.string() + ".log";
    const pid_t pid = spawnWithOutput({"/usr/bin/python3", streamFileScript, file.string(), "--width",
                                       std::to_string(streamWidth), "--height", std::to_string(streamHeight), "--fps",
                                       std::to_string(streamFps), "--frames", std::to_string(fileSeconds * streamFps)},
                                      inheritedEnvironment({"PATH=", "HOME="}), log, false);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    std::fprintf(stderr, "the stream's file could not be written\n%s", readFile(log).c_str());
    return false;
}

struct FileFigures {
    double fpsShown = -1;
    CpuSplit cpu;
    std::pair<int, int> windowSize{0, 0};
    std::string stats;
};

// The same program playing the file of the stream's pictures, shown as the
// stream was: side by side (by its name), in the flat view (the key 2), its
// window resized to the size the stream was shown in (the program opens a
// video's window at a size of its own, a picture's at the picture's
// aspect), the counter read off the screen meanwhile.
bool measureFile(std::pair<int, int> windowSize, FileFigures& figures)
{
    const fs::path home = makeTempFolder("bench-live-file");
    writeSettings(home, 0);
    const fs::path file = home / fmt::format("browser_stream_{}x{}_{}fps_sbs.webm", streamWidth, streamHeight,
                                             streamFps);
    if (!writeStreamFile(file)) return false;
    ProgramRun run(programPath, home, {file.string()}, {"STELVANO_PLAYBACK_RECORDS=1", "STELVANO_BROWSER_STATS=1"});
    XDisplay x;
    XInput input(x.handle());
    if (!run.started() || !x.ok() || !run.waitForLog("app_ready")) {
        std::fprintf(stderr, "the program did not start\n%s", run.output().c_str());
        return false;
    }
    const Window window = x.findWindow(file.filename().string());
    if (!window || !run.waitForLog("playback_first_frame", std::chrono::seconds(60))) {
        std::fprintf(stderr, "no frame of the stream's file was shown\n%s%s", run.output().c_str(), run.log().c_str());
        return false;
    }
    XResizeWindow(x.handle(), window, static_cast<unsigned>(windowSize.first),
                  static_cast<unsigned>(windowSize.second));
    XFlush(x.handle());
    if (!waitUntil([&] { return x.size(window) == windowSize; }, std::chrono::seconds(10))) {
        const auto [w, h] = x.size(window);
        std::fprintf(stderr, "the file's window stayed %dx%d, not the stream's %dx%d\n", w, h, windowSize.first,
                     windowSize.second);
        return false;
    }
    ShownSpan span;
    if (!measureShownSpan("playing the stream's file", x, input, window, run, home, nullptr, span)) return false;
    const std::string closed = closeAndAwaitExit(x, window, run);
    if (!closed.empty()) {
        std::fprintf(stderr, "closing the program: %s\n", closed.c_str());
        return false;
    }
    const std::optional<SessionRecord> stats = lastRecord(run.log(), "playback_stats");
    figures.stats = stats ? stats->text : "no playback_stats record";
    figures.windowSize = span.windowSize;
    figures.cpu = span.cpu;
    figures.fpsShown = static_cast<double>(span.seen.size()) / measureSeconds;
    return true;
}

// The worst of three stops of a playing 1280x720 stream, in milliseconds.
double measureStop()
{
    double worst = -1;
    for (int i = 0; i < 3; ++i) {
        const fs::path home = makeTempFolder("bench-live-stop");
        const fs::path dir = home / "stelvano-firefox-stop";
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        auto sender = startSender(dir);
        if (!waitForOffer(dir)) return -1;
        ScreenCapture capture;
        std::string error;
        if (!capture.startBrowser(dir.string(), error, false)) {
            std::fprintf(stderr, "the stream did not start: %s\n", error.c_str());
            return -1;
        }
        int frames = 0;
        waitUntil(
            [&] {
                if (capture.takeFrame()) ++frames;
                return frames >= 10;
            },
            std::chrono::seconds(20), std::chrono::milliseconds(5));
        if (frames < 10) {
            std::fprintf(stderr, "the stream sent no frames\n%s", sender->output().c_str());
            return -1;
        }
        const Clock::time_point t0 = Clock::now();
        capture.stop();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::printf("stop %d: %.1f ms\n", i + 1, ms);
        worst = std::max(worst, ms);
    }
    return worst;
}

int run()
{
    ProgramFigures program;
    {
        // Beside the program while it shows the stream only: the file is
        // played without it, as the stream was shown with it.
        PlainReceiver receiver;
        if (!receiver.start() || !measureProgram(receiver, program)) return 1;
    }
    std::printf("program: %.1f frames/s sent, %.1f shown on screen (%.1f drawn by its own count)\n", program.fpsSent,
                program.fpsShown, program.fpsDrawn);
    std::printf("latency sender -> screen: median %.1f ms, 95th percentile %.1f ms, worst %.1f ms\n",
                program.latencyMedian, program.latencyP95, program.latencyWorst);
    FileFigures file;
    if (!measureFile(program.windowSize, file)) return 1;
    std::printf("the same program playing the stream's file: %.1f frames/s shown on screen; %s\n", file.fpsShown,
                file.stats.c_str());
    const double baseline = program.receiverCpu;
    const double outsideGpu = program.cpu.outside();
    const auto split = [](const CpuSplit& cpu) {
        return fmt::format("{:.2f} ({:.2f} of it the software GPU's rasteriser, {:.2f} its other threads, {:.2f} the "
                           "main thread's submission and presentation; {:.2f} outside the software GPU)",
                           cpu.total, cpu.rasteriser, cpu.otherGpu, cpu.mainPresenting, cpu.outside());
    };
    std::printf("CPU s/s: program showing the stream %s in a %dx%d window; the same program playing the stream's "
                "file %s in a %dx%d window; plain receive-and-decode beside it %.2f\n",
                split(program.cpu).c_str(), program.windowSize.first, program.windowSize.second,
                split(file.cpu).c_str(), file.windowSize.first, file.windowSize.second, baseline);
    const double outsideGpuRatio = outsideGpu / baseline;
    const double fileRatio = file.cpu.total > 0 ? program.cpu.total / file.cpu.total : -1;
    std::printf("targets: cpu_outside_gpu_ratio %.2f (target <= %.2f: %s); cpu_vs_file %.2f (target <= %.2f: %s)\n",
                outsideGpuRatio, outsideGpuTarget, outsideGpuRatio <= outsideGpuTarget ? "met" : "missed", fileRatio,
                fileTarget, fileRatio >= 0 && fileRatio <= fileTarget ? "met" : "missed");
    const double stopMs = measureStop();
    if (stopMs < 0) return 1;
    std::printf("live fps_shown=%.1f latency_median_ms=%.1f latency_worst_ms=%.1f cpu_outside_gpu_ratio=%.2f "
                "cpu_vs_file=%.2f stop_ms=%.1f\n",
                program.fpsShown, program.latencyMedian, program.latencyWorst, outsideGpuRatio, fileRatio, stopMs);
    return 0;
}

}  // namespace

int main(int, char** argv)
{
    // WebRTC gathers candidates on every interface: run where only loopback is up.
    if (!onlyLoopback()) {
        if (std::getenv("STELVANO_BENCH_IN_NAMESPACE")) {
            std::fprintf(stderr, "still not in a loopback-only network namespace\n");
            return 1;
        }
        setenv("STELVANO_BENCH_IN_NAMESPACE", "1", 1);
        const std::string script = STELVANO_SOURCE_DIR "/tests/live/in_loopback_namespace.sh";
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 1;
        execl("/bin/sh", "sh", script.c_str(), self, static_cast<char*>(nullptr));
        std::perror("in_loopback_namespace.sh");
        return 1;
    }
    (void)argv;
    return run();
}
