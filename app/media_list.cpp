#include "app/media_list.h"

#include "app/app_state.h"
#include "render/stereo_format.h"

#include <filesystem>

std::string formatSizeText(uint64_t bytes)
{
    static constexpr const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    uint64_t value = bytes;
    uint64_t limit = 1024;
    while (unit < 4 && bytes >= limit) {
        ++unit;
        value = bytes >> (10 * unit);
        if (unit < 4) limit <<= 10;
    }
    std::string digits = std::to_string(value);
    if (digits.size() > 5) digits.resize(5);
    return digits + units[unit];
}

MediaItem makeMediaItem(const std::string& path)
{
    MediaItem item;
    const std::filesystem::path p(path);
    item.path = path;
    item.loadPath = path;
    item.fileName = p.filename().string();
    // The title drops the extension; quilt tags are read from it.
    item.title = p.stem().string();
    if (item.title.empty()) item.title = item.fileName;
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    item.sizeText = formatSizeText(ec ? 0 : size);
    item.stereoFormat = stereoFormatFromName(item.fileName);
    if (item.stereoFormat == StereoFormat::Unspecified) item.stereoFormat = forcedStereoFormat;
    if (isVideoOrAudioFile(path)) {
        item.kind = MediaKind::Video;
    }
    return item;
}

void scanMediaFolder(const std::vector<std::string>& paths)
{
    for (MediaItem& item : mediaList) {
        if (item.preloadedSurface) SDL_DestroySurface(item.preloadedSurface);
    }
    mediaList.clear();
    currentIndex = -1;
    for (const std::string& path : paths) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec) && (isImageFile(path) || isVideoOrAudioFile(path))) {
            mediaList.push_back(makeMediaItem(path));
        }
    }
    if (!mediaList.empty()) currentIndex = 0;
}
