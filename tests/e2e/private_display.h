#pragma once
// An X server of a test's own, with a screen of the size the test needs: the
// shared test display is 1920 x 1080, too small for a window of the larger
// interface size classes. The server picks a free display number itself
// (Xvfb -displayfd), so two sessions starting at the same moment cannot take
// the same one. While a DisplaySwitch lives, this process and every program
// it starts use that display.

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

class PrivateXServer {
public:
    PrivateXServer(int width, int height)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            error_ = "cannot make a pipe for the display number";
            return;
        }
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // The server writes its display number to descriptor 3 once it takes connections.
        std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const int failed = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (failed != 0) {
            pid_ = -1;
            close(fds[0]);
            error_ = "cannot start Xvfb";
            return;
        }
        std::string number;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            error_ = "Xvfb did not report its display";
            stop();
            return;
        }
        name_ = ":" + number;
    }

    ~PrivateXServer() { stop(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool ok() const { return !name_.empty(); }
    // The display's name (":N").
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    void stop()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string name_;
    std::string error_;
};

// Points DISPLAY at another display for as long as it lives.
class DisplaySwitch {
public:
    explicit DisplaySwitch(const std::string& display)
    {
        if (const char* d = std::getenv("DISPLAY")) before_ = d;
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~DisplaySwitch()
    {
        if (before_) {
            setenv("DISPLAY", before_->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }
    DisplaySwitch(const DisplaySwitch&) = delete;
    DisplaySwitch& operator=(const DisplaySwitch&) = delete;

private:
    std::optional<std::string> before_;
};

}  // namespace e2e
