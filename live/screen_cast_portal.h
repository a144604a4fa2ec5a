#pragma once
// The screen-cast conversation with the desktop portal
// (org.freedesktop.portal.ScreenCast) on the session bus: a session, the
// user's pick of one monitor or window in the portal's own dialog, and the
// PipeWire connection that carries the picked stream.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <string>

// How long each request waits for its "Response". CreateSession is answered
// without any dialog, so a portal that stays silent for 20 s is broken.
// SelectSources and Start may show the sharing dialog (backends differ in
// which of the two shows it); the user reads it and picks a screen or a
// window, which takes seconds, rarely a minute. Three minutes leave a slow
// reader plenty of room while a portal whose dialog never appears (a crashed
// backend, a dialog lost behind other windows) does not hold the program,
// which waits on its main thread, for longer than that.
struct PortalWaits {
    std::chrono::milliseconds session{20000};
    std::chrono::milliseconds dialog{180000};
};

class ScreenCastSession {
public:
    ScreenCastSession() = default;
    ~ScreenCastSession();
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    // Closes whatever was open, then holds the conversation on a connection
    // of its own to the session bus (DBUS_SESSION_BUS_ADDRESS), on behalf of
    // parentWindow ("wayland:<handle>", or empty). On true the session, its
    // connection (the portal ends a session whose owner leaves the bus) and
    // the PipeWire descriptor stay open until close. On false error holds one
    // sentence and everything acquired has been released again.
    bool open(const std::string& parentWindow, const PortalWaits& waits, std::string& error);

    // Closes the portal session, the PipeWire descriptor and the connection.
    // Harmless when nothing is open.
    void close();

    const std::string& handle() const { return handle_; }
    uint32_t nodeId() const { return nodeId_; }
    // Owned by the session; valid until close.
    int pipeWireFd() const { return pipeWireFd_; }

private:
    GDBusConnection* bus_ = nullptr;
    std::string handle_;
    uint32_t nodeId_ = 0;
    int pipeWireFd_ = -1;
};
