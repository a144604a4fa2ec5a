#include "disc/disc_paths.h"

#include <algorithm>
#include <string>

namespace {
bool hasChildFolder(const std::filesystem::path& path, const char* name)
{
    std::error_code ec;
    return std::filesystem::is_directory(path / name, ec);
}

std::string lowerExtension(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}
}  // namespace

bool isBlurayPath(const std::filesystem::path& path)
{
    return hasChildFolder(path, "BDMV") || path.filename() == "BDMV";
}

bool isDvdPath(const std::filesystem::path& path)
{
    return hasChildFolder(path, "VIDEO_TS") || path.filename() == "VIDEO_TS";
}

bool isDiscPath(const std::filesystem::path& path)
{
    return isBlurayPath(path) || isDvdPath(path) || lowerExtension(path) == ".iso";
}
