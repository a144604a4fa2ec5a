#pragma once
// The interface benchmark's way of measuring frames in the real program: its
// measuring variant (bench/program/ui_frames_main.cpp) shown on a picture in
// a real window, which on F9 draws a run of frames of what it shows and
// writes what it measured as a "ui_frames" line; the pointer and the keys
// come through XTEST, and a state counts as measured only when the window
// shows something other than with the interface hidden and the program says
// it is in that state. Shared by the interface and the soak benchmarks.

#include "outside_view.h"
#include "report_text.h"

#include "e2e/program_runner.h"
#include "e2e/x_input.h"
#include "e2e/x_pointer.h"

#include <X11/keysym.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace uibench {

namespace fs = std::filesystem;
using e2e::PointerInput;
using e2e::ProgramRun;
using e2e::XDisplay;
using e2e::XInput;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr int pictureWidth = 4000, pictureHeight = 3000;

// A busy test pattern (a realistic picture to upload and sample).
inline bool makePicture(const fs::path& path)
{
    const std::string command =
        fmt::format("ffmpeg -loglevel error -y -f lavfi -i 'testsrc2=s={}x{}' -frames:v 1 -q:v 3 '{}'", pictureWidth,
                    pictureHeight, path.string());
    return std::system(command.c_str()) == 0;
}

// The frames of one state as the program measured them.
struct StateFigures {
    bool measured = false;
    std::string absent;  // why there is no figure
    double wallMedian = -1, wallWorst = -1, cpuMedian = -1, cpuWorst = -1, refreshCpu = -1;
    double rasteriserCpu = -1, otherCpu = -1;
};

// A screenshot of the window, for telling whether a state draws anything.
inline std::vector<unsigned long> screenshot(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return {};
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<unsigned long> pixels;
    // Every fourth pixel of every fourth row is enough to see a control.
    for (int y = 0; y < attributes.height; y += 4) {
        for (int x = 0; x < attributes.width; x += 4) pixels.push_back(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return pixels;
}

// How many sampled pixels differ clearly between two screenshots.
inline int differing(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b)
{
    if (a.size() != b.size()) return static_cast<int>(std::max(a.size(), b.size()));
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int d = static_cast<int>((a[i] >> shift) & 0xff) - static_cast<int>((b[i] >> shift) & 0xff);
            if (std::abs(d) > 40) {
                ++n;
                break;
            }
        }
    }
    return n;
}

class UiRun {
public:
    // `executable` is the measuring variant of the program, which draws
    // `frames` frames on each F9.
    UiRun(const fs::path& executable, const fs::path& picture, const fs::path& home, int frames)
        : title_(picture.filename().string()),
          run_(executable, home, {picture.string()}, {fmt::format("STELVANO_UI_BENCH_FRAMES={}", frames)}),
          input_(x_.handle()),
          pointer_(x_.handle())
    {
    }

