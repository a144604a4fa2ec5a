#pragma once
// The program and a peer image viewer measured as a user sees them: each is
// launched as a process of its own on the X display, its keys are typed
// through XTEST, and what it shows is read back from the screen's pixels, with
// no help from inside the program.
//
// Every test picture carries a mark at its centre: two narrow stripes of
// known colours, A left and B right, that meet exactly at the picture's
// centre. The screen is read a few pixels left and right of its centre. A
// blurred background, a solid colour or another picture cannot give the two
// reads the difference B - A; the picture drawn at opacity a over anything
// smooth gives a x (B - A). So the fraction of the mark that is seen tells
// whether the picture itself is on screen, and how far it has faded in.

#include "e2e/process_spawn.h"
#include "proc_stat.h"
#include "e2e/x_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


namespace outside {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Colour = std::array<int, 3>;

inline double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

inline double median(std::vector<double> values)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The two colours that meet at a picture's centre.
struct CentreMark {
    Colour left{};
    Colour right{};
};

// Stripes of this many picture pixels: at the scales the pictures are shown
// at (a quarter to a third) each is wide enough for a read well inside it,
// and narrow enough for a blurred copy of the picture to lose them. They lie
// in a plain grey field, so that a blurred copy is flat where they are read.
constexpr int markStripeWidth = 50;
constexpr int markHeight = 400;
constexpr int markFieldWidth = 1200, markFieldHeight = 800;
// How far left and right of the screen's centre the mark is read.
constexpr int markReadOffset = 5;

// The ffmpeg filter of a w x h picture: a busy test pattern (for a realistic
// decode cost) with the centre mark on it.
inline std::string markedPictureFilter(int w, int h, const CentreMark& mark)
{
    const auto stripe = [&](int x, const Colour& c) {
        return fmt::format(",drawbox=x={}:y={}:w={}:h={}:color=0x{:02x}{:02x}{:02x}:t=fill", x, h / 2 - markHeight / 2,
                           markStripeWidth, markHeight, c[0], c[1], c[2]);
    };
    const std::string field =
        fmt::format(",drawbox=x={}:y={}:w={}:h={}:color=0x808080:t=fill", w / 2 - markFieldWidth / 2,
                    h / 2 - markFieldHeight / 2, markFieldWidth, markFieldHeight);
    return fmt::format("testsrc2=s={}x{}", w, h) + field + stripe(w / 2 - markStripeWidth, mark.left) +
           stripe(w / 2, mark.right);
}

inline bool writeMarkedJpeg(const fs::path& path, int w, int h, const CentreMark& mark)
{
    const std::string command = fmt::format("ffmpeg -loglevel error -y -f lavfi -i '{}' -frames:v 1 -q:v 3 '{}'",
                                            markedPictureFilter(w, h, mark), path.string());
    return std::system(command.c_str()) == 0;
}

// How much of the mark the two reads show: the fraction a of B - A that
// their difference is (1 for the picture at full opacity, 0 for no mark),
// or a negative value when the difference is not along B - A at all.
inline double markFraction(const CentreMark& mark, const Colour& leftRead, const Colour& rightRead)
{
    double expected[3], seen[3], ee = 0, es = 0;
    for (int i = 0; i < 3; ++i) {
        expected[i] = mark.right[i] - mark.left[i];
        seen[i] = rightRead[i] - leftRead[i];
        ee += expected[i] * expected[i];
        es += expected[i] * seen[i];
    }
    if (ee <= 0) return -1;
    const double a = es / ee;
    double residual = 0;
    for (int i = 0; i < 3; ++i) residual += (seen[i] - a * expected[i]) * (seen[i] - a * expected[i]);
    // Off the line by more than a quarter of the mark's contrast: something else.
    if (std::sqrt(residual) > 0.25 * std::sqrt(ee)) return -1;
    return a;
}

// The mark counts as shown at a tenth of its contrast (a new picture's
// first fade frame), and as fully shown at nine tenths.
constexpr double markShownFraction = 0.1;
constexpr double markFullFraction = 0.9;

// Reads of the screen through a connection of its own.
class ScreenReader {
public:
    // A heavily loaded server may refuse a connection for a moment; it is
    // asked again for a few seconds.
    ScreenReader() : display_(openDisplay()) {}
    ~ScreenReader()
    {
        if (display_) XCloseDisplay(display_);
    }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    bool ok() const { return display_ != nullptr; }
    Display* handle() const { return display_; }
    int width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
    int height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

    // The pixels markReadOffset left and right of the screen's centre, in
    // one request.
    bool readMark(Colour& left, Colour& right)
    {
        const int cx = width() / 2, cy = height() / 2;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), cx - markReadOffset, cy,
                                  2 * markReadOffset + 1, 1, AllPlanes, ZPixmap);
        if (!image) return false;
        left = colourOf(XGetPixel(image, 0, 0));
        right = colourOf(XGetPixel(image, 2 * markReadOffset, 0));
        XDestroyImage(image);
        return true;
    }

    // The top-level window whose title is `title`, or 0.
    Window findWindow(const std::string& title)
    {
        return e2e::findWindowByTitle(display_, DefaultRootWindow(display_), title);
    }

    static Display* openDisplay()
    {
        const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
        Display* d = XOpenDisplay(nullptr);
        while (!d && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            d = XOpenDisplay(nullptr);
        }
        return d;
    }

