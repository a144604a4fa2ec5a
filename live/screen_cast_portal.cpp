/*
 * Opens a ScreenCast session with the desktop portal over D-Bus and obtains the PipeWire
 * descriptor and node id of the chosen stream. open() runs CreateSession, SelectSources and Start
 * in that order, each through waitPortalResponse, which turns the asynchronous "Response" signal
 * into a blocking, bounded wait. OpenPipeWireRemote then delivers the descriptor. The connection,
 * session handle, node id and descriptor live in the session object until close(), which also
 * undoes a partly finished open().
 */
#include "live/screen_cast_portal.h"

#include "live/portal_replies.h"

#include <SDL3/SDL_log.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace {

constexpr const char* PortalName = "org.freedesktop.portal.Desktop";
constexpr const char* PortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* ScreenCastInterface = "org.freedesktop.portal.ScreenCast";
constexpr const char* RequestInterface = "org.freedesktop.portal.Request";
constexpr const char* SessionInterface = "org.freedesktop.portal.Session";

enum class Answer {
    Results,    // code 0; results holds the dictionary
    Cancelled,  // the call failed, or a non-zero code (1 the user cancelled, 2 the portal failed)
    Malformed,  // a reply or a "Response" of the wrong type
    TimedOut,   // no "Response" within the bound
};

// State shared by one wait and its two callbacks. It lives on the waiting function's stack, so the
// subscriptions and the timer must be gone before that function returns. The first callback to set
// done decides the answer.
struct PortalWait {
    GMainLoop* loop = nullptr;
    bool done = false;
    Answer answer = Answer::TimedOut;
    GVariant* results = nullptr;
};

void onPortalResponse(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
    gpointer data)
{
    auto* wait = static_cast<PortalWait*>(data);
    // Two subscriptions may be active, and a later signal must not overwrite the answer or the
    // results reference already held.
    if (wait->done) {
        return;
    }
    wait->done = true;
    uint32_t code = 0;
    GVariant* results = nullptr;
    if (!readResponse(parameters, code, results)) {
        wait->answer = Answer::Malformed;
    } else if (code != 0) {
        wait->answer = Answer::Cancelled;
        // readResponse gave a new reference, and a non-zero code passes no results on, so it is
        // dropped here.
        g_variant_unref(results);
    } else {
        wait->answer = Answer::Results;
        // The reference moves to the wait and from there to the caller of waitPortalResponse, who
        // releases it.
        wait->results = results;
    }
    g_main_loop_quit(wait->loop);
}

gboolean onPortalTimeout(gpointer data)
{
    auto* wait = static_cast<PortalWait*>(data);
    if (!wait->done) {
        wait->done = true;
        wait->answer = Answer::TimedOut;
        g_main_loop_quit(wait->loop);
    }
    // The timer fires once; its source is still destroyed explicitly after the loop.
    return G_SOURCE_REMOVE;
}

