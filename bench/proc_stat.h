#pragma once
// The CPU time a process or one of its threads has used, read from its stat
// file under /proc, for the benchmarks that tell a program's own CPU time
// from what the software GPU's threads do.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

namespace procstat {

// Seconds of CPU (user + system) of a stat file ("/proc/PID/stat" or
// "/proc/PID/task/TID/stat"); -1 when it cannot be read.
inline double cpuSeconds(const std::filesystem::path& statFile)
{
    std::ifstream in(statFile);
    std::stringstream s;
    s << in.rdbuf();
    const std::string stat = s.str();
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of each thread of a process by thread id, with its name.
struct NamedThreadCpu {
    std::string name;
    double seconds = 0;
};

inline std::map<std::string, NamedThreadCpu> threadsCpu(const std::filesystem::path& taskFolder)
{
    std::map<std::string, NamedThreadCpu> threads;
    std::error_code ec;
    for (const std::filesystem::directory_entry& task : std::filesystem::directory_iterator(taskFolder, ec)) {
        std::ifstream commFile(task.path() / "comm");
        std::string name;
        std::getline(commFile, name);
        const double seconds = cpuSeconds(task.path() / "stat");
        if (seconds >= 0) threads[task.path().filename().string()] = {name, seconds};
    }
    return threads;
}

// CPU seconds of a process's threads in three groups: the thread named by
// `mainTask` (its id), the software GPU's rasteriser threads (Mesa's
// "llvmpipe-N") and all others.
struct ThreadCpu {
    double main = 0, rasteriser = 0, others = 0;
};

inline ThreadCpu threadCpu(const std::filesystem::path& taskFolder, const std::string& mainTask)
{
    ThreadCpu cpu;
    for (const auto& [id, thread] : threadsCpu(taskFolder)) {
        if (id == mainTask) {
            cpu.main += thread.seconds;
        } else if (thread.name.rfind("llvmpipe", 0) == 0) {
            cpu.rasteriser += thread.seconds;
        } else {
            cpu.others += thread.seconds;
        }
    }
    return cpu;
}

}  // namespace procstat
