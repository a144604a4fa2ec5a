#include "live/browser_stream.h"

#include "common/frame_loop_wake.h"
#include "common/session_log.h"
#include "common/thread_name.h"
#include "live/browser_candidates.h"
#include "live/browser_frame.h"
#include "live/browser_session.h"
#include "live/browser_sdp.h"
#include "live/browser_session_words.h"
#include "live/capture_pipeline.h"
#include "live/nice_local_addresses.h"

#include <gst/app/gstappsink.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

using Clock = std::chrono::steady_clock;

struct BrowserStream::State {
    std::atomic<bool> stopRequested {false};
    std::atomic<bool> running {false};
    std::mutex frameMutex;
    std::shared_ptr<VideoFrame> newestFrame;
    // Wakes the worker between its looks at the session: a decoded frame
    // (GStreamer's streaming thread) or a stop.
    std::mutex wakeMutex;
    std::condition_variable wakeSignal;
    bool woken = false;
    // Signalled by the worker as its last action.
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool workerDone = true;
};

namespace {

using State = BrowserStream::State;

constexpr std::chrono::seconds NegotiationWait{10};
constexpr std::chrono::seconds GatheringWait{10};
constexpr std::chrono::nanoseconds LossLimit{4999999999};
constexpr std::chrono::nanoseconds HeartbeatLimit{4999999999};
constexpr std::chrono::nanoseconds OversizeLimit{5000000000};
// A peer that sends neither media nor RTCP reports for this long is gone,
// even when its heartbeat is not watched and its ICE state never changes;
// the first packet may take longer after the answer (ICE and DTLS).
constexpr std::chrono::nanoseconds SilenceLimit{4999999999};
constexpr std::chrono::seconds FirstPacketWait{10};
// The worker looks at the session's files (the folder, "closed", "state")
// this often, and at the connection with each frame besides; until the
// answer is written it looks every AnswerPassPause.
constexpr std::chrono::milliseconds SessionLookInterval{100};
constexpr std::chrono::milliseconds AnswerPassPause{20};
constexpr std::chrono::milliseconds DepthCopyInterval{50};
// How long stop waits for the worker before leaving the teardown to it.
constexpr std::chrono::milliseconds StopWait{150};

constexpr const char* PipelineText =
    "webrtcbin name=peer bundle-policy=max-bundle latency=20 rtpvp8depay name=depay ! vp8dec ! "
    "video/x-raw,format=I420 ! appsink name=frames sync=false max-buffers=1 drop=true enable-last-sample=false";

[[noreturn]] void fail(const std::string& sentence)
{
    throw std::runtime_error(sentence);
}

void wakeWorker(State& state)
{
    {
        std::lock_guard lock(state.wakeMutex);
        state.woken = true;
    }
    state.wakeSignal.notify_one();
}

// Waits until the worker is woken or `until` has come.
void awaitWake(State& state, Clock::time_point until)
{
    std::unique_lock lock(state.wakeMutex);
    state.wakeSignal.wait_until(lock, until, [&] { return state.woken; });
    state.woken = false;
}

GstFlowReturn onNewSample(GstAppSink*, gpointer state)
{
    wakeWorker(*static_cast<State*>(state));
    return GST_FLOW_OK;
}

double steadySeconds()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Workers whose stop outlasted the wait: each ends by itself and is joined
// later, by a later stop or start, by awaitStoppedBrowserStreams at quit, or
// at the latest when the program's statics are destroyed (the list is made
// on first use, so whatever was built before it outlives the join). No
// worker is ever detached.
class RetiredWorkers {
public:
    ~RetiredWorkers()
    {
        std::lock_guard lock(mutex_);
        for (Entry& e : entries_) e.thread.join();
    }
    void add(std::thread thread, std::shared_ptr<State> state)
    {
        std::lock_guard lock(mutex_);
        entries_.push_back({std::move(thread), std::move(state)});
    }
    // Joins the workers that have ended.
    void reap()
    {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [](Entry& e) {
            if (!finished(*e.state)) return false;
            e.thread.join();
            return true;
        });
    }
    // Joins every worker that ends before `deadline`; true when none is left.
    bool await(Clock::time_point deadline)
    {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [deadline](Entry& e) {
            std::unique_lock done(e.state->doneMutex);
            if (!e.state->doneSignal.wait_until(done, deadline, [&e] { return e.state->workerDone; })) return false;
            done.unlock();
            e.thread.join();
            return true;
        });
        return entries_.empty();
    }
    size_t count()
    {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<State> state;
    };
    static bool finished(State& state)
    {
        std::lock_guard lock(state.doneMutex);
        return state.workerDone;
    }
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

