#pragma once
// Starting a program for the end-to-end tests and the benchmarks: its own
// environment, and standard output and error written to one file.

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>  // environ

namespace e2e {

// The entries of this process's environment whose names begin with one of
// `prefixes` (such as "DISPLAY=").
inline std::vector<std::string> inheritedEnvironment(const std::vector<std::string>& prefixes)
{
    std::vector<std::string> kept;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        for (const std::string& prefix : prefixes) {
            if (entry.rfind(prefix, 0) == 0) {
                kept.push_back(entry);
                break;
            }
        }
    }
    return kept;
}

// Starts argv[0] (looked up in PATH with `searchPath`) with exactly `env`,
// its output and errors into `output`; the process id, or -1.
inline pid_t spawnWithOutput(std::vector<std::string> argv, std::vector<std::string> env,
                             const std::filesystem::path& output, bool searchPath)
{
    if (argv.empty()) return -1;
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int failed = searchPath ? posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data())
                                  : posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed != 0 ? -1 : pid;
}

}  // namespace e2e
