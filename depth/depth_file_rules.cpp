/*
 * Works on strings and times alone, except that making a relative path absolute consults the
 * current directory.
 */
#include "depth/depth_file_rules.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>

namespace {
constexpr std::string_view runFolderPrefix = "Stelvano-";
}  // namespace

bool isRunFolderName(std::string_view name)
{
    // substr stops at the end of a shorter name, which then simply compares unequal.
    return name.substr(0, runFolderPrefix.size()) == runFolderPrefix;
}

bool isStaleRunFolder(std::filesystem::file_time_type writeTime, std::filesystem::file_time_type now)
{
    if (writeTime > now) return false;
    return now - writeTime > std::chrono::seconds(86400);
}

std::string runFolderName(long long nanosecondsSinceEpoch)
{
    return std::string(runFolderPrefix) + std::to_string(nanosecondsSinceEpoch);
}

std::string shortPathHash(std::string_view text)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    // Unsigned, so that a byte such as 0xC3 isn't sign-extended and changes only the low eight
    // bits in the XOR.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return fmt::format("{:08x}", static_cast<uint32_t>(hash ^ (hash >> 32)));
}

std::string depthCacheFileName(const std::filesystem::path& source, bool lossless)
{
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(source, ec);
    if (ec) full = source;
    // Makes "/a/./b.jpg" and "/a/b.jpg" hash alike; symbolic links aren't resolved.
    full = full.lexically_normal();
    return source.stem().string() + "_" + shortPathHash(full.string()) + "_rgbd" + (lossless ? ".qoi" : ".jpg");
}
