#pragma once
// One folder under /tmp per test program, for the homes, media and discs its
// tests make there. It is removed with everything in it when the program
// exits, after passed and failed tests alike, so a run leaves nothing behind
// even where a test stops half-way through (a failed ASSERT). The folders of
// test programs that crashed or were killed go at the next start: those
// whose program is gone and that have not changed for an hour.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Removes the folders of test programs that ended without removing theirs.
inline void removeAbandonedTestRoots(const std::filesystem::path& parent, const std::string& prefix)
{
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        char* rest = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &rest, 10);
        if (pid <= 0 || !rest || *rest != '\0') continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code timeError;
        const auto changed = std::filesystem::last_write_time(it->path(), timeError);
        if (timeError || now - changed < std::chrono::hours(1)) continue;
        std::error_code removeError;
        std::filesystem::remove_all(it->path(), removeError);
    }
}

inline const std::filesystem::path& testTempRoot()
{
    struct Root {
        std::filesystem::path path;
        pid_t owner = getpid();
        Root()
        {
            const std::filesystem::path parent = std::filesystem::temp_directory_path();
            removeAbandonedTestRoots(parent, "stelvano-tests-");
            path = parent / ("stelvano-tests-" + std::to_string(owner));
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
            std::filesystem::create_directories(path, ec);
        }
        // Only the process that made it removes it: a forked child that
        // exits runs this too.
        ~Root()
        {
            std::error_code ec;
            if (getpid() == owner) std::filesystem::remove_all(path, ec);
        }
    };
    static const Root root;
    return root.path;
}

// A gtest name as one path component: a parameterised test's "Name/2" would
// otherwise make a folder inside a folder, and only the inner one goes.
inline std::string testNameForPath(std::string name)
{
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}