// The signal is accepted only from the portal's bus name and for this one request path. The
// returned id is needed to unsubscribe.
guint subscribeResponse(GDBusConnection* bus, const std::string& path, PortalWait& wait)
{
    return g_dbus_connection_signal_subscribe(bus, PortalName, RequestInterface, "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onPortalResponse, &wait, nullptr);
}

// Calls one request method and waits for its "Response" on a main context of
// its own. The portal may send the signal before the method's reply, so the
// wait subscribes first, to the path that the portal derives from this
// connection's name and the handle token; should the reply name another
// path (portals older than handle tokens), that one is watched as well.
Answer waitPortalResponse(GDBusConnection* bus, const char* method, GVariant* parameters, const std::string& token,
    std::chrono::milliseconds bound, std::chrono::milliseconds callBound, GVariant*& results)
{
    results = nullptr;
    // Sinking the floating value keeps it alive past the call, which would otherwise consume it;
    // the unref at the end matches this.
    g_variant_ref_sink(parameters);
    GMainContext* context = g_main_context_new();
    // GDBus delivers a signal in the context that was the thread's default when it was subscribed,
    // so the push has to come before the subscriptions. The callbacks then run on this thread,
    // while the loop below runs, and need no lock.
    g_main_context_push_thread_default(context);
    PortalWait wait;
    wait.loop = g_main_loop_new(context, FALSE);

    const char* unique = g_dbus_connection_get_unique_name(bus);
    const std::string expected = portalRequestPath(unique ? unique : "", token);
    // The second slot is filled only if the reply names a different path; 0 marks it as unused
    // during cleanup.
    guint subscriptions[2] = {subscribeResponse(bus, expected, wait), 0};

    GError* error = nullptr;
    // callBound limits only the wait for the method's reply; the user's answer arrives later, as
    // the signal, under bound. A signal that arrives during this call stays queued in the context
    // until the loop runs.
    GVariant* reply = g_dbus_connection_call_sync(bus, PortalName, PortalPath, ScreenCastInterface, method, parameters,
        nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(callBound.count()), nullptr, &error);
    std::string requestPath;
    if (!reply) {
        SDL_Log("Screen capture %s failed: %s", method, error && error->message ? error->message : "unknown error");
        g_clear_error(&error);
        wait.answer = Answer::Cancelled;
    } else if (!readRequestPath(reply, requestPath)) {
        SDL_Log("Screen capture %s failed: the reply is of type %s", method, g_variant_get_type_string(reply));
        wait.answer = Answer::Malformed;
    } else {
        if (requestPath != expected) {
            subscriptions[1] = subscribeResponse(bus, requestPath, wait);
        }
        // The timer starts only after the reply, so the two bounds add up: CreateSession passes
        // waits.session for both and can take up to twice that time.
        GSource* timeout = g_timeout_source_new(static_cast<guint>(bound.count()));
        g_source_set_callback(timeout, onPortalTimeout, &wait, nullptr);
        g_source_attach(timeout, context);
        // A quit that came before g_main_loop_run would be lost, so the loop is entered only while
        // the answer is still open.
        if (!wait.done) {
            g_main_loop_run(wait.loop);
        }
        g_source_destroy(timeout);
        g_source_unref(timeout);
        if (wait.answer == Answer::TimedOut) {
            // Dismiss the dialog that is still open, if the portal has one.
            g_dbus_connection_call(bus, PortalName, requestPath.c_str(), RequestInterface, "Close", nullptr, nullptr,
                G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr, nullptr);
            SDL_Log("Screen capture %s got no answer within %lld ms", method, static_cast<long long>(bound.count()));
        }
    }
    if (reply) {
        g_variant_unref(reply);
    }
    for (guint id : subscriptions) {
        if (id != 0) {
            g_dbus_connection_signal_unsubscribe(bus, id);
        }
    }
    // Dispatches what is still queued in the context while wait and the loop exist, since the
    // callbacks were given a pointer to wait.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_loop_unref(wait.loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_variant_unref(parameters);
    // The caller owns results only when the answer is Results; in every other case it is null and
    // there is nothing to release.
    results = wait.answer == Answer::Results ? wait.results : nullptr;
    return wait.answer;
}

// "3 minutes", "20 seconds", "1 second", "400 milliseconds".
std::string durationText(std::chrono::milliseconds bound)
{
    const long long ms = bound.count();
    auto count = [](long long n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    // The largest unit that divides evenly is used: 180000 gives "3 minutes", 90000 gives "90
    // seconds" and 1500 gives "1500 milliseconds". Zero skips both tests and reads "0
    // milliseconds".
    if (ms > 0 && ms % 60000 == 0) {
        return count(ms / 60000, "minute");
    }
    if (ms > 0 && ms % 1000 == 0) {
        return count(ms / 1000, "second");
    }
    return count(ms, "millisecond");
}

// The sentence for a step that got no results.
std::string stepFailure(Answer answer, const char* cancelled, std::chrono::milliseconds bound)
{
    switch (answer) {
    case Answer::Malformed:
        return "ScreenCast portal sent a malformed answer.";
    case Answer::TimedOut:
        return "ScreenCast portal did not answer within " + durationText(bound) + ".";
    // Callers ask only when the answer is not Results, so this is the Cancelled case, with the
    // step's own sentence.
    default:
        return cancelled;
    }
}

// Returns a floating dictionary that the enclosing g_variant_new takes over. handleToken must be
// the same string that is given to waitPortalResponse, which predicts the request path from it.
GVariant* tokenOptions(const std::string& handleToken, bool withSources, const std::string* sessionToken)
{
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handleToken.c_str()));
    if (sessionToken) {
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(sessionToken->c_str()));
    }
    if (withSources) {
        g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(3));
        // One source at most, which fits open() reading just the first stream.
        g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    }
    return g_variant_builder_end(&options);
}

// Does nothing without a connection or a handle, as when open() ended before CreateSession gave
// one. A failure is only logged, so that close() can go on; the call waits up to 5 seconds.
void closePortalSession(GDBusConnection* bus, const std::string& handle)
{
    if (!bus || handle.empty()) {
        return;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, PortalName, handle.c_str(), SessionInterface, "Close", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply) {
        g_variant_unref(reply);
    } else {
        SDL_Log("Could not close ScreenCast portal session: %s", error ? error->message : "unknown error");
        g_clear_error(&error);
    }
}

} // namespace

ScreenCastSession::~ScreenCastSession()
{
    close();
}

// Each field is reset once released, so a repeated call finds nothing left to do. The portal
// session is closed while the connection still exists, because the request travels over it.
void ScreenCastSession::close()
{
    if (pipeWireFd_ >= 0) {
        ::close(pipeWireFd_);
        pipeWireFd_ = -1;
    }
    closePortalSession(bus_, handle_);
    handle_.clear();
    nodeId_ = 0;
    if (bus_) {
        // Messages sent without waiting for a reply (the dismissal of a
        // dialog) go out before the connection ends.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        bus_ = nullptr;
    }
}

