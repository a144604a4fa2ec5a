// The program's own H.264 decoder against FFmpeg's libavcodec decoder on
// the same 1080p streams in the same run: a CABAC High-profile stream with
// B-frames (pyramid, weighted prediction) and a CAVLC one, both in four
// slices per picture as Blu-ray video is coded, made with x264 at first run
// and kept in the build folder. Both decoders decode the whole stream from
// memory through their library interfaces, without output conversion; the
// decoded frames are counted. Ours runs inline (0 workers) and with 4
// worker threads, libavcodec with 1 and 4 threads. Each figure is the best
// of five runs, the runs of the configurations alternating; the machine's load is printed with them.
//
// The last line: h264 ours_1t_fps=... ffmpeg_1t_fps=... ratio_1t=...
// ours_4t_fps=... ffmpeg_4t_fps=... ratio_4t=... cavlc_ratio_1t=...

#define STELVANO_TEST_MEDIA_DIR STELVANO_BENCH_MEDIA_DIR
#include "media_fixtures.h"

#include "report_text.h"

#include "mvc/avc_decoder.h"
#include "tests/mvc/avc_test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int streamFrames = 120;

std::filesystem::path makeStream(const char* name, const char* x264Params)
{
    return testMedia(name, {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=24,noise=alls=6:allf=t", "-frames:v",
                               std::to_string(streamFrames), "-c:v", "libx264", "-profile:v", "high", "-preset",
                               "fast", "-b:v", "18M", "-maxrate", "25M", "-bufsize", "30M", "-x264-params",
                               x264Params, "-pix_fmt", "yuv420p"});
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
    avcFree(&d);
    *frames = count;
    return failed ? -1 : count / seconds;
}

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

// The stream's packets as libavformat's raw H.264 demuxer cuts them (before
// any timing).
std::vector<AVPacket*> packetsOf(const std::filesystem::path& file)
{
    std::vector<AVPacket*> packets;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return packets;
    for (;;) {
        AVPacket* p = av_packet_alloc();
        if (av_read_frame(format, p) < 0) {
            av_packet_free(&p);
            break;
        }
        packets.push_back(p);
    }
    avformat_close_input(&format);
    return packets;
}

// Frames per second of libavcodec with `threads` threads, or -1.
double ffmpegFps(const std::vector<AVPacket*>& packets, int threads, int* frames)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    std::unique_ptr<AVCodecContext, CodecDeleter> c(avcodec_alloc_context3(codec));
    c->thread_count = threads;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return -1;
    AVFrame* frame = av_frame_alloc();
    int count = 0;
    const auto receive = [&] {
        while (avcodec_receive_frame(c.get(), frame) == 0) {
            ++count;
            av_frame_unref(frame);
        }
    };
    const Clock::time_point start = Clock::now();
    for (AVPacket* p : packets) {
        avcodec_send_packet(c.get(), p);
        receive();
    }
    avcodec_send_packet(c.get(), nullptr);
    receive();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    av_frame_free(&frame);
    *frames = count;
    return count / seconds;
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
};

Figures measure(const char* label, const std::filesystem::path& file)
{
    Figures f;
    const std::vector<uint8_t> bytes = avc_test::readFile(file.string());
    std::vector<std::unique_ptr<avc_test::UnitBuffer>> units;
    for (const auto& unit : avc_test::splitAnnexB(bytes)) units.push_back(std::make_unique<avc_test::UnitBuffer>(unit));
    const std::vector<AVPacket*> packets = packetsOf(file);
    int framesOurs1 = 0, framesOurs4 = 0, framesFfmpeg1 = 0, framesFfmpeg4 = 0;
    // The runs of the four configurations alternate, so that a change of the
    // machine's load during the run falls on all of them alike.
    f = {0, 0, 0, 0};
    for (int round = 0; round < rounds; ++round) {
        keepBest(f.ours1, oursFps(units, 0, &framesOurs1));
        keepBest(f.ffmpeg1, ffmpegFps(packets, 1, &framesFfmpeg1));
        keepBest(f.ours4, oursFps(units, 4, &framesOurs4));
        keepBest(f.ffmpeg4, ffmpegFps(packets, 4, &framesFfmpeg4));
    }
    for (AVPacket* p : packets) av_packet_free(&p);
    std::printf("%s: %zu bytes, frames ours %d/%d, ffmpeg %d/%d (of %d)\n", label, bytes.size(), framesOurs1,
        framesOurs4, framesFfmpeg1, framesFfmpeg4, streamFrames);
    std::printf("%s: ours 1 thread %.1f fps, 4 workers %.1f fps (%.2fx); ffmpeg 1 thread %.1f fps, 4 threads %.1f fps\n",
        label, f.ours1, f.ours4, f.ours4 / f.ours1, f.ffmpeg1, f.ffmpeg4);
    if (framesOurs1 != streamFrames || framesOurs4 != streamFrames) std::printf("%s: our decoder lost frames\n", label);
    return f;
}

}  // namespace

int main()
{
    const auto cabac = makeStream("h264_bench_1080p_cabac_high_b.h264",
        "cabac=1:bframes=3:b-pyramid=normal:weightb=1:weightp=2:ref=3:slices=4:8x8dct=1");
    const auto cavlc = makeStream("h264_bench_1080p_cavlc_high_b.h264",
        "cabac=0:bframes=3:b-pyramid=normal:weightp=2:ref=3:slices=4:8x8dct=1");
    if (cabac.empty() || cavlc.empty()) {
        std::fprintf(stderr, "h264: the benchmark streams could not be made\n");
        return 1;
    }
    std::printf("load before: %s\n", loadText().c_str());
    const Figures a = measure("CABAC 1080p", cabac);
    const Figures b = measure("CAVLC 1080p", cavlc);
    std::printf("load after: %s\n", loadText().c_str());
    std::printf("h264 ours_1t_fps=%.1f ffmpeg_1t_fps=%.1f ratio_1t=%.2f ours_4t_fps=%.1f ffmpeg_4t_fps=%.1f "
                "ratio_4t=%.2f cavlc_ratio_1t=%.2f\n",
        a.ours1, a.ffmpeg1, a.ours1 / a.ffmpeg1, a.ours4, a.ffmpeg4, a.ours4 / a.ffmpeg4, b.ours1 / b.ffmpeg1);
    return 0;
}
