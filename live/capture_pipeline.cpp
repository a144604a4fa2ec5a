/*
 * Builds the text of the capture pipeline and brings the parsed pipeline to the playing state.
 * ensureGstreamer has to run before the text is parsed. playPipeline waits with a bound and, when
 * the state change fails, takes its error text from the pipeline's bus.
 */
#include "live/capture_pipeline.h"

#include <mutex>

void ensureGstreamer()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

std::string capturePipelineDescription(int pipeWireFd, uint32_t nodeId)
{
    return "pipewiresrc fd=" + std::to_string(pipeWireFd) + " always-copy=true do-timestamp=true keepalive-time=33" +
           " path=" + std::to_string(nodeId) +
           " ! videoconvert ! video/x-raw,format=RGBA ! appsink name=sink sync=false max-buffers=1 drop=true";
}

namespace {

// The first error message the pipeline posted, if any.
std::string postedError(GstElement* pipeline)
{
    std::string text;
    GstBus* bus = gst_element_get_bus(pipeline);
    if (!bus) {
        return text;
    }
    // Popping does not wait: it drops the messages queued ahead of the first error and gives null
    // when there is none, so text stays empty.
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        if (error && error->message) {
            text = error->message;
        }
        g_clear_error(&error);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return text;
}

} // namespace

bool playPipeline(GstElement* pipeline, std::chrono::milliseconds bound, std::string& error)
{
    GstStateChangeReturn result = gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstState state = GST_STATE_VOID_PENDING;
    if (result != GST_STATE_CHANGE_FAILURE) {
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count();
        // Setting the state may only begin the change, so this waits for its outcome. The clock
        // time is in nanoseconds: a bound of 10000 ms becomes 10000000000.
        result = gst_element_get_state(pipeline, &state, nullptr, static_cast<GstClockTime>(nanoseconds));
    }
    if (result == GST_STATE_CHANGE_FAILURE) {
        error = postedError(pipeline);
        if (error.empty()) {
            error = "The PipeWire stream did not start.";
        }
        return false;
    }
    // ASYNC here means that the time ran out with the change still pending. The text uses whole
    // seconds, so 10000 ms reads "10 seconds".
    if (result == GST_STATE_CHANGE_ASYNC || state != GST_STATE_PLAYING) {
        error = "The PipeWire stream did not start within " + std::to_string(bound.count() / 1000) + " seconds.";
        return false;
    }
    return true;
}
