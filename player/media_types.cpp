/*
 * Answers from the disc check first, then from the extension alone, lowercased so that ".MKV"
 * matches the list. A path without an extension gives an empty string, which equals no entry.
 */
#include "common/media_types.h"

#include "disc/disc_detect.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

bool isVideoFile(const std::filesystem::path& path)
{
    static constexpr std::array<std::string_view, 15> extensions{
        ".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi", ".wmv", ".mpeg",
        ".mpg", ".vob", ".ifo", ".iso", ".m2ts", ".ts", ".gif"};
    if (isDiscPath(path)) return true;
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}
