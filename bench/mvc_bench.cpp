// Stereo (MVC) decoding: a 20 s 1080p24 two-view stream, each view about
// 20 Mbit/s in four slices per picture with 3 B-frames (x264 preset medium,
// a fixed one-second GOP, level 4.1 as Blu-ray video is coded), composed by
// the tests' MVC composer from two x264 streams of the same settings (the
// right view mirrored), the subset set carrying x264's VUI like the base set.
// Made once and kept in the build folder.
//
// Our decoder decodes the whole stream from memory through its library
// interface, both views of every picture, inline (0 workers) and with the
// slice workers the player gives it on this machine (`mvcSliceWorkers`);
// FFmpeg decodes the base view alone with one thread
// (`ffmpeg -threads 1 -i stream -f null -`) in the same run. Each figure is
// the best of three runs, the configurations alternating.
//
// The played part (frames dropped, worst offset from the sound clock, peak
// memory of the real program playing a 3D Blu-ray title in SBS Full) plays a
// 3D Blu-ray folder whose one title is this same stream: its access units
// muxed by the disc tests' generator (make_bluray.py --stereo-units) into a
// base-view clip with an AC-3 tone and a dependent-view clip, written once
// into the build folder and checked with bd_info (3D content).
//
// The last line: mvc stereo_fps_inline=... stereo_fps_workers=...
// ffmpeg_base_fps_1t=... dropped=... av_worst_ms=... peak_mb=...

#define STELVANO_TEST_MEDIA_DIR STELVANO_BENCH_MEDIA_DIR
#include "media_fixtures.h"

#include "recorded_playback.h"
#include "report_text.h"

#include "mvc/avc_decoder.h"
#include "mvc/mvc_decoder.h"
#include "tests/mvc/avc_mvc_composer.h"
#include "tests/mvc/avc_test_support.h"

#include <X11/keysym.h>
#include <fmt/format.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int streamFrames = 480;  // 20 s at 24 pictures a second
constexpr int rounds = 3;

std::filesystem::path makeView(const char* name, const char* filter)
{
    return testMedia(name, {"-f", "lavfi", "-i",
                            fmt::format("testsrc2=size=1920x1080:rate=24,noise=alls=6:allf=t{}", filter),
                            "-frames:v", std::to_string(streamFrames), "-c:v", "libx264", "-profile:v", "high",
                            "-level:v", "4.1", "-preset", "medium", "-b:v", "20M", "-maxrate", "20M", "-bufsize",
                            "30M", "-x264-params",
                            "scenecut=0:b-adapt=0:keyint=24:min-keyint=24:bframes=3:b-pyramid=normal:slices=4:"
                            "weightp=0",
                            "-pix_fmt", "yuv420p"});
}

// The two-view stream, composed once into the benchmark media folder.
std::filesystem::path makeStereoStream(std::string& error)
{
    const auto target = testMediaDir() / "mvc_bench_1080p24_2x20M_480.h264";
    if (std::filesystem::exists(target)) return target;
    const auto left = makeView("mvc_bench_left_1080p24_20M_480.h264", "");
    const auto right = makeView("mvc_bench_right_1080p24_20M_480.h264", ",hflip");
    if (left.empty() || right.empty()) {
        error = "x264 could not make the views";
        return {};
    }
    avc_test::StereoBuffer buffer;
    buffer.subset = avc_test::StereoBuffer::Subset::BaseVui;
    const std::vector<uint8_t> stream = avc_test::composeStereo(avc_test::readFile(left.string()),
                                                                avc_test::readFile(right.string()), &error, buffer);
    if (stream.empty()) return {};
    return testMediaInput(target.filename().string(), std::string(stream.begin(), stream.end()));
}

struct DecodeRun {
    double fps = -1;
    int stereoPictures = 0;
};

// Both views of every picture with `workers` slice workers, by wall time.
// After 105 the pictures in the way are taken; while workers still decode,
// they are waited for rather than bumped out of their order.
DecodeRun decodeStereo(const std::vector<std::unique_ptr<avc_test::UnitBuffer>>& units, int workers)
{
    DecodeRun run;
    AvcDecoder* d = avcCreate(workers, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    if (!d) return run;
    int stereo = 0, single = 0;
    const auto drain = [&] {
        int taken = 0;
        AvcFrame frame;
        while (avcGetFrame(d, &frame, 0) == 0) {
            ++taken;
            if (frame.samplesY2) ++stereo;
            else ++single;
        }
        return taken;
    };
    const auto makeRoom = [&](int attempt) {
        if (drain() > 0) return true;
        if (workers > 0 && avcBusyTasks(d) != 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return attempt < 100000;
        }
        avcBumpOutput(d);
        return drain() > 0;
    };
    bool failed = false;
    const Clock::time_point start = Clock::now();
    for (const auto& unit : units) {
        for (int attempt = 0;; ++attempt) {
            const int r = avcDecodeNal(d, unit->begin(), unit->end(), nullptr, nullptr);
            drain();
            if (r == 0 || r == 95) break;
            if (r != 105 || !makeRoom(attempt)) {
                failed = true;
                break;
            }
        }
        if (failed) break;
    }
    const uint8_t none[1] = {0};
    for (int attempt = 0; !failed && avcDecodeNal(d, none, none, nullptr, nullptr) == 105; ++attempt) {
        if (!makeRoom(attempt)) break;
    }
    drain();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    avcFree(&d);
    run.stereoPictures = stereo;
    if (!failed && single == 0) run.fps = stereo / seconds;
    return run;
}

// Pictures per second of the ffmpeg program decoding the base view of
// `file` with one thread into the null muxer, by the wall time of the whole
// command; -1 when it fails.
double ffmpegBaseFps(const std::filesystem::path& file)
{
    const std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-threads",
                                           "1", "-i", file.string(), "-f", "null", "-"};
    const Clock::time_point start = Clock::now();
    if (!runTool(argv, "/dev/null")) return -1;
    return streamFrames / std::chrono::duration<double>(Clock::now() - start).count();
}

