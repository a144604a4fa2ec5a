// Playback: a 20 s 1080p24 H.264 High clip at about 25 Mbit/s with AAC
// stereo and a 20 s 2160p24 HEVC 10-bit clip, each played in the real
// program in a real window for its whole length. Printed from the program's
// own records (STELVANO_PLAYBACK_RECORDS=1): frames presented and dropped,
// the mean and worst offset between a frame's presentation and the sound
// clock, and where a frame's time went (upload, draw, looks that found no
// decoded frame). Next to them the program's CPU seconds per second of
// media against `ffmpeg -threads N -i clip -f null -` with the same N
// decoding threads (the ratio is the program's overhead over decoding), and
// the median time from a seek key to the first frame of the new position
// over ten seeks of ±15 s (the H.264 clip has a key frame every 2 s).
//
// The software GPU's rasteriser threads do on this machine what a graphics
// card does elsewhere, so the program's CPU with them (`*_cpu_all_s`) is
// set beside mpv playing the same clip in the same run through the same
// Vulkan device in a window of the same size (`*_mpv_cpu_all_s`, decoding
// included; `*_cpu_vs_mpv` the ratio): what a lean player pays for the
// same pictures.
//
// Then a full side-by-side and a full top-and-bottom 1080p24 clip, each
// view the flat H.264 clip's pictures, each played right after the flat
// clip in Natural Color in a window and in SBS Full in fullscreen
// (stereo_playback.h): the frames the side-by-side clip drops
// (`sbs_dropped`) and each stereo clip's CPU seconds per second, the
// software GPU included, against the flat clip's in the same output
// (`sbs_cpu_vs_flat`, `tab_cpu_vs_flat`: the output where it costs the
// most), with their targets.
//
// The clips are made once with the ffmpeg command line and kept in the
// build folder.

#define STELVANO_TEST_MEDIA_DIR STELVANO_BENCH_MEDIA_DIR
#include "media_fixtures.h"

#include "outside_view.h"
#include "proc_stat.h"
#include "recorded_playback.h"
#include "report_text.h"
#include "stereo_playback.h"
#include "vulkan_device.h"

#include "e2e/program_runner.h"
#include "e2e/session_records.h"
#include "e2e/x_input.h"

#include <X11/keysym.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double clipSeconds = 20;

// The player decodes with as many threads as the machine has, at most 16.
int decodingThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n, 1u, 16u));
}

struct Clip {
    const char* label;
    fs::path path;
};

bool makeClips(Clip& h264, Clip& hevc)
{
    const std::string seconds = fmt::format("{}", clipSeconds);
    // A key frame every 2 s, as streaming and camera clips have: a seek
    // decodes from the key frame before its target.
    h264.path = testMedia("playback_1080p24_h264_high_gop48.mp4",
                          {"-f", "lavfi", "-i",
                           "testsrc2=size=1920x1080:rate=24:duration=" + seconds + ",noise=alls=10:allf=t",
                           "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + seconds,
                           "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-profile:v", "high", "-preset",
                           "veryfast", "-g", "48", "-b:v", "25M", "-maxrate", "28M", "-bufsize", "50M", "-pix_fmt", "yuv420p",
                           "-c:a", "aac", "-ac", "2", "-b:a", "192k"});
    hevc.path = testMedia("playback_2160p24_hevc_main10.mp4",
                          {"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=24:duration=" + seconds, "-f",
                           "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + seconds, "-map", "0:v",
                           "-map", "1:a", "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                           "log-level=error", "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1", "-c:a", "aac", "-ac", "2",
                           "-b:a", "192k"});
    return !h264.path.empty() && !hevc.path.empty();
}

