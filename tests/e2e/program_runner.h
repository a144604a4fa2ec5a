#pragma once
// Runs the real program in its own process with a private HOME, finds its
// window on the X display and closes it the way a window manager does.

#include "e2e/process_spawn.h"
#include "e2e/x_windows.h"
#include "test_temp_root.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


namespace e2e {

namespace fs = std::filesystem;

// An empty folder for one test, inside the test program's own temporary
// folder, which goes when the program exits (test_temp_root.h).
inline fs::path makeTempFolder(const std::string& name)
{
    fs::path p = testTempRoot() / ("stelvano-e2e-" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ProgramRun {
public:
    // extraEnv: further "NAME=value" entries for the program's environment;
    // one naming a variable set here (SDL_AUDIO_DRIVER) takes its place.
    ProgramRun(const fs::path& executable, const fs::path& home, const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnv = {})
        : home_(home), output_(home / "output.txt")
    {
        std::vector<std::string> env;
        for (const std::string& entry : {"HOME=" + home.string(), std::string("SDL_AUDIO_DRIVER=dummy"),
                                         "XDG_RUNTIME_DIR=" + home.string()}) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(),
                                              [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            if (!replaced) env.push_back(entry);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        const std::vector<std::string> inherited =
            inheritedEnvironment({"DISPLAY=", "PATH=", "VK_", "ASAN_", "LSAN_"});
        env.insert(env.end(), inherited.begin(), inherited.end());
        std::vector<std::string> argv = {executable.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = spawnWithOutput(std::move(argv), std::move(env), output_, false);
    }

    ~ProgramRun()
    {
        if (pid_ > 0 && !exitCode_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    fs::path logPath() const { return home_ / ".Stelvano" / "error_log.txt"; }
    std::string log() const { return readFile(logPath()); }
    std::string output() const { return readFile(output_); }

    // Waits until the event log holds `text` or the program has ended.
    bool waitForLog(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (log().find(text) != std::string::npos) return true;
            if (poll()) return log().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The exit code once the program has ended within the timeout.
    std::optional<int> waitForExit(std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (poll()) return exitCode_;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

private:
    bool poll()
    {
        if (exitCode_) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        return false;
    }

    fs::path home_;
    fs::path output_;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// A connection to the X display the tests run on.
class XDisplay {
public:
    // A loaded X server can refuse a connection for a moment; the test's
    // display is tried again for a while before the test gives up on it.
    XDisplay()
    {
        for (int attempt = 0; attempt < 100 && !display_; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            display_ = XOpenDisplay(nullptr);
        }
    }
    ~XDisplay()
    {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    Display* handle() const { return display_; }

    // The window's title (WM_NAME), empty when it has none or is gone.
    std::string title(Window w)
    {
        XTextProperty name{};
        std::string text;
        if (XGetWMName(display_, w, &name) && name.value) {
            text = reinterpret_cast<const char*>(name.value);
            XFree(name.value);
        }
        return text;
    }

    // The top-level window whose title is `title`, or 0.
    Window findWindow(const std::string& title, std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (Window w = findWindowByTitle(display_, DefaultRootWindow(display_), title)) return w;
            if (std::chrono::steady_clock::now() >= end) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // The colour at a point of the window (window pixels from the top left) as (r, g, b).
    std::array<int, 3> pixel(Window w, int x, int y)
    {
        XImage* image = XGetImage(display_, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {-1, -1, -1};
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
    }

    // The window's size in pixels.
    std::pair<int, int> size(Window w)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, w, &attributes);
        return {attributes.width, attributes.height};
    }

    // The colour at the window's centre as (r, g, b).
    std::array<int, 3> centrePixel(Window w)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, w, &attributes);
        XImage* image = XGetImage(display_, w, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {-1, -1, -1};
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
    }

    // Asks the window to close, as a window manager's close button does.
    void requestClose(Window w) { requestWindowClose(display_, w); }

private:
    Display* display_ = nullptr;
};

// Closes the program's window as a window manager does and waits for the
// program to end; what went wrong, or empty when it ended with exit code 0.
inline std::string closeAndAwaitExit(XDisplay& x, Window window, ProgramRun& run,
                                     std::chrono::seconds timeout = std::chrono::seconds(60))
{
    x.requestClose(window);
    const std::optional<int> code = run.waitForExit(timeout);
    if (!code) return "the program did not end after its window was closed";
    if (*code != 0) return "exit code " + std::to_string(*code) + "\n" + run.output();
    return {};
}

}  // namespace e2e
