// The capture thread on a pipeline of its own: the pictures it publishes, and
// how it waits once the stream has ended.

#include "live/capture_pipeline.h"
#include "live/capture_puller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Pipeline {
    explicit Pipeline(const char* description)
    {
        ensureGstreamer();
        element = gst_parse_launch(description, nullptr);
        if (element && g_object_is_floating(element)) gst_object_ref_sink(element);
        if (element) sink = gst_bin_get_by_name(GST_BIN(element), "sink");
    }
    ~Pipeline()
    {
        if (element) gst_element_set_state(element, GST_STATE_NULL);
        if (sink) gst_object_unref(sink);
        if (element) gst_object_unref(element);
    }
    GstElement* element = nullptr;
    GstElement* sink = nullptr;
};

TEST(CapturePuller, PublishesEveryPictureThenWaitsAfterTheEnd)
{
    // Three pictures of one colour (ARGB 0xff336699), then the end of the
    // stream.
    Pipeline pipeline(
        "videotestsrc num-buffers=3 pattern=solid-color foreground-color=0xff336699 ! "
        "video/x-raw,format=RGBA,width=16,height=8 ! appsink name=sink sync=false");
    ASSERT_NE(pipeline.sink, nullptr);
    std::mutex mutex;
    std::vector<std::shared_ptr<VideoFrame>> frames;
    CapturePuller puller;
    puller.start(pipeline.sink, [&](std::shared_ptr<VideoFrame> frame) {
        std::lock_guard lock(mutex);
        frames.push_back(std::move(frame));
    });
    std::string error;
    ASSERT_TRUE(playPipeline(pipeline.element, 5000ms, error)) << error;

    const auto end = std::chrono::steady_clock::now() + 5s;
    while (puller.frames() < 3 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(puller.frames(), 3u);
    {
        std::lock_guard lock(mutex);
        for (const auto& frame : frames) {
            ASSERT_EQ(frame->width, 16);
            ASSERT_EQ(frame->planes[0].size(), 16u * 8u * 4u);
            for (size_t i = 0; i < frame->planes[0].size(); i += 4) {
                ASSERT_EQ(frame->planes[0][i], 0x33);
                ASSERT_EQ(frame->planes[0][i + 1], 0x66);
                ASSERT_EQ(frame->planes[0][i + 2], 0x99);
                ASSERT_EQ(frame->planes[0][i + 3], 0xff);
            }
        }
    }

    // After the end every pull answers at once; a thread that asks again
    // straight away would pull thousands of times in half a second.
    std::this_thread::sleep_for(100ms);
    const uint64_t before = puller.emptyPulls();
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(puller.emptyPulls() - before, 10u);

    const auto stopBegan = std::chrono::steady_clock::now();
    puller.requestStop();
    puller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopBegan, 300ms);
}

TEST(CapturePipeline, PlayingIsReportedOnlyWhenReached)
{
    struct Case {
        const char* description;
        bool plays;
    } cases[] = {
        {"videotestsrc is-live=true ! video/x-raw,format=RGBA,width=8,height=8 ! appsink name=sink", true},
        // Caps that cannot be met: the pipeline fails while it starts.
        {"videotestsrc ! video/x-raw,format=RGBA,width=8,height=8 ! video/x-raw,format=I420 ! appsink name=sink",
         false},
        // A remote that is not a PipeWire connection.
        {"pipewiresrc fd=987654 ! videoconvert ! appsink name=sink", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        Pipeline pipeline(c.description);
        ASSERT_NE(pipeline.element, nullptr);
        std::string error;
        EXPECT_EQ(playPipeline(pipeline.element, 3000ms, error), c.plays);
        EXPECT_EQ(error.empty(), c.plays) << error;
    }
}

TEST(CapturePipeline, DescriptionNamesTheRemoteAndTheNode)
{
    EXPECT_EQ(capturePipelineDescription(42, 57),
              "pipewiresrc fd=42 always-copy=true do-timestamp=true keepalive-time=33 path=57 ! videoconvert ! "
              "video/x-raw,format=RGBA ! appsink name=sink sync=false max-buffers=1 drop=true");
}

}  // namespace
