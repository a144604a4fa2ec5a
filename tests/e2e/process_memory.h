#pragma once
// A running process's resident memory as the kernel counts it (VmRSS in
// /proc/PID/status), for the tests and benchmarks that watch the real
// program's memory from outside over a while.

#include <fstream>
#include <string>

#include <sys/types.h>

namespace e2e {

// The process's resident memory in megabytes; -1 when it cannot be read
// (the process is gone).
inline double residentMb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) != 0) continue;
        try {
            return std::stod(line.substr(6)) / 1024.0;  // the kernel writes kB
        } catch (...) {
            return -1;
        }
    }
    return -1;
}

}  // namespace e2e
