/*
 * Drives the two live sources behind one object. For the screen, a portal session supplies a
 * descriptor and node id, these go into a GStreamer pipeline, and the puller's thread stores its
 * newest frame for takeFrame. For the browser, a BrowserStream answers in its place. Every start
 * stops the previous source first, and a failed screen start releases what it had opened.
 */
#include "live/screen_capture.h"

#include "common/video_frame.h"
#include "live/capture_pipeline.h"
#include "live/browser_session.h"
#include "live/browser_stream.h"
#include "live/capture_puller.h"

#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_video.h>

#include <mutex>
#include <utility>

namespace {

// After the dialog the stream runs within moments; pipewiresrc itself gives
// up on a stream that does not start after 30 s.
constexpr std::chrono::milliseconds PlayingWait{10000};

} // namespace

// The mutex guards latestFrame and running, the fields shared with callers and the capture thread.
// The pipeline, sink, session and browser are used without it, by the thread that starts and stops
// the capture.
struct ScreenCapture::Impl {
    mutable std::mutex mutex;
    std::shared_ptr<VideoFrame> latestFrame;
    bool running = false;
    CapturePuller puller;
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
    ScreenCastSession session;
    // The hosted browser stream; while there is one, it answers isRunning
    // and takeFrame and no screen pipeline exists.
    std::unique_ptr<BrowserStream> browser;

    // The order matters. Setting the pipeline to NULL ends a pending pull, so the join is short;
    // the puller uses sink without a reference of its own, so sink is released after the join. The
    // session goes last because the pipeline reads from its descriptor. A running puller must have
    // been asked to stop beforehand, or the join would not return.
    void release()
    {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
        }
        puller.join();
        if (sink) {
            gst_object_unref(sink);
            sink = nullptr;
        }
        if (pipeline) {
            gst_object_unref(pipeline);
            pipeline = nullptr;
        }
        session.close();
    }
};

ScreenCapture::ScreenCapture() : impl_(std::make_unique<Impl>()) {}

ScreenCapture::~ScreenCapture()
{
    stop();
}

bool ScreenCapture::start(SDL_Window* window, std::string& error)
{
    stop();
    if (!window) {
        error = "Stelvano window is unavailable.";
        return false;
    }
    std::string parent;
    // A window without this property gives null, and the dialog then gets an empty parent.
    const char* handle =
        SDL_GetStringProperty(SDL_GetWindowProperties(window), "SDL.window.wayland.xdg_toplevel_export_handle", nullptr);
    if (handle) {
        parent = std::string("wayland:") + handle;
    }
    return startWithParent(parent, PortalWaits{}, error);
}

bool ScreenCapture::startWithParent(const std::string& parentWindow, const PortalWaits& waits, std::string& error)
{
    stop();
    ensureGstreamer();
    Impl& d = *impl_;
    if (!d.session.open(parentWindow, waits, error)) {
        return false;
    }
    const std::string description = capturePipelineDescription(d.session.pipeWireFd(), d.session.nodeId());
    GError* gerror = nullptr;
    d.pipeline = gst_parse_launch(description.c_str(), &gerror);
    // A newly parsed element may carry a floating reference; sinking it gives the one owned
    // reference that release() drops.
    if (d.pipeline && g_object_is_floating(d.pipeline)) {
        gst_object_ref_sink(d.pipeline);
    }
    if (!d.pipeline || gerror) {
        // A description that parses with a recoverable error still gives an
        // element; it is not run.
        error = gerror && gerror->message ? gerror->message : "Could not create PipeWire pipeline.";
        g_clear_error(&gerror);
        d.release();
        return false;
    }
    // The lookup returns a reference of its own, so sink is released separately from the pipeline.
    d.sink = gst_bin_get_by_name(GST_BIN(d.pipeline), "sink");
    if (!d.sink) {
        error = "Could not create PipeWire frame sink.";
        d.release();
        return false;
    }
    if (!playPipeline(d.pipeline, PlayingWait, error)) {
        d.release();
        return false;
    }
    {
        std::lock_guard lock(d.mutex);
        d.running = true;
    }
    // The callback refers to Impl directly, so the thread must be joined before Impl is destroyed;
    // the destructor does this through stop(). A frame that nobody took is replaced by the newer
    // one.
    d.puller.start(d.sink, [&d](std::shared_ptr<VideoFrame> frame) {
        std::lock_guard lock(d.mutex);
        d.latestFrame = std::move(frame);
    });
    return true;
}

bool ScreenCapture::startBrowser(std::shared_ptr<const BrowserSessionFolder> folder, std::string& error, bool mono)
{
    stop();
    impl_->browser = std::make_unique<BrowserStream>();
    return impl_->browser->start(std::move(folder), error, mono);
}

bool ScreenCapture::startBrowser(const std::string& sessionDirectory, std::string& error, bool mono)
{
    // The reason given by open is dropped; error is filled by the stream's own start, which gets
    // whatever open returned.
    std::string ignored;
    return startBrowser(BrowserSessionFolder::open(sessionDirectory, ignored), error, mono);
}

void ScreenCapture::stop()
{
    if (!impl_) {
        return;
    }
    Impl& d = *impl_;
    d.browser.reset();
    {
        std::lock_guard lock(d.mutex);
        d.running = false;
    }
    d.puller.requestStop();
    // The mutex must not be held here: the capture thread may be waiting for it to store a frame,
    // and the join inside would then never return.
    d.release();
    std::lock_guard lock(d.mutex);
    // Cleared only after the join, since the thread could still store one last frame until then.
    d.latestFrame.reset();
}

bool ScreenCapture::isRunning() const
{
    if (impl_->browser) return impl_->browser->isRunning();
    std::lock_guard lock(impl_->mutex);
    return impl_->running;
}

std::shared_ptr<VideoFrame> ScreenCapture::takeFrame()
{
    if (impl_->browser) return impl_->browser->takeFrame();
    std::lock_guard lock(impl_->mutex);
    // Moving from the shared_ptr leaves it null, so a second call before the next frame returns
    // null.
    return std::move(impl_->latestFrame);
}

uint64_t ScreenCapture::framesCaptured() const
{
    // The counter is atomic and needs no lock. It keeps its value after stop() until the puller
    // starts again.
    return impl_->puller.frames();
}
