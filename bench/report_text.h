#pragma once
// Pieces of the benchmarks' reports: the machine's load, and the numbers a
// program writes into its record lines as "key=value".

#include <fmt/format.h>

#include <cstdlib>
#include <string>

// The load averages over 1, 5 and 15 minutes, as uptime gives them.
inline std::string loadText()
{
    double load[3] = {};
    if (getloadavg(load, 3) != 3) return "unknown";
    return fmt::format("{:.2f} {:.2f} {:.2f}", load[0], load[1], load[2]);
}

// The number after " key=" in a record line, or -1.
inline double recordField(const std::string& line, const std::string& key)
{
    const std::string wanted = " " + key + "=";
    const size_t at = line.find(wanted);
    if (at == std::string::npos) return -1;
    try {
        return std::stod(line.substr(at + wanted.size()));
    } catch (...) {
        return -1;
    }
}