RetiredWorkers& retiredWorkers()
{
    static RetiredWorkers workers;
    return workers;
}

struct PendingPromise {
    std::atomic<bool>* flag = nullptr;
    GstPromise* promise = nullptr;
    ~PendingPromise()
    {
        if (promise) {
            gst_promise_interrupt(promise);
            gst_promise_unref(promise);
        }
    }
};

void onPromiseChanged(GstPromise*, gpointer flag)
{
    static_cast<std::atomic<bool>*>(flag)->exchange(true);
}

void releasePromiseFlag(gpointer flag)
{
    delete static_cast<std::atomic<bool>*>(flag);
}

void makePromise(PendingPromise& pending)
{
    pending.flag = new std::atomic<bool>(false);
    pending.promise = gst_promise_new_with_change_func(onPromiseChanged, pending.flag, releasePromiseFlag);
}

// The reply of the promise (owned by it), null without one.
const GstStructure* waitForPromise(State& state, PendingPromise& pending)
{
    const auto deadline = Clock::now() + NegotiationWait;
    while (!pending.flag->load()) {
        if (state.stopRequested.load() || Clock::now() >= deadline) fail("WebRTC negotiation cancelled or timed out.");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (gst_promise_wait(pending.promise) != GST_PROMISE_RESULT_REPLIED) fail("WebRTC negotiation did not complete.");
    const GstStructure* reply = gst_promise_get_reply(pending.promise);
    if (reply && gst_structure_has_field(reply, "error")) {
        GError* gerror = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &gerror, nullptr);
        const std::string text = gerror && gerror->message ? gerror->message : "WebRTC negotiation failed.";
        g_clear_error(&gerror);
        fail(text);
    }
    return reply;
}

void onPadAdded(GstElement*, GstPad* pad, gpointer depayloader)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstPad* sink = gst_element_get_static_pad(static_cast<GstElement*>(depayloader), "sink");
    if (!sink) return;
    if (!gst_pad_is_linked(sink)) gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

void onNewTransceiver(GstElement*, GstWebRTCRTPTransceiver* transceiver, gpointer caps)
{
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, "codec-preferences",
                 static_cast<GstCaps*>(caps), nullptr);
}

void releaseCodecCaps(gpointer caps, GClosure*)
{
    gst_caps_unref(static_cast<GstCaps*>(caps));
}

bool hasProperty(gpointer object, const char* name)
{
    return g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) != nullptr;
}

// Keeps only the offer's candidates this machine can be reached at; every
// dropped one leaves a log record with its address (never the SDP text,
// which holds the ICE password and the DTLS fingerprint).
void keepLocalCandidates(GstSDPMessage* offer)
{
    const unsigned kept = filterOfferCandidates(offer, ownInterfaceAddresses(), resolveWithSystem,
                                                [](const std::string& address, const std::string& reason) {
                                                    std::string details;
                                                    appendSanitized(details, address.empty() ? "?" : address);
                                                    SessionLog::write("WARN", "browser_candidate_dropped",
                                                                      details + ": " + reason);
                                                });
    if (kept == 0) fail("The browser offer has no candidate on this machine.");
}

// The steady-clock time of the peer's last packet, written on GStreamer's
// threads.
void notePeerSign(std::atomic<int64_t>& lastSign)
{
    lastSign.store(Clock::now().time_since_epoch().count());
}