bool ScreenCastSession::open(const std::string& parentWindow, const PortalWaits& waits, std::string& error)
{
    close();
    GError* gerror = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &gerror);
    if (address) {
        // This makes a connection of its own instead of the process-wide shared one, so close()
        // can end it without affecting other users of the bus. The message bus flag makes it
        // register with the bus and receive the unique name that the request paths are built from.
        bus_ = g_dbus_connection_new_for_address_sync(address,
            static_cast<GDBusConnectionFlags>(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &gerror);
        g_free(address);
    }
    if (!bus_) {
        error = gerror && gerror->message ? gerror->message : "Could not connect to session bus.";
        g_clear_error(&gerror);
        return false;
    }
    // With exit-on-close on, losing the bus would end the whole process.
    g_dbus_connection_set_exit_on_close(bus_, FALSE);

    // Process id 7 gives "stelvano_7" for the first request, then "stelvano_7_select" and
    // "stelvano_7_start". The different suffixes give each request its own path, so a late signal
    // for one step is not taken for the next.
    const std::string token = portalToken(static_cast<long>(getpid()));
    const std::string sessionToken = token + "_session";
    GVariant* results = nullptr;
    Answer answer = waitPortalResponse(bus_, "CreateSession",
        g_variant_new("(@a{sv})", tokenOptions(token, false, &sessionToken)), token, waits.session, waits.session,
        results);
    if (answer != Answer::Results) {
        error = stepFailure(answer, "ScreenCast session creation was cancelled.", waits.session);
        close();
        return false;
    }
    // From here on handle_ is set, so close() on a later failure also ends the session at the
    // portal.
    const bool haveHandle = readSessionHandle(results, handle_);
    g_variant_unref(results);
    if (!haveHandle) {
        error = "ScreenCast portal returned no session handle.";
        close();
        return false;
    }

    const std::string selectToken = token + "_select";
    answer = waitPortalResponse(bus_, "SelectSources",
        g_variant_new("(o@a{sv})", handle_.c_str(), tokenOptions(selectToken, true, nullptr)), selectToken,
        waits.dialog, waits.session, results);
    if (answer != Answer::Results) {
        error = stepFailure(answer, "ScreenCast source selection was cancelled.", waits.dialog);
        close();
        return false;
    }
    // This step's dictionary is not read; only the reference has to be given back.
    g_variant_unref(results);

    const std::string startToken = token + "_start";
    answer = waitPortalResponse(bus_, "Start",
        g_variant_new("(os@a{sv})", handle_.c_str(), parentWindow.c_str(), tokenOptions(startToken, false, nullptr)),
        startToken, waits.dialog, waits.session, results);
    if (answer != Answer::Results) {
        error = stepFailure(answer, "ScreenCast start was cancelled.", waits.dialog);
        close();
        return false;
    }
    // The node id is copied out, so the dictionary can be released before the result is judged.
    const PortalStreams streams = readFirstStreamNode(results, nodeId_);
    g_variant_unref(results);
    if (streams != PortalStreams::Found) {
        error = streams == PortalStreams::Missing ? "ScreenCast portal returned no streams."
                                                  : "ScreenCast portal returned malformed streams.";
        close();
        return false;
    }

    GVariantBuilder empty;
    g_variant_builder_init(&empty, G_VARIANT_TYPE_VARDICT);
    GUnixFDList* fds = nullptr;
    // The answer comes directly in this method's reply, with the descriptors attached, so there is
    // no "Response" to wait for. g_variant_new consumes the builder, which needs no clearing
    // afterwards.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(bus_, PortalName, PortalPath, ScreenCastInterface,
        "OpenPipeWireRemote", g_variant_new("(oa{sv})", handle_.c_str(), &empty), nullptr, G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(waits.session.count()), nullptr, &fds, nullptr, &gerror);
    // A reply without a descriptor list counts as a failure too; gerror is then null and the fixed
    // sentence is used.
    if (!reply || !fds) {
        error = gerror && gerror->message ? gerror->message : "Could not open PipeWire remote.";
        g_clear_error(&gerror);
        if (reply) {
            g_variant_unref(reply);
        }
        g_clear_object(&fds);
        close();
        return false;
    }
    int index = -1;
    if (readDescriptorIndex(reply, g_unix_fd_list_get_length(fds), index)) {
        // The list hands out a duplicate, so releasing fds below closes only its own copy, and
        // this one stays open until close().
        pipeWireFd_ = g_unix_fd_list_get(fds, index, nullptr);
    }
    g_variant_unref(reply);
    g_object_unref(fds);
    // close() at the top left the field negative, so this catches both a refused index and a
    // failed duplication.
    if (pipeWireFd_ < 0) {
        error = "ScreenCast returned an invalid PipeWire descriptor.";
        close();
        return false;
    }
    return true;
}
