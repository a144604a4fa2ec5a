#pragma once
// The real program playing one file in a window of the test display, for
// the end-to-end tests of video and sound: starting it, reading the colours
// it shows, typing keys and dropping files on it.

// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "colour_checks.h"
#include "program_runner.h"
#include "x_input.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace e2e {

using Colour = std::array<int, 3>;

// Decoded colours come back a little off (limited range, chroma subsampling).
constexpr int videoTolerance = 40;

// A colour as ffmpeg's lavfi sources take it.
inline std::string hex(const Colour& c)
{
    return fmt::format("0x{:02x}{:02x}{:02x}", c[0], c[1], c[2]);
}

// The program playing one file, with the means to act on its window and to
// read what it shows.
class PlayerSession {
public:
    // `executable` is the program's staged binary, the real program unless
    // a test runs a variant of it.
    PlayerSession(const fs::path& home, const fs::path& media, const std::vector<std::string>& extraEnv = {},
                  const fs::path& executable = fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano")
        : run_(executable, home, {media.string()}, extraEnv), input_(x_.handle()), drop_(x_.handle())
    {
    }

    // Starts and finds the window by its title.
    ::testing::AssertionResult start(const std::string& title)
    {
        if (!run_.started()) return ::testing::AssertionFailure() << "the program did not start";
        if (!x_.ok()) return ::testing::AssertionFailure() << "no X display";
        if (!input_.available()) return ::testing::AssertionFailure() << "the X server has no XTEST extension";
        if (!run_.waitForLog("app_ready")) {
            return ::testing::AssertionFailure() << "no app_ready record\n" << run_.output() << run_.log();
        }
        window_ = x_.findWindow(title);
        if (!window_) {
            return ::testing::AssertionFailure() << "no window titled " << title << "\n" << run_.output()
                                                 << run_.log();
        }
        input_.focus(window_);
        return ::testing::AssertionSuccess();
    }

    // The colour at a point given as fractions of the window's size.
    Colour colourAt(double fx, double fy)
    {
        const auto [w, h] = x_.size(window_);
        return x_.pixel(window_, static_cast<int>(w * fx), static_cast<int>(h * fy));
    }
    Colour centre() { return x_.centrePixel(window_); }

    ::testing::AssertionResult waitForCentre(const Colour& wanted, std::chrono::milliseconds timeout,
                                             int tolerance = videoTolerance)
    {
        return waitForColourAt(0.5, 0.5, wanted, timeout, tolerance);
    }

    // Waits until the window shows `wanted` at the point (fx, fy) given as
    // fractions of its width and height.
    ::testing::AssertionResult waitForColourAt(double fx, double fy, const Colour& wanted,
                                               std::chrono::milliseconds timeout, int tolerance = videoTolerance)
    {
        Colour seen{};
        if (waitUntil(
                [&] {
                    seen = colourAt(fx, fy);
                    return closeTo(seen, wanted, tolerance);
                },
                timeout)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "waiting for " << colourText(wanted) << " at (" << fx << ", " << fy
                                             << "), the window "
                                             << "\"" << x_.title(window_) << "\" shows " << colourText(seen) << "\n"
                                             << run_.output() << run_.log();
    }

    ::testing::AssertionResult waitForTitle(const std::string& title, std::chrono::milliseconds timeout)
    {
        std::string seen;
        if (waitUntil(
                [&] {
                    seen = x_.title(window_);
                    return seen == title;
                },
                timeout)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "waiting for the title \"" << title << "\", the window has \"" << seen
                                             << "\"\n"
                                             << run_.output() << run_.log();
    }

    // Drops a file on the window as a file manager does.
    ::testing::AssertionResult dropFile(const fs::path& file)
    {
        std::string error;
        if (drop_.drop(window_, file, error)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "dropping " << file << ": " << error;
    }

    ProgramRun& run() { return run_; }
    XInput& input() { return input_; }
    XDisplay& display() { return x_; }
    Window window() const { return window_; }

private:
    ProgramRun run_;
    XDisplay x_;
    XInput input_;
    FileDrop drop_;
    Window window_ = 0;
};

}  // namespace e2e