GstPadProbeReturn onMediaPacket(GstPad*, GstPadProbeInfo*, gpointer lastSign)
{
    notePeerSign(*static_cast<std::atomic<int64_t>*>(lastSign));
    return GST_PAD_PROBE_OK;
}

void onReportFromPeer(GstElement*, guint, guint, gpointer lastSign)
{
    notePeerSign(*static_cast<std::atomic<int64_t>*>(lastSign));
}

// The video format of the frames' caps, read again only when the caps
// change: the caps last read are held, so that caps at the same address are
// the same caps.
class FrameFormat {
public:
    FrameFormat() = default;
    FrameFormat(const FrameFormat&) = delete;
    FrameFormat& operator=(const FrameFormat&) = delete;
    ~FrameFormat()
    {
        if (caps_) gst_caps_unref(caps_);
    }
    // The format of `caps`, null when they hold none.
    const GstVideoInfo* of(GstCaps* caps)
    {
        if (caps != caps_) {
            if (caps_) gst_caps_unref(caps_);
            caps_ = caps ? gst_caps_ref(caps) : nullptr;
            valid_ = caps && gst_video_info_from_caps(&info_, caps);
        }
        return valid_ ? &info_ : nullptr;
    }

private:
    GstCaps* caps_ = nullptr;
    GstVideoInfo info_{};
    bool valid_ = false;
};

// Everything one session holds, released by its destructor.
struct Session {
    GstElement* pipeline = nullptr;
    GstElement* peer = nullptr;
    GstElement* frames = nullptr;
    GstBus* bus = nullptr;
    GstWebRTCSessionDescription* offer = nullptr;
    DepthCopyConverter converter;
    FrameFormat frameFormat;
    // The newest frame, the one the frame loop shows and one on its way.
    VideoFramePool framePool{4};
    // Steady-clock ticks of the peer's last RTP packet or RTCP report; 0
    // until the first. The pipeline is stopped before this goes.
    std::atomic<int64_t> lastPeerSign{0};
    ~Session()
    {
        if (offer) gst_webrtc_session_description_free(offer);
        if (pipeline) gst_element_set_state(pipeline, GST_STATE_NULL);
        if (bus) gst_object_unref(bus);
        if (frames) gst_object_unref(frames);
        if (peer) gst_object_unref(peer);
        if (pipeline) gst_object_unref(pipeline);
    }
};

void writeSessionFile(const BrowserSessionFolder& folder, const std::string& name, const std::string& text)
{
    std::string error;
    if (!folder.writeFile(name, text, error)) fail(error);
}

std::string readStateText(const BrowserSessionFolder& folder)
{
    std::string bytes;
    std::string error;
    if (!folder.readFile("state", maxStateBytes, bytes, error)) return {};
    return bytes;
}

struct HeartbeatWatch {
    bool on = false;
    int64_t lastSeen = 0;
    Clock::time_point lastChange {};
    Clock::time_point nextCheck {};
};

// The "closed" marker as the stream found it when it started.
struct ClosedMarker {
    bool present = false;
    BrowserFileIdentity identity;
};

ClosedMarker closedMarker(const BrowserSessionFolder& folder)
{
    ClosedMarker marker;
    marker.present = folder.fileIdentity("closed", marker.identity);
    return marker;
}

// The bridge marks a closed session with "closed"; the extension may be gone
// without touching anything else. Only a marker made after the stream began
// counts: the one the session this stream replaces left in the same folder
// (written just before the new stream starts), or one from an earlier
// session, does not end it.
bool closedSinceStart(const BrowserSessionFolder& folder, const ClosedMarker& atStart)
{
    const ClosedMarker now = closedMarker(folder);
    if (!now.present || (atStart.present && now.identity == atStart.identity)) return false;
    return folder.hasRegularFile("closed");
}

