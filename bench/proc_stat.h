#pragma once
// The CPU time a process or one of its threads has used, read from its stat
// file under /proc, for the benchmarks that tell a program's own CPU time
// from what the software GPU's threads do.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace procstat {

// The fields of a stat file ("/proc/PID/stat" or "/proc/PID/task/TID/stat")
// after the name, the first of them (the state, field 3) first; empty when it
// cannot be read.
inline std::vector<std::string> statFields(const std::filesystem::path& statFile)
{
    std::ifstream in(statFile);
    std::stringstream s;
    s << in.rdbuf();
    const std::string stat = s.str();
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) return {};
    std::istringstream text(stat.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string field; text >> field;) fields.push_back(field);
    return fields;
}

// Seconds of CPU (user + system) of a stat file; -1 when it cannot be read.
inline double cpuSeconds(const std::filesystem::path& statFile)
{
    const std::vector<std::string> fields = statFields(statFile);
    if (fields.size() < 13) return -1;
    const unsigned long long utime = std::stoull(fields[11]), stime = std::stoull(fields[12]);
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of each thread of a process by thread id, with its name.
struct NamedThreadCpu {
    std::string name;
    double seconds = 0;
    // When it started, in clock ticks after boot (field 22).
    unsigned long long started = 0;
};

inline std::map<std::string, NamedThreadCpu> threadsCpu(const std::filesystem::path& taskFolder)
{
    std::map<std::string, NamedThreadCpu> threads;
    std::error_code ec;
    for (const std::filesystem::directory_entry& task : std::filesystem::directory_iterator(taskFolder, ec)) {
        std::ifstream commFile(task.path() / "comm");
        std::string name;
        std::getline(commFile, name);
        const std::vector<std::string> fields = statFields(task.path() / "stat");
        if (fields.size() < 20) continue;
        const double seconds = static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) /
                               static_cast<double>(sysconf(_SC_CLK_TCK));
        threads[task.path().filename().string()] = {name, seconds, std::stoull(fields[19])};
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
