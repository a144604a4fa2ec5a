/*
 * Starts helper processes for a test and finds out when each one can be used. Child owns one
 * process and the file its output goes to; the three service classes launch their processes in the
 * constructor and poll with waitUntil for a sign of life. A service that does not come up leaves
 * ready() false, so a test checks that first and prints log() when it fails. The bus has to be up
 * before StandinPortal, which takes its address, and PrivatePipeWire's runtimeDir() goes to the
 * portal when real streams are wanted.
 */
#pragma once
// The services the screen-capture tests run against: a private session bus
// (dbus-daemon with a configuration of its own), the stand-in ScreenCast
// portal on it (screencast_portal_standin.py) and a private PipeWire daemon
// carrying a test-pattern node. Each is started by the test and stopped by
// its destructor; nothing here touches the user's own bus or PipeWire.

#include "e2e/process_spawn.h"
#include "temp_folder.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

namespace live_test {

// A file that cannot be opened gives an empty string, so a log can be polled before its process
// has created it.
inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits up to `limit` for ready() to hold.
template <typename Ready>
bool waitUntil(Ready ready, std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        // The deadline is looked at only after ready() has said no, so the condition is tried at
        // least once, and once more after the last sleep. A slow ready() is not interrupted and
        // can overrun the limit.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A child process that is ended (SIGTERM, then SIGKILL) and reaped with its
// owner.
class Child {
public:
    Child() = default;
    Child(std::vector<std::string> argv, std::vector<std::string> env, const std::filesystem::path& output)
        : output_(output)
    {
        pid_ = e2e::spawnWithOutput(std::move(argv), std::move(env), output, true);
    }
    // The source gives up its pid, so its destructor signals nothing; with two owners the first to
    // go would end the process under the other.
    Child(Child&& other) noexcept : pid_(other.pid_), output_(other.output_) { other.pid_ = -1; }
    Child& operator=(Child&& other) noexcept
    {
        // The process held before passes to `other` and ends with it. The services assign a
        // temporary to an empty Child, so the temporary leaves with pid -1 and has nothing to end.
        std::swap(pid_, other.pid_);
        std::swap(output_, other.output_);
        return *this;
    }
    ~Child() { end(); }

    bool running()
    {
        // With WNOHANG, waitpid gives 0 while the child lives. Any other answer means that it has
        // been reaped or cannot be waited for, and the pid is forgotten, because the system may
        // give that number to another process.
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) != 0) pid_ = -1;
        return pid_ > 0;
    }
    std::string output() const { return readText(output_); }
    pid_t pid() const { return pid_; }
    void end()
    {
        // This also keeps -1 away from kill(), where it would mean every process the user may
        // signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // 100 rounds of 20 ms allow about two seconds for an orderly exit before SIGKILL.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) != 0) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::filesystem::path output_;
};

inline std::vector<std::string> baseEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env = e2e::inheritedEnvironment({"PATH=", "HOME=", "LANG="});
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// dbus-daemon on a socket in a folder of its own; the address is put in
// DBUS_SESSION_BUS_ADDRESS of this process while it runs.
class PrivateSessionBus {
public:
    PrivateSessionBus() : folder_("stelvano_bus")
    {
        const auto socket = folder_.path() / "bus";
        address_ = "unix:path=" + socket.string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the daemon is started to read it.
        std::ofstream(folder_.path() / "session.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <listen>" << address_ << "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
        daemon_ = Child({"dbus-daemon", "--nofork", "--config-file=" + (folder_.path() / "session.conf").string()},
                        baseEnvironment({}), folder_.path() / "daemon.log");
        ready_ = waitUntil([&] { return std::filesystem::exists(socket); });
        // Set only once the socket exists, and over any value already there, so that session-bus
        // lookups made later in this process lead to the private daemon.
        if (ready_) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateSessionBus() { ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }
    std::string log() const { return daemon_.output(); }

private:
    // Declared ahead of daemon_ and so destroyed after it: the daemon has ended before the folder
    // object goes. The other two services keep the same order.
    TempFolder folder_;
    std::string address_;
    Child daemon_;
    bool ready_ = false;
};

// The stand-in portal, with its control interface.
class StandinPortal {
public:
    StandinPortal(const std::string& busAddress, const std::string& pipewireDir = {}) : folder_("stelvano_portal")
    {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         STELVANO_SOURCE_DIR "/tests/live/screencast_portal_standin.py", busAddress};
        if (!pipewireDir.empty()) {
            argv.push_back("--pipewire-dir");
            argv.push_back(pipewireDir);
        }
        child_ = Child(argv, baseEnvironment({}), folder_.path() / "portal.log");
        // The wait also ends when the script exits, so a failed start is noticed at once and not
        // after ten seconds. The second running() check then tells a script that is up from one
        // that printed "ready" and died.
        ready_ = waitUntil([&] { return child_.output().find("ready") != std::string::npos || !child_.running(); }) &&
                 child_.running();
        GError* error = nullptr;
        // A connection of the test's own, apart from any the tested program opens. On failure it
        // stays null, and ready() reports that.
        control_ = g_dbus_connection_new_for_address_sync(busAddress.c_str(),
            static_cast<GDBusConnectionFlags>(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_clear_error(&error);
    }
    ~StandinPortal()
    {
        if (control_) {
            g_dbus_connection_close_sync(control_, nullptr, nullptr);
            g_object_unref(control_);
        }
    }

    bool ready() const { return ready_ && control_; }
    std::string log() const { return child_.output(); }

    // Picks the behaviour of the next conversation and forgets the calls.
    bool setScenario(const std::string& scenario) { return control("SetScenario", g_variant_new("(s)", scenario.c_str()), nullptr); }
    // What the program asked since the last setScenario, as JSON.
    std::string calls()
    {
        std::string text;
        // When the call fails, text stays empty.
        control("Calls", nullptr, &text);
        return text;
    }

private:
    bool control(const char* method, GVariant* parameters, std::string* text)
    {
        if (!control_) return false;
        // The call takes over a floating `parameters`, so callers do not release what
        // g_variant_new gave them. No reply type is demanded here, which is why the type is tested
        // before the string is read.
        GVariant* reply = g_dbus_connection_call_sync(control_, "org.freedesktop.portal.Desktop", "/org/stelvano/test",
            "org.stelvano.test.PortalControl", method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            nullptr);
        if (!reply) return false;
        if (text && g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
            const char* value = nullptr;
            // "&s" lends a pointer into the reply, so the text has to be copied before the reply
            // is released.
            g_variant_get(reply, "(&s)", &value);
            *text = value;
        }
        g_variant_unref(reply);
        return true;
    }

    TempFolder folder_;
    Child child_;
    GDBusConnection* control_ = nullptr;
    bool ready_ = false;
};

// A PipeWire daemon with only what a video stream needs, and a 320x240
// 30 fps pattern provided as the node "stelvano-pattern" (with an empty
// pattern name the caller provides that node itself).
class PrivatePipeWire {
public:
    explicit PrivatePipeWire(const std::string& pattern = "smpte100", int width = 320, int height = 240, int fps = 30)
        : folder_("stelvano_pipewire")
    {
        const auto dir = folder_.path().string();
        std::ofstream(folder_.path() / "pipewire.conf")
            << "context.properties = { core.daemon = true core.name = pipewire-0 support.dbus = false }\n"
               "context.spa-libs = { support.* = support/libspa-support }\n"
               "context.modules = [\n"
               "  { name = libpipewire-module-protocol-native }\n"
               "  { name = libpipewire-module-metadata }\n"
               "  { name = libpipewire-module-access args = { } }\n"
               "  { name = libpipewire-module-spa-node-factory }\n"
               "  { name = libpipewire-module-client-node }\n"
               "  { name = libpipewire-module-adapter }\n"
               "  { name = libpipewire-module-link-factory }\n"
               "]\n"
               "context.objects = [\n"
               "  { factory = spa-node-factory args = { factory.name = support.node.driver node.name = Dummy-Driver\n"
               "      node.group = pipewire.dummy priority.driver = 20000 } }\n"
               "]\n";
        // Both variables name the private folder, so the daemon puts its socket there and the
        // clients started with env_ look for it there.
        env_ = baseEnvironment({"XDG_RUNTIME_DIR=" + dir, "PIPEWIRE_RUNTIME_DIR=" + dir});
        daemon_ = Child({"pipewire", "-c", (folder_.path() / "pipewire.conf").string()}, env_,
                        folder_.path() / "pipewire.log");
        // Leaving early keeps ready_ false, and the pattern is not started without a daemon.
        if (!waitUntil([&] { return std::filesystem::exists(folder_.path() / "pipewire-0"); })) return;
        if (pattern.empty()) {
            ready_ = true;
            return;
        }
        const std::string caps = "video/x-raw,format=BGRx,width=" + std::to_string(width) +
                                 ",height=" + std::to_string(height) + ",framerate=" + std::to_string(fps) + "/1";
        pattern_ = Child({"gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "pattern=" + pattern, "!", caps, "!",
                          "pipewiresink", "mode=provide", "stream-properties=p,node.name=stelvano-pattern"},
                         env_, folder_.path() / "pattern.log");
        // A spawned gst-launch-1.0 needs time to register its node, so the wait is for the node's
        // port to be listed, not for the process to exist.
        ready_ = waitUntil([&] { return outputPorts().find("stelvano-pattern:out_0") != std::string::npos; });
    }

    bool ready() const { return ready_; }
    std::string runtimeDir() const { return folder_.path().string(); }
    std::string log() const { return daemon_.output() + pattern_.output(); }

    // The output ports that the daemon lists, one a line.
    std::string outputPorts() const
    {
        const auto out = folder_.path() / "ports.txt";
        // Each call runs pw-link afresh and gives it up to three seconds; one still running after
        // that is ended when `list` goes out of scope.
        Child list({"pw-link", "-o"}, env_, out);
        waitUntil([&] { return !list.running(); }, std::chrono::milliseconds(3000));
        return readText(out);
    }

private:
    TempFolder folder_;
    std::vector<std::string> env_;
    Child daemon_;
    Child pattern_;
    bool ready_ = false;
};

}  // namespace live_test