void keepBest(double& best, double fps)
{
    if (fps < 0 || best < 0) {
        best = -1;
        return;
    }
    best = std::max(best, fps);
}

// The real program playing the title of a 3D Blu-ray folder in SBS Full.
struct PlayedFigures {
    double dropped = -1, avWorstMs = -1, peakMb = -1;
};

void put32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The access units of the two-view stream `stereo` in the file format of the
// disc generator's --stereo-units (mvc-compose's): per unit in decoding
// order "AU", the display position, the base and dependent byte counts
// (u32, big-endian), then both views' bytes. The display positions are the
// left view's.
bool writeAccessUnits(const std::vector<uint8_t>& stereo, const std::filesystem::path& left,
                      const std::filesystem::path& target, std::string& error)
{
    const auto units = avc_test::splitAccessUnits(stereo);
    const auto order = avc_test::displayOrder(avc_test::readFile(left.string()));
    if (units.size() != static_cast<size_t>(streamFrames) || order.size() != units.size()) {
        error = fmt::format("{} access units for {} pictures", units.size(), order.size());
        return false;
    }
    std::string out;
    for (size_t k = 0; k < units.size(); ++k) {
        if (units[k].base.empty() || units[k].dependent.empty()) {
            error = fmt::format("access unit {} lacks a view", k);
            return false;
        }
        out += "AU";
        put32(out, static_cast<uint32_t>(order[k]));
        put32(out, static_cast<uint32_t>(units[k].base.size()));
        put32(out, static_cast<uint32_t>(units[k].dependent.size()));
        out.append(units[k].base.begin(), units[k].base.end());
        out.append(units[k].dependent.begin(), units[k].dependent.end());
    }
    if (testMediaInput(target.filename().string(), out).empty()) {
        error = "cannot write " + target.string();
        return false;
    }
    return true;
}

// The 3D Blu-ray folder of the two-view stream `stereo`, written once into
// the benchmark media folder (a stamp marks a finished disc) and checked
// with bd_info; empty with `error` set when it cannot be made or bd_info
// does not see a 3D disc.
std::filesystem::path makeStereoDisc(const std::vector<uint8_t>& stereo, std::string& error)
{
    const std::filesystem::path dir = testMediaDir();
    const std::filesystem::path disc = dir / "mvc_bench_disc", stamp = dir / "mvc_bench_disc.written";
    if (!std::filesystem::exists(stamp)) {
        const auto left = makeView("mvc_bench_left_1080p24_20M_480.h264", "");
        const std::filesystem::path units = dir / "mvc_bench_1080p24_2x20M_480.units";
        if (left.empty() || !writeAccessUnits(stereo, left, units, error)) return {};
        const std::filesystem::path log = dir / "mvc_bench_disc.log";
        const std::vector<std::string> argv = {STELVANO_BENCH_PYTHON, STELVANO_BLURAY_SCRIPT, disc.string(),
                                               "--clips", (dir / "mvc_bench_disc.clips").string(),
                                               "--stereo-units", units.string(), "--fps", "24"};
        if (!runTool(argv, log)) {
            error = "the disc generator failed (" + log.string() + ")";
            return {};
        }
        std::filesystem::remove(units);
        std::ofstream(stamp) << "written\n";
    }
    const std::filesystem::path info = dir / "mvc_bench_disc.bd_info";
    if (!runTool({"bd_info", disc.string()}, info)) {
        error = "bd_info cannot read " + disc.string();
        return {};
    }
    std::ifstream in(info);
    for (std::string line; std::getline(in, line);) {
        if (line.find("3D content exists") != std::string::npos && line.find(": Yes") != std::string::npos) {
            std::printf("disc: %s, bd_info: %s\n", disc.c_str(), line.c_str());
            return disc;
        }
    }
    error = "bd_info sees no 3D content on " + disc.string() + " (" + info.string() + ")";
    return {};
}

// A memory figure of process `pid` in MB from its /proc status ("VmHWM:",
// the peak resident memory, or "VmRSS:", the current one), or -1.
double statusMb(pid_t pid, const std::string& key)
{
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    }
    return -1;
}

