#pragma once
// A scenario that needs a process of its own (what a run does only once, such
// as fetching a model) runs in a death-test child and reports through the
// child's exit code: 0 when every check held, 1 after printing the one that
// failed.

#include "common/session_log.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

// The folder of the running child scenario, removed when the child ends.
inline std::filesystem::path childFolder;

[[noreturn]] inline void endChild(int code, const char* what = "")
{
    if (code != 0 && what[0]) std::fprintf(stderr, "child check failed: %s\n", what);
    std::fflush(stderr);
    SessionLog::resetForTesting();
    std::error_code ec;
    std::filesystem::remove_all(childFolder, ec);
    std::_Exit(code);
}

#define CHILD_CHECK(condition, what)               \
    do {                                           \
        if (!(condition)) endChild(1, (what));     \
    } while (0)
