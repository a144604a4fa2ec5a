#pragma once
// One folder under /tmp per test program, for the homes, media and discs its
// tests make there. It is removed with everything in it when the program
// exits, after passed and failed tests alike, so a run leaves nothing behind
// even where a test stops half-way through (a failed ASSERT).

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

inline const std::filesystem::path& testTempRoot()
{
    struct Root {
        std::filesystem::path path;
        pid_t owner = getpid();
        Root()
        {
            path = std::filesystem::temp_directory_path() / ("stelvano-tests-" + std::to_string(owner));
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