void negotiate(State& state, Session& s, GstSDPMessage* offerMessage)
{
    s.offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, offerMessage);
    GError* gerror = nullptr;
    s.pipeline = gst_parse_launch(PipelineText, &gerror);
    if (s.pipeline && g_object_is_floating(s.pipeline)) gst_object_ref_sink(s.pipeline);
    if (gerror) {
        const std::string text = gerror->message ? gerror->message : "Could not create WebRTC receiver.";
        g_clear_error(&gerror);
        fail(text);
    }
    if (!s.pipeline) fail("Could not create WebRTC receiver.");
    s.peer = gst_bin_get_by_name(GST_BIN(s.pipeline), "peer");
    s.frames = gst_bin_get_by_name(GST_BIN(s.pipeline), "frames");
    if (s.frames) {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = onNewSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(s.frames), &callbacks, &state, nullptr);
    }
    GstElement* depay = gst_bin_get_by_name(GST_BIN(s.pipeline), "depay");
    if (!s.peer || !s.frames || !depay) {
        if (depay) gst_object_unref(depay);
        fail("Could not create WebRTC receiver.");
    }
    GObject* ice = nullptr;
    g_object_get(s.peer, "ice-agent", &ice, nullptr);
    if (ice) {
        if (hasProperty(ice, "ice-tcp")) g_object_set(ice, "ice-tcp", FALSE, nullptr);
        if (hasProperty(ice, "agent")) {
            GObject* agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                if (hasProperty(agent, "upnp")) g_object_set(agent, "upnp", FALSE, nullptr);
                // Loopback too, which libnice would leave out.
                std::string error;
                if (!addNiceLocalAddresses(agent, gatheringAddresses(ownInterfaceAddresses()), error))
                    SessionLog::write("WARN", "browser_stream_local_addresses_failed", error);
                g_object_unref(agent);
            }
        }
        g_object_unref(ice);
    }
    GstCaps* caps = videoCodecPreferences(gst_sdp_message_get_media(offerMessage, 0));
    // Every RTP packet that reaches the depayloader, and every RTCP report
    // the peer's sender sends (the webrtcbin's RTP bin sees them), is a sign
    // that the peer is still there, even while the picture stands still.
    if (GstPad* depaySink = gst_element_get_static_pad(depay, "sink")) {
        gst_pad_add_probe(depaySink, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          onMediaPacket, &s.lastPeerSign, nullptr);
        gst_object_unref(depaySink);
    }
    if (GstElement* rtpBin = gst_bin_get_by_name(GST_BIN(s.peer), "rtpbin")) {
        g_signal_connect_data(rtpBin, "on-ssrc-active", G_CALLBACK(onReportFromPeer), &s.lastPeerSign, nullptr,
                              GConnectFlags(0));
        gst_object_unref(rtpBin);
    }
    g_signal_connect_data(s.peer, "pad-added", G_CALLBACK(onPadAdded), depay, nullptr, GConnectFlags(0));
    gst_object_unref(depay); // the pipeline keeps it
    g_signal_connect_data(s.peer, "on-new-transceiver", G_CALLBACK(onNewTransceiver), caps, releaseCodecCaps,
                          GConnectFlags(0));
    s.bus = gst_element_get_bus(s.pipeline);
    if (gst_element_set_state(s.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        fail("Could not start WebRTC. Check the GStreamer nice, DTLS and SRTP plugins.");

    {
        PendingPromise remote;
        makePromise(remote);
        g_signal_emit_by_name(s.peer, "set-remote-description", s.offer, remote.promise);
        gst_webrtc_session_description_free(s.offer);
        s.offer = nullptr;
        waitForPromise(state, remote);
    }
    PendingPromise create;
    makePromise(create);
    g_signal_emit_by_name(s.peer, "create-answer", nullptr, create.promise);
    const GstStructure* reply = waitForPromise(state, create);
    GstWebRTCSessionDescription* answer = nullptr;
    if (reply) gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
    if (!answer) fail("Could not create WebRTC answer.");
    if (!limitAnswerVideo(answer->sdp)) {
        gst_webrtc_session_description_free(answer);
        fail("Could not negotiate the VP8 video track.");
    }
    PendingPromise local;
    makePromise(local);
    g_signal_emit_by_name(s.peer, "set-local-description", answer, local.promise);
    gst_webrtc_session_description_free(answer);
    waitForPromise(state, local);
}

// One WebRTC session; true when the worker is to run the next one (whose
// number is then in sessionNumber).
bool runSession(State& state, const BrowserSessionFolder& folder, const ClosedMarker& closedAtStart, bool mono,
                uint64_t& sessionNumber)
{
    const std::string offerName = sessionOfferName(sessionNumber);
    const std::string answerName = sessionAnswerName(sessionNumber);
    uint64_t announced = 0;
    try {
        Session s;
        std::string offerText;
        std::string readError;
        if (!folder.readFile(offerName, maxOfferBytes, offerText, readError) || !isAcceptableOfferText(offerText))
            fail("Invalid browser SDP offer.");
        GstSDPMessage* message = nullptr;
        gst_sdp_message_new(&message);
        if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(offerText.data()),
                                         static_cast<guint>(offerText.size()), message) != GST_SDP_OK ||
            gst_sdp_message_medias_len(message) != 1 ||
            std::strcmp(gst_sdp_media_get_media(gst_sdp_message_get_media(message, 0)) ?: "", "video") != 0) {
            gst_sdp_message_free(message);
            fail("Expected one WebRTC video track.");
        }
        try {
            keepLocalCandidates(message);
        } catch (...) {
            gst_sdp_message_free(message);
            throw;
        }
        negotiate(state, s, message);

        const auto gatheringDeadline = Clock::now() + GatheringWait;
        HeartbeatWatch heartbeat;
        if (folder.modificationTime("heartbeat", heartbeat.lastSeen)) {
            heartbeat.on = true;
            heartbeat.lastChange = heartbeat.nextCheck = Clock::now();
        }
        bool answerWritten = false;
        // When the peer's silence began to count: the answer, and every
        // paused pass (the extension said it is waiting).
        Clock::time_point silenceFrom {};
        // Clear (the epoch) while not in use.
        Clock::time_point lossStart {};
        Clock::time_point oversizeStart {};
        Clock::time_point nextCopy {};
        std::string pendingEnd;
        // The session's files and the connection as last looked at, and when
        // to look again.
        StateWord word;
        bool lost = false;
        Clock::time_point nextLook {};
        for (;;) {
            if (state.stopRequested.load()) return false;
            auto now = Clock::now();
            if (now >= nextLook) {
                if (!folder.stillInPlace() || closedSinceStart(folder, closedAtStart)) return false;
                if (heartbeat.on && now >= heartbeat.nextCheck) {
                    int64_t seen = 0;
                    if (!folder.modificationTime("heartbeat", seen)) return false;
                    if (seen != heartbeat.lastSeen) heartbeat.lastChange = now;
                    if (now - heartbeat.lastChange > HeartbeatLimit) fail("The browser connection closed.");
                    heartbeat.nextCheck = now + std::chrono::seconds(1);
                    heartbeat.lastSeen = seen;
                }
                word = parseStateWord(readStateText(folder));
                GstWebRTCPeerConnectionState connection = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
                g_object_get(s.peer, "connection-state", &connection, nullptr);
                lost = connection == GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED ||
                       connection == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED ||
                       connection == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED;
                nextLook = now + SessionLookInterval;
            }
            if (word.kind == StateWordKind::Waiting) {
                pendingEnd.clear();
                awaitWake(state, nextLook);
                lossStart = {};
                if (answerWritten) silenceFrom = Clock::now();
                continue;
            }
            if (word.kind == StateWordKind::Connection && word.number != sessionNumber) {
                announced = word.number;
                break;
            }
            if (GstMessage* msg = gst_bus_pop_filtered(s.bus, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
                pendingEnd = "Browser video stream ended.";
                if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                    GError* gerror = nullptr;
                    gst_message_parse_error(msg, &gerror, nullptr);
                    if (gerror && gerror->message) pendingEnd = gerror->message;
                    g_clear_error(&gerror);
                }
                gst_message_unref(msg);
            }
            if (!answerWritten) {
                GstWebRTCICEGatheringState gathering = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
                g_object_get(s.peer, "ice-gathering-state", &gathering, nullptr);
                if (gathering == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
                    GstWebRTCSessionDescription* local = nullptr;
                    g_object_get(s.peer, "local-description", &local, nullptr);
                    if (!local) fail("Missing WebRTC answer.");
                    gchar* text = gst_sdp_message_as_text(local->sdp);
                    const std::string answerText = text ? text : "";
                    g_free(text);
                    gst_webrtc_session_description_free(local);
                    writeSessionFile(folder, answerName, answerText);
                    answerWritten = true;
                    silenceFrom = Clock::now();
                } else if (Clock::now() >= gatheringDeadline) {
                    fail("WebRTC candidate gathering timed out.");
                }
            }
            now = Clock::now();
            if (pendingEnd.empty() && !lost) {
                lossStart = {};
            } else {
                if (lossStart == Clock::time_point{}) lossStart = now;
                if (now - lossStart > LossLimit)
                    fail(pendingEnd.empty() ? "The local WebRTC connection was lost." : pendingEnd);
            }
            // A peer gone without a word (no heartbeat watched, no end of
            // stream, ICE still connected) ends the stream as an ended one.
            if (answerWritten) {
                const int64_t sign = s.lastPeerSign.load();
                const Clock::time_point lastSign{Clock::duration(sign)};
                if (sign == 0 ? now - silenceFrom > FirstPacketWait
                              : now - std::max(lastSign, silenceFrom) > SilenceLimit) {
                    fail("Browser video stream ended.");
                }
            }
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(s.frames), 0);
            if (!sample) {
                // Until a frame comes (its sample wakes the worker), the
                // next look, or a stop.
                const Clock::time_point pass = Clock::now() + (answerWritten ? SessionLookInterval : AnswerPassPause);
                awaitWake(state, std::min(nextLook, pass));
                continue;
            }
            const GstVideoInfo* frameInfo = s.frameFormat.of(gst_sample_get_caps(sample));
            if (!frameInfo || GST_VIDEO_INFO_FORMAT(frameInfo) != GST_VIDEO_FORMAT_I420 ||
                GST_VIDEO_INFO_WIDTH(frameInfo) <= 0 || GST_VIDEO_INFO_HEIGHT(frameInfo) <= 0) {
                gst_sample_unref(sample);
                fail("Browser sent an invalid video format.");
            }
            const GstVideoInfo& info = *frameInfo;
            if (GST_VIDEO_INFO_WIDTH(&info) > maxBrowserWidth || GST_VIDEO_INFO_HEIGHT(&info) > maxBrowserHeight) {
                gst_sample_unref(sample);
                if (oversizeStart == Clock::time_point{}) oversizeStart = now;
                if (now - oversizeStart > OversizeLimit)
                    fail("Browser video stayed above the supported 3840x1080 stream size.");
                continue;
            }
            // The sample is the mapping's from here.
            const auto mapped = std::make_shared<const MappedSample>(sample, info);
            if (!mapped->mapped) {
                oversizeStart = {};
                continue;
            }
            // A stereo stream's pictures are handed on as decoded; a mono
            // stream's are copied, as they wait for their depth maps in a
            // delay buffer and would hold the decoder's buffers meanwhile.
            std::shared_ptr<VideoFrame> frame =
                mono ? browserFrameFromMapped(info, mapped->frame, sessionNumber + 1, steadySeconds(), s.framePool)
                     : browserFrameBorrowing(info, mapped, sessionNumber + 1, steadySeconds(), s.framePool);
            if (mono && Clock::now() >= nextCopy) {
                if (!makeDepthCopy(s.converter, info, mapped->frame, *frame)) {
                    fail("Could not prepare browser video for depth conversion.");
                }
                nextCopy = Clock::now() + DepthCopyInterval;
            }
            {
                std::lock_guard lock(state.frameMutex);
                state.newestFrame.swap(frame);
            }
            // The frame loop sleeps between pictures; each new one wakes it.
            wakeFrameLoop();
            frame.reset();
            oversizeStart = {};
        }
    } catch (const std::exception& e) {
        if (!state.stopRequested.load()) {
            std::string ignored;
            folder.writeFile("error", e.what(), ignored);
        }
        return false;
    }
    // Restart: the session is released; the old connection's files go.
    folder.removeFile(offerName);
    folder.removeFile(answerName);
    sessionNumber = announced;
    return !state.stopRequested.load();
}

} // namespace