// CPU seconds of `ffmpeg -threads N -i clip -f null -`, or -1.
double ffmpegDecodeCpu(const fs::path& clip, int threads)
{
    const std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-threads",
                                           std::to_string(threads), "-i", clip.string(), "-f", "null", "-"};
    const pid_t pid = spawnWithOutput(argv, inheritedEnvironment({"PATH="}), clip.string() + ".decode.log", true);
    if (pid < 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

using procstat::ThreadCpu;

// CPU seconds of the process's threads: its main thread, the software GPU's
// rasteriser threads and all others (FFmpeg's decoding threads, the
// demultiplexing thread, the sound).
ThreadCpu threadCpu(pid_t pid)
{
    return procstat::threadCpu(fmt::format("/proc/{}/task", pid), std::to_string(pid));
}

// The program playing one clip in a window of its own.
class PlaybackRun {
public:
    PlaybackRun(const fs::path& clip, const fs::path& home) : program_(clip, home) {}

    // Waits for the window and the first frame on it.
    bool start(std::string& error)
    {
        if (!program_.ready(error) || !program_.findWindow(60s, error)) return false;
        if (!program_.run().waitForLog("playback_first_frame", 60s)) {
            error = "no frame of " + program_.media().filename().string() + " was shown\n" +
                    program_.run().output() + program_.run().log();
            return false;
        }
        return true;
    }

    double cpuSeconds() { return outside::cpuSeconds(program_.run().pid()); }
    ThreadCpu cpuByThread() { return threadCpu(program_.run().pid()); }

    // Sends a seek key and waits for the first frame of the new position;
    // the program's own latency in milliseconds, or -1.
    double seek(KeySym key)
    {
        const std::optional<SessionRecord> r = program_.seek(key);
        return r ? recordField(" " + r->text, "latency_ms") : -1;
    }

    // Closes the window and returns the "playback_stats" record written at close.
    std::optional<SessionRecord> close()
    {
        if (!program_.close()) return std::nullopt;
        return lastRecord(program_.run().log(), "playback_stats");
    }

    std::string log() const { return program_.run().log(); }
    std::pair<int, int> windowSize() { return program_.windowSize(); }

private:
    RecordedPlayback program_;
};

// mpv's command line for the clip: its GPU output on Vulkan (the device
// named when known), a window of the given size that keeps it whatever the
// clip's aspect, the sound to a null output that keeps real time, and the
// last frame kept at the end so the process outlives the measure.
std::vector<std::string> mpvCommand(const fs::path& clip, const std::string& title, std::pair<int, int> size,
                                    const std::string& device)
{
    std::vector<std::string> argv = {"mpv", "--no-config", "--really-quiet", "--vo=gpu", "--gpu-api=vulkan",
                                     fmt::format("--geometry={}x{}", size.first, size.second),
                                     "--no-keepaspect-window", "--keep-open=yes", "--ao=null", "--title=" + title};
    if (!device.empty()) argv.push_back("--vulkan-device=" + device);
    argv.push_back(clip.string());
    return argv;
}

struct PeerCpu {
    double all = -1, rasteriser = -1;  // CPU seconds over the clip's length
};

// mpv playing the clip from its window's appearance for the clip's length:
// its CPU seconds, all threads and the rasteriser's apart.
PeerCpu mpvPlaybackCpu(const fs::path& clip, const fs::path& home, std::pair<int, int> size,
                       const std::string& device)
{
    PeerCpu cpu;
    fs::create_directories(home);
    const std::string title = "mpv-baseline-" + clip.filename().string();
    std::vector<std::string> env = {"HOME=" + home.string()};
    for (const std::string& kept : inheritedEnvironment({"XDG_RUNTIME_DIR="})) env.push_back(kept);
    outside::Launched mpv(mpvCommand(clip, title, size, device), env, home / "mpv.log");
    outside::ScreenReader screen;
    if (!mpv.started() || !screen.ok() ||
        !outside::waitForWindow(screen, title, Clock::now() + std::chrono::seconds(60))) {
        std::fprintf(stderr, "mpv showed no window for %s (log in %s)\n", clip.filename().c_str(),
                     (home / "mpv.log").c_str());
        return cpu;
    }
    const auto start = Clock::now();
    const double before = outside::cpuSeconds(mpv.pid());
    const ThreadCpu threadsBefore = procstat::threadCpu(fmt::format("/proc/{}/task", mpv.pid()), "");
    std::this_thread::sleep_for(std::chrono::duration<double>(clipSeconds));
    const double after = outside::cpuSeconds(mpv.pid());
    const ThreadCpu threadsAfter = procstat::threadCpu(fmt::format("/proc/{}/task", mpv.pid()), "");
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    mpv.close(screen, title);
    if (before < 0 || after < 0) return cpu;
    cpu.all = (after - before) * clipSeconds / wall;
    cpu.rasteriser = (threadsAfter.rasteriser - threadsBefore.rasteriser) * clipSeconds / wall;
    return cpu;
}

struct ClipFigures {
    double dropped = -1, avMeanMs = -1, avWorstMs = -1, cpuRatio = -1;
    double cpuAll = -1, mpvCpuAll = -1;  // CPU seconds over the clip's length, software GPU included
    double cpuVsMpv() const { return cpuAll > 0 && mpvCpuAll > 0 ? cpuAll / mpvCpuAll : -1; }
};

bool playWhole(const Clip& clip, const fs::path& home, int threads, const std::string& device, ClipFigures& figures)
{
    fs::create_directories(home);
    PlaybackRun run(clip.path, home);
    std::string error;
    if (!run.start(error)) {
        std::fprintf(stderr, "%s: %s\n", clip.label, error.c_str());
        return false;
    }
    const auto start = Clock::now();
    const double cpuBefore = run.cpuSeconds();
    const ThreadCpu threadsBefore = run.cpuByThread();
    std::this_thread::sleep_for(std::chrono::duration<double>(clipSeconds));
    const double cpuAfter = run.cpuSeconds();
    const ThreadCpu threadsAfter = run.cpuByThread();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const std::pair<int, int> windowSize = run.windowSize();
    const std::optional<SessionRecord> stats = run.close();
    if (!stats) {
        std::fprintf(stderr, "%s: no playback_stats record at close\n%s\n", clip.label, run.log().c_str());
        return false;
    }
    const std::string details = " " + stats->text;
    figures.dropped = recordField(details, "dropped");
    figures.avMeanMs = recordField(details, "av_mean_ms");
    figures.avWorstMs = recordField(details, "av_worst_ms");

    const double programPerSecond = (cpuAfter - cpuBefore) / wall;
    const double rasteriserPerSecond = (threadsAfter.rasteriser - threadsBefore.rasteriser) / wall;
    const double decodeCpu = ffmpegDecodeCpu(clip.path, threads);
    const double decodePerSecond = decodeCpu / clipSeconds;
    // The software GPU's rasteriser threads do what a graphics card does on
    // other machines; the ratio counts what the program's CPU does around it.
    figures.cpuRatio = decodeCpu > 0 ? (programPerSecond - rasteriserPerSecond) / decodePerSecond : -1;
    std::printf("%s: %s\n", clip.label, stats->text.c_str());
    std::printf("%s: program %.2f CPU s per media s (%.2f without the software GPU), ffmpeg -threads %d decode %.2f "
                "CPU s per media s, ratio %.2f (%.2f with the software GPU)\n",
                clip.label, programPerSecond, programPerSecond - rasteriserPerSecond, threads, decodePerSecond,
                figures.cpuRatio, decodeCpu > 0 ? programPerSecond / decodePerSecond : -1);
    std::printf("%s: CPU s per media s by thread: main %.2f, software GPU rasteriser %.2f, decoding and others %.2f\n",
                clip.label, (threadsAfter.main - threadsBefore.main) / wall,
                (threadsAfter.rasteriser - threadsBefore.rasteriser) / wall,
                (threadsAfter.others - threadsBefore.others) / wall);

    figures.cpuAll = (cpuAfter - cpuBefore) * clipSeconds / wall;
    const PeerCpu mpv = mpvPlaybackCpu(clip.path, home / "mpv", windowSize, device);
    figures.mpvCpuAll = mpv.all;
    std::printf("%s: CPU s over %.0f s in a %dx%d window, software GPU included: program %.2f (rasteriser %.2f), "
                "mpv %.2f (rasteriser %.2f), ratio %.2f\n",
                clip.label, clipSeconds, windowSize.first, windowSize.second, figures.cpuAll,
                rasteriserPerSecond * clipSeconds, mpv.all, mpv.rasteriser, figures.cpuVsMpv());
    return true;
}

double seekMedian(const Clip& clip, const fs::path& home)
{
    fs::create_directories(home);
    PlaybackRun run(clip.path, home);
    std::string error;
    if (!run.start(error)) {
        std::fprintf(stderr, "seeks: %s\n", error.c_str());
        return -1;
    }
    std::this_thread::sleep_for(1500ms);
    std::vector<double> latencies;
    for (int i = 0; i < 10; ++i) {
        // Forward 15 s, back 15 s: the position stays inside the clip.
        const double ms = run.seek(i % 2 == 0 ? XK_Right : XK_Left);
        if (ms < 0) {
            std::fprintf(stderr, "seek %d showed no frame\n%s\n", i + 1, run.log().c_str());
            return -1;
        }
        latencies.push_back(ms);
        std::this_thread::sleep_for(1s);
    }
    run.close();
    std::string list;
    for (double ms : latencies) list += fmt::format(" {:.0f}", ms);
    std::printf("seek to first frame (ms):%s\n", list.c_str());
    return outside::median(latencies);
}

}  // namespace

