// Screen capture's speed: frames received per second and the latency from a
// picture's making to takeFrame, for a 1920x1080 30 fps stream. The stream is
// made here (videotestsrc into pipewiresink on a private PipeWire daemon), each
// picture carrying the steady clock at its making in its first pixels; the
// stand-in portal on a private session bus hands it to ScreenCapture as the
// desktop portal would.

#include "capture_speed.h"

#include "common/video_frame.h"
#include "live/capture_pipeline.h"
#include "live/live_services.h"
#include "live/screen_capture.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Fps = 30;

uint64_t steadyNanoseconds()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The stamp in pixels 0..2 of a BGRx picture: its eight bytes in the blue,
// green and red bytes, least significant first.
void writeStamp(uint8_t* bgrx, uint64_t stamp)
{
    for (int i = 0; i < 8; ++i) bgrx[(i / 3) * 4 + (i % 3)] = static_cast<uint8_t>(stamp >> (8 * i));
}

// The same stamp read back from the RGBA frame (blue is byte 2, red byte 0).
uint64_t readStamp(const uint8_t* rgba)
{
    static const int channel[3] = {2, 1, 0};
    uint64_t stamp = 0;
    for (int i = 0; i < 8; ++i) stamp |= static_cast<uint64_t>(rgba[(i / 3) * 4 + channel[i % 3]]) << (8 * i);
    return stamp;
}

}  // namespace

bool measureCaptureSpeed(CaptureSpeed& figures)
{
    live_test::PrivateSessionBus bus;
    live_test::PrivatePipeWire pipewire("");
    if (!bus.ready() || !pipewire.ready()) {
        std::fprintf(stderr, "screen capture: the private session bus or PipeWire did not start\n%s%s\n",
                     bus.log().c_str(), pipewire.log().c_str());
        return false;
    }
    ::setenv("XDG_RUNTIME_DIR", pipewire.runtimeDir().c_str(), 1);
    ::setenv("PIPEWIRE_RUNTIME_DIR", pipewire.runtimeDir().c_str(), 1);
    ensureGstreamer();
    // videotestsrc fills buffers of pipewiresink's own pool; a probe writes
    // the stamp into each as it leaves the source.
    const std::string producerText =
        "videotestsrc name=src is-live=true pattern=solid-color foreground-color=0xff808080 ! "
        "video/x-raw,format=BGRx,width=" + std::to_string(Width) + ",height=" + std::to_string(Height) +
        ",framerate=" + std::to_string(Fps) + "/1 ! pipewiresink mode=provide stream-properties=p,node.name=stelvano-pattern";
    GstElement* producer = gst_parse_launch(producerText.c_str(), nullptr);
    if (!producer) {
        std::fprintf(stderr, "screen capture: cannot build the producer\n");
        return false;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(producer), "src");
    GstPad* pad = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer) -> GstPadProbeReturn {
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            GstMapInfo map;
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
                if (map.size >= 12) writeStamp(map.data, steadyNanoseconds());
                gst_buffer_unmap(buffer, &map);
            }
            return GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
    gst_object_unref(pad);
    gst_element_set_state(producer, GST_STATE_PLAYING);

    int status = 0;
    if (!live_test::waitUntil([&] { return pipewire.outputPorts().find("stelvano-pattern:") != std::string::npos; })) {
        std::fprintf(stderr, "screen capture: the stream's node did not appear\n");
        status = 1;
    }
    live_test::StandinPortal portal(bus.address(), pipewire.runtimeDir());
    if (status == 0 && (!portal.ready() || !portal.setScenario("good"))) {
        std::fprintf(stderr, "screen capture: the stand-in portal did not start\n%s\n", portal.log().c_str());
        status = 1;
    }
    {
        ScreenCapture capture;
        std::string error;
        if (status == 0 && !capture.startWithParent("", PortalWaits{5000ms, 5000ms}, error)) {
            std::fprintf(stderr, "screen capture: %s\n", error.c_str());
            status = 1;
        }
        if (status == 0) {
            // Settle, then measure for ten seconds, taking as often as possible.
            const auto settle = std::chrono::steady_clock::now() + 1s;
            while (std::chrono::steady_clock::now() < settle) capture.takeFrame();
            std::vector<double> latencies;
            uint64_t lastStamp = 0;
            const auto began = std::chrono::steady_clock::now();
            const auto end = began + 10s;
            while (std::chrono::steady_clock::now() < end) {
                auto frame = capture.takeFrame();
                if (!frame) {
                    std::this_thread::sleep_for(200us);
                    continue;
                }
                const uint64_t now = steadyNanoseconds();
                const uint64_t stamp = readStamp(frame->planes[0].data());
                if (stamp == lastStamp || stamp > now) continue;  // a repeated picture
                lastStamp = stamp;
                latencies.push_back(static_cast<double>(now - stamp) / 1e6);
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            std::sort(latencies.begin(), latencies.end());
            const double median = latencies.empty() ? -1 : latencies[latencies.size() / 2];
            const double p95 = latencies.empty() ? -1 : latencies[latencies.size() * 95 / 100];
            std::printf("screen capture: %dx%d at %d fps, %zu new pictures in %.1f s, latency median %.1f ms, "
                        "95th percentile %.1f ms\n",
                        Width, Height, Fps, latencies.size(), seconds, median, p95);
            figures.fps = static_cast<double>(latencies.size()) / seconds;
            figures.latencyMs = median;
        }
    }
    gst_element_set_state(producer, GST_STATE_NULL);
    gst_object_unref(source);
    gst_object_unref(producer);
    return status == 0;
}