BrowserStream::BrowserStream() : state_(std::make_shared<State>()) {}

BrowserStream::~BrowserStream()
{
    stop();
}

bool BrowserStream::start(std::shared_ptr<const BrowserSessionFolder> folder, std::string& error, bool mono)
{
    stop();
    if (!folder || !folder->hasRegularFile("offer.sdp")) {
        error = "Browser WebRTC offer is missing. Reload the extension and restart the connection.";
        return false;
    }
    ensureGstreamer();
    for (const char* name :
         {"webrtcbin", "nicesrc", "nicesink", "dtlssrtpdec", "dtlssrtpenc", "rtpvp8depay", "vp8dec", "appsink"}) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory) {
            error = std::string("Browser streaming needs the GStreamer plugin '") + name +
                    "'. Install the WebRTC, libnice and VP8 plugins (see Browser/Chrome/README.md).";
            return false;
        }
        gst_object_unref(factory);
    }
    std::shared_ptr<State> state = state_;
    state->stopRequested.exchange(false);
    state->running.exchange(true);
    {
        std::lock_guard lock(state->doneMutex);
        state->workerDone = false;
    }
    const ClosedMarker closedAtStart = closedMarker(*folder);
    worker_ = std::thread([state, folder, closedAtStart, mono] {
        nameThisThread("BrowserStream");
        uint64_t sessionNumber = 0;
        while (runSession(*state, *folder, closedAtStart, mono, sessionNumber)) {
        }
        state->running.exchange(false);
        wakeFrameLoop();  // the frame loop ends the live view
        std::lock_guard lock(state->doneMutex);
        state->workerDone = true;
        state->doneSignal.notify_all();
    });
    return true;
}

