// The program's own H.264 decoder against FFmpeg's on the same streams in
// the same run: a 1080p24 High-profile CABAC stream of 240 frames at about
// 25 Mbit/s (x264 preset medium: 3 B-frames, pyramid, weighted prediction)
// and a 720p CAVLC one, both in four slices per picture as Blu-ray video is
// coded, made with x264 at the first run and kept in the build folder. Ours
// decodes the whole stream from memory through its library interface, inline
// (0 workers) and with 4 worker threads; FFmpeg runs as the command
// `ffmpeg -threads 1` and `-threads 4 ... -f null -` on the same file. Each
// figure is the best of five runs, the runs of the configurations
// alternating; the machine's load is printed with them.
//
// The last line: h264 ours_1t_fps=... ffmpeg_1t_fps=... ratio_1t=...
// ours_4t_fps=... ffmpeg_4t_fps=... ratio_4t=... cavlc_ratio_1t=...
// where ratio_1t and cavlc_ratio_1t are ours / ffmpeg on one thread, and
// ratio_4t is ours with 4 workers / ours on one thread (the scaling of our
// decoder, not a comparison with ffmpeg).

#define STELVANO_TEST_MEDIA_DIR STELVANO_BENCH_MEDIA_DIR
#include "media_fixtures.h"

#include "report_text.h"

#include "mvc/avc_decoder.h"
#include "tests/mvc/avc_test_support.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// CPU seconds of the calling thread: with no workers our decoder decodes on
// the caller's thread, so this counts its decoding alone, whatever else the
// machine runs (printed beside the wall-time figure).
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The frames per second of our last run by the calling thread's CPU time.
double lastCpuFps = -1;

constexpr int streamFrames = 240;

std::filesystem::path makeStream(const char* name, const char* size, const char* rate, const char* x264Params)
{
    return testMedia(name, {"-f", "lavfi", "-i", fmt::format("testsrc2=size={}:rate=24,noise=alls=6:allf=t", size),
                               "-frames:v", std::to_string(streamFrames), "-c:v", "libx264", "-profile:v", "high",
                               "-preset", "medium", "-b:v", rate, "-maxrate", rate, "-bufsize", "30M",
                               "-x264-params", x264Params, "-pix_fmt", "yuv420p"});
}

// Frames per second of our decoder with `workers` threads, or -1 on an error.
double oursFps(const std::vector<std::unique_ptr<avc_test::UnitBuffer>>& units, int workers, int* frames)
{
    AvcDecoder* d = avcCreate(workers, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    if (!d) return -1;
    int count = 0;
    bool failed = false;
    const auto drain = [&] {
        AvcFrame frame;
        while (avcGetFrame(d, &frame, 0) == 0) ++count;
    };
    const Clock::time_point start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    for (const auto& unit : units) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int r = avcDecodeNal(d, unit->begin(), unit->end(), nullptr, nullptr);
            drain();
            if (r == 0) break;
            if (r != 105) {
                failed = true;
                break;
            }
            avcBumpOutput(d);
        }
    }
    const uint8_t none[1] = {0};
    for (int i = 0; i < 64 && avcDecodeNal(d, none, none, nullptr, nullptr) == 105; ++i) drain();
    drain();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    lastCpuFps = count / (threadCpuSeconds() - cpuStart);
    avcFree(&d);
    *frames = count;
    return failed ? -1 : count / seconds;
}

// Frames per second of the ffmpeg program decoding `file` with `threads`
// threads into the null muxer, by the wall time of the whole command; -1
// when it fails.
double ffmpegFps(const std::filesystem::path& file, int threads)
{
    const std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-threads",
        std::to_string(threads), "-i", file.string(), "-f", "null", "-"};
    const Clock::time_point start = Clock::now();
    if (!runTool(argv, "/dev/null")) return -1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return streamFrames / seconds;
}

constexpr int rounds = 5;

void keepBest(double& best, double fps)
{
    if (fps < 0 || best < 0) {
        best = -1;
        return;
    }
    best = std::max(best, fps);
}

struct Figures {
    double ours1 = -1, ours4 = -1, ffmpeg1 = -1, ffmpeg4 = -1;
    double oursCpu1 = 0;  // single-threaded, by CPU time
};

Figures measure(const char* label, const std::filesystem::path& file)
{
    Figures f;
    const std::vector<uint8_t> bytes = avc_test::readFile(file.string());
    std::vector<std::unique_ptr<avc_test::UnitBuffer>> units;
    for (const auto& unit : avc_test::splitAnnexB(bytes)) units.push_back(std::make_unique<avc_test::UnitBuffer>(unit));
    int framesOurs1 = 0, framesOurs4 = 0;
    // The runs of the four configurations alternate, so that a change of the
    // machine's load during the run falls on all of them alike.
    f = {0, 0, 0, 0, 0};
    for (int round = 0; round < rounds; ++round) {
        keepBest(f.ours1, oursFps(units, 0, &framesOurs1));
        f.oursCpu1 = std::max(f.oursCpu1, lastCpuFps);
        keepBest(f.ffmpeg1, ffmpegFps(file, 1));
        keepBest(f.ours4, oursFps(units, 4, &framesOurs4));
        keepBest(f.ffmpeg4, ffmpegFps(file, 4));
    }
    std::printf("%s: %zu bytes, frames ours %d/%d (of %d)\n", label, bytes.size(), framesOurs1, framesOurs4,
        streamFrames);
    std::printf("%s: ours 1 thread %.1f fps (%.1f by CPU time), 4 workers %.1f fps (%.2fx our 1 thread); "
                "ffmpeg -threads 1 %.1f fps, -threads 4 %.1f fps (%.2fx); ours / ffmpeg: 1 thread %.2f, 4 threads %.2f\n",
        label, f.ours1, f.oursCpu1, f.ours4, f.ours4 / f.ours1, f.ffmpeg1, f.ffmpeg4, f.ffmpeg4 / f.ffmpeg1,
        f.ours1 / f.ffmpeg1, f.ours4 / f.ffmpeg4);
    if (framesOurs1 != streamFrames || framesOurs4 != streamFrames) std::printf("%s: our decoder lost frames\n", label);
    return f;
}

}  // namespace

int main()
{
    const auto cabac = makeStream("h264_bench_1080p24_cabac_medium_240.h264", "1920x1080", "25M", "cabac=1:bframes=3:slices=4");
    const auto cavlc = makeStream("h264_bench_720p24_cavlc_medium_240.h264", "1280x720", "12M", "cabac=0:bframes=3:slices=4");
    if (cabac.empty() || cavlc.empty()) {
        std::fprintf(stderr, "h264: the benchmark streams could not be made\n");
        return 1;
    }
    std::printf("load before: %s\n", loadText().c_str());
    const Figures a = measure("CABAC 1080p", cabac);
    const Figures b = measure("CAVLC 720p", cavlc);
    std::printf("load after: %s\n", loadText().c_str());
    std::printf("ratio_1t, cavlc_ratio_1t: ours / ffmpeg on one thread; ratio_4t: ours with 4 workers / ours on one "
                "thread\n");
    std::printf("h264 ours_1t_fps=%.1f ffmpeg_1t_fps=%.1f ratio_1t=%.2f ours_4t_fps=%.1f ffmpeg_4t_fps=%.1f "
                "ratio_4t=%.2f cavlc_ratio_1t=%.2f\n",
        a.ours1, a.ffmpeg1, a.ours1 / a.ffmpeg1, a.ours4, a.ffmpeg4, a.ours4 / a.ours1, b.ours1 / b.ffmpeg1);
    return 0;
}