int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

int main()
{
    XSetErrorHandler(ignoreXErrors);
    Clip h264{"h264", {}}, hevc{"hevc", {}};
    if (!makeClips(h264, hevc)) {
        std::fprintf(stderr, "could not make the clips with ffmpeg (logs in %s)\n", testMediaDir().c_str());
        return 1;
    }
    stereo::Clips stereoClips;
    if (!stereo::makeStereoClips(h264.path, clipSeconds, stereoClips)) {
        std::fprintf(stderr, "could not make the stereo clips with ffmpeg (logs in %s)\n", testMediaDir().c_str());
        return 1;
    }
    const fs::path folder = makeTempFolder("bench-playback");
    const int threads = decodingThreads();
    std::printf("load at start: %s\n", loadText().c_str());

    const std::string device = firstVulkanDeviceName();
    std::printf("Vulkan device for mpv: %s\n", device.empty() ? "(not named)" : device.c_str());

    ClipFigures h264Figures, hevcFigures;
    const bool h264Played = playWhole(h264, folder / "h264", threads, device, h264Figures);
    const bool hevcPlayed = playWhole(hevc, folder / "hevc", threads, device, hevcFigures);
    const double seekMs = seekMedian(h264, folder / "seek");

    const std::optional<stereo::OutputRuns> windowed =
        stereo::playOutput(stereoClips, stereo::naturalColor, folder / "stereo");
    const std::optional<stereo::OutputRuns> fullscreen =
        stereo::playFullscreenOutput(stereoClips, stereo::sbsFull, folder / "stereo");
    for (const std::optional<stereo::OutputRuns>& runs : {windowed, fullscreen}) {
        if (runs) stereo::printOutputRuns(*runs);
    }
    const stereo::Summary stereoFigures = stereo::summarise(windowed, fullscreen);
    stereo::printTargets(stereoFigures);

    std::printf("load at end: %s\n", loadText().c_str());
    std::printf("playback h264_dropped=%.0f h264_av_worst_ms=%.1f h264_cpu_ratio=%.2f h264_cpu_all_s=%.1f "
                "h264_mpv_cpu_all_s=%.1f h264_cpu_vs_mpv=%.2f hevc_dropped=%.0f hevc_av_worst_ms=%.1f "
                "hevc_cpu_ratio=%.2f hevc_cpu_all_s=%.1f hevc_mpv_cpu_all_s=%.1f hevc_cpu_vs_mpv=%.2f "
                "seek_median_ms=%.0f sbs_dropped=%s sbs_cpu_vs_flat=%s tab_cpu_vs_flat=%s\n",
                h264Figures.dropped, h264Figures.avWorstMs, h264Figures.cpuRatio, h264Figures.cpuAll,
                h264Figures.mpvCpuAll, h264Figures.cpuVsMpv(), hevcFigures.dropped, hevcFigures.avWorstMs,
                hevcFigures.cpuRatio, hevcFigures.cpuAll, hevcFigures.mpvCpuAll, hevcFigures.cpuVsMpv(), seekMs,
                stereo::figure(stereoFigures.sbsDropped, "{:.0f}").c_str(),
                stereo::figure(stereoFigures.sbsCpuVsFlat, "{:.2f}").c_str(),
                stereo::figure(stereoFigures.tabCpuVsFlat, "{:.2f}").c_str());
    const bool stereoPlayed = stereoFigures.sbsCpuVsFlat >= 0 && stereoFigures.shownAsStereo;
    // The windows' pixels of a clip not shown as one view stay for a look.
    if (stereoPlayed) fs::remove_all(folder);
    return h264Played && hevcPlayed && seekMs >= 0 && stereoPlayed ? 0 : 1;
}