bool BrowserStream::isRunning() const
{
    return state_->running.load();
}

std::shared_ptr<VideoFrame> BrowserStream::takeFrame()
{
    std::lock_guard lock(state_->frameMutex);
    return std::move(state_->newestFrame);
}

void BrowserStream::stop()
{
    stop(StopWait);
}

void BrowserStream::stop(std::chrono::milliseconds wait)
{
    state_->stopRequested.exchange(true);
    wakeWorker(*state_);
    if (worker_.joinable()) {
        bool done = false;
        {
            std::unique_lock lock(state_->doneMutex);
            done = state_->doneSignal.wait_for(lock, wait, [this] { return state_->workerDone; });
        }
        if (done) {
            worker_.join();
        } else {
            // The worker sees the stop within a pass and then tears its
            // pipeline down; it keeps its own state, and this stream starts
            // afresh.
            SessionLog::write("WARN", "browser_stream_stop_timeout", "");
            retiredWorkers().add(std::move(worker_), state_);
            state_ = std::make_shared<State>();
        }
    }
    retiredWorkers().reap();
    state_->running.exchange(false);
    std::lock_guard lock(state_->frameMutex);
    state_->newestFrame.reset();
}

bool awaitStoppedBrowserStreams(std::chrono::milliseconds bound)
{
    return retiredWorkers().await(Clock::now() + bound);
}

size_t stoppedBrowserStreamsLeft()
{
    return retiredWorkers().count();
}
