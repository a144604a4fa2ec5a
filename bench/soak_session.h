#pragma once
// The real program (the staged release build) started on one file, folder
// or nothing with a fresh HOME for the soak benchmark, with the means to
// act on its window as a user does: keys and pointer through XTEST, the
// colours it shows, and the records and output it writes.

#include "e2e/colour_checks.h"
#include "e2e/program_runner.h"
#include "e2e/session_records.h"
#include "e2e/x_input.h"
#include "e2e/x_pointer.h"

#include <chrono>
#include <string>
#include <vector>

namespace soak {

namespace fs = std::filesystem;
using Colour = std::array<int, 3>;

class Session {
public:
    // `media` empty: the program starts without media (and so shows its
    // getting-started guide on a fresh HOME).
    Session(const fs::path& home, const fs::path& media, const std::vector<std::string>& extraEnv)
        : run_(fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano", home,
               media.empty() ? std::vector<std::string>{} : std::vector<std::string>{media.string()}, extraEnv),
          keys_(x_.handle()),
          pointer_(x_.handle())
    {
    }

    // Waits for the program to be ready and for its window titled `title`.
    bool start(const std::string& title, std::string& error)
    {
        using namespace std::chrono_literals;
        if (!run_.started() || !x_.ok() || !keys_.available()) {
            error = "the program did not start, or there is no X display with XTEST";
            return false;
        }
        if (!run_.waitForLog("app_ready", 60s)) {
            error = "no app_ready record\n" + run_.output() + run_.log();
            return false;
        }
        return findWindow(title, error);
    }

    // Finds the window titled `title` (a disc's window takes its name once
    // its title opens) and gives it the keyboard focus.
    bool findWindow(const std::string& title, std::string& error)
    {
        using namespace std::chrono_literals;
        window_ = x_.findWindow(title, 60s);
        if (!window_) {
            error = "no window titled " + title + "\n" + run_.output() + run_.log();
            return false;
        }
        keys_.focus(window_);
        return true;
    }

    void key(KeySym k)
    {
        keys_.focus(window_);
        keys_.tapKey(k);
    }

    // The pointer to (x, y) of the window; fractions of its size with `moveToFraction`.
    void moveTo(int x, int y) { pointer_.moveTo(window_, x, y); }
    void moveToFraction(double fx, double fy)
    {
        const auto [w, h] = size();
        moveTo(static_cast<int>(w * fx), static_cast<int>(h * fy));
    }
    void click() { pointer_.click(); }
    void wheel(int notches) { pointer_.wheel(notches); }

    std::pair<int, int> size() { return x_.size(window_); }
    Colour pixel(int x, int y) { return x_.pixel(window_, x, y); }
    Colour centre() { return x_.centrePixel(window_); }
    Display* display() const { return x_.handle(); }
    Window window() const { return window_; }

    bool logHas(const std::string& text) const { return run_.log().find(text) != std::string::npos; }
    bool outputHas(const std::string& text) const { return run_.output().find(text) != std::string::npos; }
    std::string log() const { return run_.log(); }
    std::string output() const { return run_.output(); }
    pid_t pid() const { return run_.pid(); }

    // Closes the window as a window manager does; false when the program has
    // not ended within 20 s (it is then killed when the session is dropped).
    bool close()
    {
        if (!window_) return false;
        x_.requestClose(window_);
        return run_.waitForExit(std::chrono::seconds(20)).has_value();
    }

private:
    e2e::ProgramRun run_;
    e2e::XDisplay x_;
    e2e::XInput keys_;
    e2e::PointerInput pointer_;
    Window window_ = 0;
};

}  // namespace soak