private:
    static Colour colourOf(unsigned long p)
    {
        return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
    }

    Display* display_;
};

// Polls the screen until the mark is seen at `fraction` or more; the time
// it was first seen so, or nothing at the deadline. Between reads the
// poller sleeps a quarter of a millisecond, so that it does not take the X
// server from the program that draws.
inline std::optional<Clock::time_point> waitForMark(ScreenReader& screen, const CentreMark& mark, double fraction,
                                                     Clock::time_point deadline)
{
    Colour left{}, right{};
    while (Clock::now() < deadline) {
        const Clock::time_point at = Clock::now();
        if (screen.readMark(left, right) && markFraction(mark, left, right) >= fraction) return at;
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    return std::nullopt;
}

// Asks the top-level window titled `title` to close, as a window manager's
// close button does; false when there is no such window.
inline bool requestClose(ScreenReader& screen, const std::string& title)
{
    const Window w = screen.findWindow(title);
    if (!w) return false;
    e2e::requestWindowClose(screen.handle(), w);
    return true;
}

// Waits until the process has ended, up to the deadline.
inline bool waitForExit(pid_t pid, Clock::time_point deadline)
{
    int status = 0;
    while (Clock::now() < deadline) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || done < 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A program started for the measure, with its output in a file; killed when
// it has not ended by the time it is dropped.
class Launched {
public:
    // `env` is the whole environment besides DISPLAY and PATH, which are
    // taken from this process.
    Launched(const std::vector<std::string>& argv, std::vector<std::string> env, const fs::path& output)
    {
        const std::vector<std::string> inherited = e2e::inheritedEnvironment({"DISPLAY=", "PATH="});
        env.insert(env.end(), inherited.begin(), inherited.end());
        start_ = Clock::now();
        pid_ = e2e::spawnWithOutput(argv, std::move(env), output, true);
    }
    ~Launched() { stop(std::chrono::milliseconds(0)); }
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The moment just before the process was made.
    Clock::time_point start() const { return start_; }

    // Asks the process to end (SIGTERM) and waits up to `grace` for it
    // before it is killed.
    // Closes the viewer's window titled `title` and waits for the process
    // to end; it is stopped (stop) when it has not ended within 10 s.
    void close(ScreenReader& screen, const std::string& title)
    {
        if (pid_ <= 0) return;
        if (requestClose(screen, title) && waitForExit(pid_, Clock::now() + std::chrono::seconds(10))) {
            pid_ = -1;
            return;
        }
        stop(std::chrono::milliseconds(2000));
    }

    void stop(std::chrono::milliseconds grace)
    {
        if (pid_ <= 0) return;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGTERM);
            const Clock::time_point end = Clock::now() + grace;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (Clock::now() >= end) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    Clock::time_point start_;
};

// Seconds of CPU (user + system) the process has used so far, -1 when it is gone.
inline double cpuSeconds(pid_t pid)
{
    return procstat::cpuSeconds(fmt::format("/proc/{}/stat", pid));
}

// Waits until the process used next to no CPU over 100 ms: whatever it
// does after a picture appeared (a pre-load, freeing the last one) is done,
// as it is long before a user looking at the picture presses the next key.
inline bool waitUntilIdle(pid_t pid, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        const double before = cpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double after = cpuSeconds(pid);
        if (before < 0 || after < 0) return false;
        if (after - before < 0.01) return true;
    }
    return false;
}

// The window a viewer shows `fileName` in: both the program and the peer
// (run with --title %n) title their window with the file's name.
inline Window waitForWindow(ScreenReader& screen, const std::string& title, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        if (Window w = screen.findWindow(title)) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// The window rule both viewers follow: the picture fitted into 0.8 of the
// screen, the window that size, centred on the screen (the program's own
// rule for its start window; the peer is given it as its geometry and
// scales the picture down to fit).
struct WindowPlace {
    int x = 0, y = 0, width = 0, height = 0;
};

inline WindowPlace centredWindowFor(int pictureWidth, int pictureHeight, int screenWidth, int screenHeight)
{
    const double availableW = screenWidth * 0.8, availableH = screenHeight * 0.8;
    const double aspect = static_cast<double>(pictureWidth) / pictureHeight;
    WindowPlace p;
    if (aspect >= availableW / availableH) {
        p.width = static_cast<int>(std::round(availableW));
        p.height = static_cast<int>(std::round(availableW / aspect));
    } else {
        p.width = static_cast<int>(std::round(availableH * aspect));
        p.height = static_cast<int>(std::round(availableH));
    }
    p.x = (screenWidth - p.width) / 2;
    p.y = (screenHeight - p.height) / 2;
    return p;
}

// The peer viewer's command line for the pictures, in that window.
inline std::vector<std::string> fehCommand(const WindowPlace& place, const std::vector<std::string>& pictures)
{
    std::vector<std::string> argv = {"feh",
                                     "--geometry",
                                     fmt::format("{}x{}+{}+{}", place.width, place.height, place.x, place.y),
                                     "--scale-down",
                                     "--title",
                                     "%n",
                                     "--no-menus"};
    argv.insert(argv.end(), pictures.begin(), pictures.end());
    return argv;
}

}  // namespace outside