    bool start(bool fullscreen, std::string& error)
    {
        if (!run_.started() || !x_.ok() || !input_.available()) {
            error = "the program did not start, or there is no X display with XTEST";
            return false;
        }
        window_ = x_.findWindow(title_, 60s);
        if (!window_) {
            error = "no window titled " + title_ + "\n" + run_.output() + run_.log();
            return false;
        }
        input_.focus(window_);
        if (!run_.waitForLog("image_ready", 120s)) {
            error = "the picture was not shown\n" + run_.output() + run_.log();
            return false;
        }
        if (fullscreen) {
            input_.tapKey(XK_f);
            Display* d = x_.handle();
            const std::pair screen{DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
            const auto end = Clock::now() + 30s;
            while (Clock::now() < end && x_.size(window_) != screen) std::this_thread::sleep_for(20ms);
            if (x_.size(window_) != screen) {
                error = "the window did not go fullscreen\n" + run_.log();
                return false;
            }
            input_.focus(window_);
        }
        lastInput_ = Clock::now();
        return true;
    }

    // Waits until the program has drawn what it is to show and gone idle.
    void settle(std::chrono::milliseconds atLeast)
    {
        std::this_thread::sleep_until(lastInput_ + atLeast);
        outside::waitUntilIdle(run_.pid(), Clock::now() + 30s);
    }

    void key(KeySym k)
    {
        input_.tapKey(k);
        lastInput_ = Clock::now();
    }

    // Moves the pointer about the window's centre for a while, so that the
    // program shows its controls and they have faded in.
    void wakeControls()
    {
        const auto [w, h] = x_.size(window_);
        for (int i = 0; i < 8; ++i) {
            pointer_.moveTo(window_, w / 2 + (i % 2), h / 2);
            std::this_thread::sleep_for(100ms);
        }
        lastInput_ = Clock::now();
    }

    std::vector<unsigned long> shot() { return screenshot(x_.handle(), window_); }

    // Sends a measuring key and waits for the program's line that starts
    // with `event`.
    std::optional<std::string> measure(KeySym k, const std::string& event)
    {
        const size_t before = lines(event).size();
        input_.tapKey(k);
        const auto end = Clock::now() + 300s;
        while (Clock::now() < end) {
            const std::vector<std::string> found = lines(event);
            if (found.size() > before) return found.back();
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    bool close()
    {
        x_.requestClose(window_);
        return run_.waitForExit(60s).has_value();
    }

    std::string output() const { return run_.output(); }

private:
    std::vector<std::string> lines(const std::string& event) const
    {
        std::vector<std::string> found;
        std::istringstream in(run_.output());
        std::string line;
        while (std::getline(in, line)) {
            if (const size_t at = line.find(event + " "); at != std::string::npos) found.push_back(line.substr(at));
        }
        return found;
    }

    std::string title_;
    ProgramRun run_;
    XDisplay x_;
    XInput input_;
    PointerInput pointer_;
    Window window_ = 0;
    Clock::time_point lastInput_ = Clock::now();
};

inline StateFigures figuresOf(const std::string& line)
{
    StateFigures f;
    f.wallMedian = recordField(line, "wall_median_ms");
    f.wallWorst = recordField(line, "wall_worst_ms");
    f.cpuMedian = recordField(line, "cpu_median_ms");
    f.cpuWorst = recordField(line, "cpu_worst_ms");
    f.refreshCpu = recordField(line, "refresh_cpu_ms");
    f.rasteriserCpu = recordField(line, "rasteriser_cpu_ms");
    f.otherCpu = recordField(line, "other_cpu_ms");
    f.measured = f.wallMedian >= 0;
    if (!f.measured) f.absent = "the program measured nothing: " + line;
    return f;
}

// Measures one state; `inState` says from the program's line whether it is
// in the state, and the screenshot must differ from the hidden one.
inline StateFigures measureState(UiRun& run, const std::vector<unsigned long>& hiddenShot, const char* what,
                          const std::function<bool(const std::string&)>& inState, bool wakeControls)
{
    std::vector<unsigned long> shot;
    if (wakeControls) {
        // The controls fade in over some frames, and a slow frame draws
        // few of them a second: the pointer keeps moving until two looks at
        // the window a while apart see the same, then the measure is asked
        // for at once, long before the controls hide again.
        int last = -1;
        for (int i = 0; i < 20; ++i) {
            run.wakeControls();
            shot = run.shot();
            const int changed = differing(shot, hiddenShot);
            if (last >= 200 && std::abs(changed - last) <= last / 50) break;
            last = changed;
        }
        run.wakeControls();
    } else {
        shot = run.shot();
    }
    const std::optional<std::string> line = run.measure(XK_F9, "ui_frames");
    StateFigures f;
    if (!line) {
        f.absent = "the program wrote no measure";
        return f;
    }
    // The window now shows the last measured frame.
    shot = run.shot();
    const int changed = differing(shot, hiddenShot);
    if (!inState(*line)) {
        f.absent = fmt::format("the program is not in the state ({})", *line);
    } else if (changed < 200) {
        f.absent = fmt::format("{} draws nothing in this build ({} sampled pixels differ from the hidden "
                               "interface; the program says: {})",
                               what, changed, *line);
    } else {
        f = figuresOf(*line);
    }
    return f;
}


}  // namespace uibench