// The real program playing the main title of the Blu-ray folder `disc` for
// 20 s in SBS Full (the settings' "3D Mode" position 2, 3D output on with
// the key 3): its "playback_stats" record at close gives the frames dropped
// and the worst offset from the sound clock, its /proc status the peak
// resident memory (its resident memory each second printed beside). Nothing
// without a disc.
std::optional<PlayedFigures> playedFigures(const std::filesystem::path& disc)
{
    using namespace std::chrono_literals;
    if (disc.empty() || !std::filesystem::exists(disc)) return std::nullopt;
    const std::filesystem::path home = testMediaDir() / "mvc_bench_home";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / ".Stelvano");
    std::ofstream(home / ".Stelvano" / "Settings.json") << "{\"Last 3D Mode\": 2}\n";
    e2e::RecordedPlayback program(disc, home);
    std::string error;
    if (!program.ready(error) || !program.findWindow(60s, error)) {
        std::fprintf(stderr, "mvc: %s\n", error.c_str());
        return std::nullopt;
    }
    if (!program.run().waitForLog("playback_first_frame", 60s)) {
        std::fprintf(stderr, "mvc: no frame of the 3D title was shown\n%s\n", program.run().log().c_str());
        return std::nullopt;
    }
    program.tapKey(XK_3);
    std::string resident;
    for (int second = 0; second < 20; ++second) {
        std::this_thread::sleep_for(1s);
        resident += fmt::format(" {:.0f}", statusMb(program.run().pid(), "VmRSS:"));
    }
    std::printf("resident MB each second:%s\n", resident.c_str());
    PlayedFigures figures;
    figures.peakMb = statusMb(program.run().pid(), "VmHWM:");
    if (!program.close()) return std::nullopt;
    const std::optional<e2e::SessionRecord> stats = e2e::lastRecord(program.run().log(), "playback_stats");
    if (!stats) return std::nullopt;
    std::printf("played: %s\n", stats->text.c_str());
    figures.dropped = recordField(" " + stats->text, "dropped");
    figures.avWorstMs = recordField(" " + stats->text, "av_worst_ms");
    return figures;
}

std::string figureText(const std::optional<PlayedFigures>& played, double PlayedFigures::*field, const char* format)
{
    if (!played || (*played).*field < 0) return "n/a";
    return fmt::format(fmt::runtime(format), (*played).*field);
}

}  // namespace

int main()
{
    std::string error;
    const std::filesystem::path file = makeStereoStream(error);
    if (file.empty()) {
        std::fprintf(stderr, "mvc: the benchmark stream could not be made: %s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes = avc_test::readFile(file.string());
    std::vector<std::unique_ptr<avc_test::UnitBuffer>> units;
    for (const auto& unit : avc_test::splitAnnexB(bytes)) units.push_back(std::make_unique<avc_test::UnitBuffer>(unit));
    const int processors = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    const int workers = mvcSliceWorkers(processors);

    std::printf("load before: %s\n", loadText().c_str());
    double inlineFps = 0, workersFps = 0, ffmpegFps = 0;
    int inlinePictures = 0, workerPictures = 0;
    for (int round = 0; round < rounds; ++round) {
        const DecodeRun a = decodeStereo(units, 0);
        keepBest(inlineFps, a.fps);
        inlinePictures = a.stereoPictures;
        keepBest(ffmpegFps, ffmpegBaseFps(file));
        const DecodeRun b = decodeStereo(units, workers);
        keepBest(workersFps, b.fps);
        workerPictures = b.stereoPictures;
    }
    std::printf("load after: %s\n", loadText().c_str());
    std::printf("stream: %zu bytes, %.1f Mbit/s for both views; stereo pictures ours %d inline, %d with workers "
                "(of %d)\n",
                bytes.size(), bytes.size() * 8.0 / (streamFrames / 24.0) / 1e6, inlinePictures, workerPictures,
                streamFrames);
    std::printf("ours: %.1f stereo pictures/s inline, %.1f with %d slice workers (%d processors; %.2fx inline); "
                "ffmpeg -threads 1, base view alone: %.1f pictures/s\n",
                inlineFps, workersFps, workers, processors, workersFps / inlineFps, ffmpegFps);
    if (inlinePictures != streamFrames || workerPictures != streamFrames)
        std::printf("our decoder lost stereo pictures\n");

    const std::filesystem::path disc = makeStereoDisc(bytes, error);
    if (disc.empty()) std::fprintf(stderr, "mvc: the 3D Blu-ray disc could not be made: %s\n", error.c_str());
    const std::optional<PlayedFigures> played = playedFigures(disc);
    if (!played) std::printf("dropped, av_worst_ms, peak_mb: n/a, the 3D Blu-ray title was not played\n");
    std::printf("mvc stereo_fps_inline=%.1f stereo_fps_workers=%.1f ffmpeg_base_fps_1t=%.1f dropped=%s "
                "av_worst_ms=%s peak_mb=%s\n",
                inlineFps, workersFps, ffmpegFps, figureText(played, &PlayedFigures::dropped, "{:.0f}").c_str(),
                figureText(played, &PlayedFigures::avWorstMs, "{:.1f}").c_str(),
                figureText(played, &PlayedFigures::peakMb, "{:.0f}").c_str());
    return 0;
}
