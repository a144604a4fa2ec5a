/*
 * Builds the list of media files that the program steps through and describes each entry for
 * display. A selection goes through scanMediaFolder, which empties the old list, gathers paths
 * from a disc, a folder or the selection itself, sorts them and points currentIndex at the chosen
 * file. Each path passes an extension filter before makeMediaItem reads its size, date and stereo
 * format. The list and its indices are globals shared with the loading code, so an index holds
 * only until the next scan or clear.
 */
#include "app/media_list.h"

#include "app/app_state.h"
#include "app/natural_order.h"
#include "common/media_types.h"
#include "common/session_log.h"
#include "depth/image_prefetch.h"
#include "disc/cd_device_path.h"
#include "disc/disc_detect.h"
#include "render/stereo_format.h"

#include <SDL3/SDL_log.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>

// 0 sorts by name, 1 by name reversed, 2 oldest first, 3 newest first; another value keeps the
// order of adding. It takes effect at the next scan.
int mediaSortMode = 0;

// Rounds down to whole units: 1536 bytes give "1KB", and 3500000 pass the KB and MB limits and
// give "3MB".
std::string formatSizeText(uint64_t bytes)
{
    static constexpr const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    uint64_t value = bytes;
    uint64_t limit = 1024;
    // The shift starts from the full byte count each time, so no rounding adds up between units.
    while (unit < 4 && bytes >= limit) {
        ++unit;
        value = bytes >> (10 * unit);
        if (unit < 4) limit <<= 10;
    }
    std::string digits = std::to_string(value);
    if (digits.size() > 5) digits.resize(5);
    return digits + units[unit];
}

std::string formatDateText(int64_t writeTime)
{
    // An unknown time shows no date rather than the clock's epoch.
    if (writeTime == 0) return {};
    using namespace std::chrono;
    // The number must be a raw tick count of the file clock, since it is rebuilt here without any
    // scaling.
    const std::filesystem::file_time_type fileTime{std::filesystem::file_time_type::duration(writeTime)};
    const auto systemTime = file_clock::to_sys(fileTime);
    const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(systemTime));
    // The date is in UTC, so a file written near midnight may show the day before or after the
    // local one.
    std::tm utc{};
    if (!gmtime_r(&t, &utc)) return {};
    return fmt::format("{:04}-{:02}-{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

namespace {
std::string lowerExtension(const std::string& path)
{
    // The result keeps its dot and holds only the last extension: "A.TAR.JPG" gives ".jpg". A name
    // without one gives an empty string.
    std::string ext = std::filesystem::path(path).extension().string();
    // The unsigned char parameter matters: tolower is undefined for the negative values that
    // non-ASCII bytes can have as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}
}  // namespace

bool isImageFile(const std::string& path)
{
    const std::string ext = lowerExtension(path);
    return std::find(imageExtensions.begin(), imageExtensions.end(), ext) != imageExtensions.end();
}

bool isVideoOrAudioFile(const std::string& path)
{
    return isVideoFile(path) || isAudioFile(path);
}

bool isAudioFile(const std::string& path)
{
    static constexpr std::array<std::string_view, 8> audio{".aac", ".m4a", ".flac", ".mp3",
                                                           ".oga", ".ogg", ".opus", ".wav"};
    const std::string ext = lowerExtension(path);
    return std::find(audio.begin(), audio.end(), ext) != audio.end();
}

MediaKind mediaKindOf(const std::string& path)
{
    // The order decides when a path passes more than one test: audio wins over video, and video
    // over image.
    if (isAudioFile(path)) return MediaKind::Audio;
    if (isVideoFile(path)) return MediaKind::Video;
    if (isImageFile(path)) return MediaKind::Image;
    return MediaKind::Other;
}

MediaItem makeMediaItem(const std::string& path)
{
    MediaItem item;
    const std::filesystem::path p(path);
    item.path = path;
    item.loadPath = path;
    item.fileName = p.filename().string();
    // A path ending in a separator has no file name, so the whole path stands in.
    if (item.fileName.empty()) item.fileName = path;
    // The title drops the extension; quilt tags are read from it.
    item.title = p.stem().string();
    if (item.title.empty()) item.title = item.fileName;
    std::error_code ec;
    const auto status = std::filesystem::status(p, ec);
    uint64_t size = 0;
    // Folders get a date too, but their size stays 0 and reads "0B", as it does for a path that
    // cannot be examined.
    if (!ec && (std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status))) {
        const auto time = std::filesystem::last_write_time(p, ec);
        item.writeTime = ec ? 0 : static_cast<int64_t>(time.time_since_epoch().count());
        if (std::filesystem::is_regular_file(status)) {
            const auto bytes = std::filesystem::file_size(p, ec);
            size = ec ? 0 : bytes;
        }
    }
    item.sizeText = formatSizeText(size);
    item.dateText = formatDateText(item.writeTime);
    if (isAudioFile(path)) {
        item.stereoFormat = StereoFormat::Plain2D;
    } else {
        // A tag in the file name wins over the forced format, which is read once here; changing it
        // later leaves this field as it is.
        item.stereoFormat = stereoFormatFromName(item.fileName);
        if (item.stereoFormat == StereoFormat::Unspecified) item.stereoFormat = forcedStereoFormat;
    }
    return item;
}

void addMediaItem(const std::filesystem::path& path)
{
    const std::string text = path.string();
    if (text.empty() || !(isImageFile(text) || isVideoOrAudioFile(text))) return;
    if (path.filename().empty() && !isVideoOrAudioFile(text)) return;
    mediaList.push_back(makeMediaItem(text));
}

// std::sort is not stable, so items that compare equal may end up in any order.
void sortMediaItems(std::vector<MediaItem>& items, int sortMode)
{
    switch (sortMode) {
    case 0:
        std::sort(items.begin(), items.end(),
                  [](const MediaItem& x, const MediaItem& y) { return naturalNameLess(x.fileName, y.fileName); });
        break;
    // Reversing swaps the arguments instead of negating the result, because a negated "less" would
    // be true for equal names and break std::sort.
    case 1:
        std::sort(items.begin(), items.end(),
                  [](const MediaItem& x, const MediaItem& y) { return naturalNameLess(y.fileName, x.fileName); });
        break;
    case 2:
        std::sort(items.begin(), items.end(),
                  [](const MediaItem& x, const MediaItem& y) { return x.writeTime < y.writeTime; });
        break;
    case 3:
        std::sort(items.begin(), items.end(),
                  [](const MediaItem& x, const MediaItem& y) { return x.writeTime > y.writeTime; });
        break;
    default:
        break;
    }
}

// The items own their pre-loaded surfaces and clear() would not free them. References into the
// list dangle afterwards, so a caller holding one must not use it again.
void clearMediaList()
{
    for (MediaItem& item : mediaList) {
        if (item.preloadedSurface) SDL_DestroySurface(item.preloadedSurface);
        item.preloadedSurface = nullptr;
    }
    mediaList.clear();
    currentIndex = -1;
}

void scanMediaFolder(const std::vector<std::string>& selection)
{
    // The pre-load works for an item of the list about to go: it ends before
    // the list does, or its index would later name an item of the new list.
    // Its picture is not adopted, since that would only carry the old list's
    // indices (a step waiting for it, a background conversion) into the new one.
    finishImagePrefetch(false);
    clearMediaList();
    // Navigation state refers to indices of the old list.
    navigationDirection = 1;
    pickedIndex = -1;
    nextRandomPick = -1;
    stepConversionCount = 0;
    step2DPreview = false;
    restore3DAfterStep = false;
    stepPreviewTime = 0;
    if (selection.empty()) return;
    // A bare file name given on the command line lists its folder too. A CD
    // location ("cdda://sr0") is no file name and is kept as given.
    std::error_code absoluteError;
    const std::filesystem::path absoluteFirst = std::filesystem::absolute(selection.front(), absoluteError);
    const bool cdLocation = !cdDeviceFromPath(selection.front()).empty();
    // A single path is made absolute and normalised so that it matches the scanned entries as
    // text: "./x/../b.jpg" in /pics becomes "/pics/b.jpg".
    const std::string first = selection.size() == 1 && !absoluteError && !cdLocation
                                  ? absoluteFirst.lexically_normal().string()
                                  : selection.front();
    // A folder given alone lists its own contents (a disc folder stays a
    // disc); a file lists the folder it is in.
    std::error_code typeError;
    const bool folderGiven = selection.size() == 1 && !cdLocation && !isDiscPath(first) &&
                             std::filesystem::is_directory(first, typeError);
    const std::filesystem::path folder = folderGiven ? std::filesystem::path(first)
                                                     : std::filesystem::path(first).parent_path();
    if (selection.size() == 1 && isDiscPath(first)) {
        addMediaItem(first);
    } else if (selection.size() > 1) {
        for (const std::string& path : selection) addMediaItem(path);
    } else if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            // Joining the name to the same folder path keeps the spelling that isFirst compares.
            addMediaItem(folder / it->path().filename());
        }
        // A failed scan keeps the entries found so far.
        if (ec) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Could not finish scanning media folder: %s",
                        ec.message().c_str());
            SessionLog::write("ERROR", "media_scan", "result=failed");
        }
    }
    const auto isFirst = [&](const MediaItem& item) { return item.path == first; };
    // Covers a chosen file that the scan did not deliver; addMediaItem still applies its filter,
    // so an unsupported file stays out.
    if (!folderGiven && std::none_of(mediaList.begin(), mediaList.end(), isFirst)) {
        SessionLog::write("INFO", "media_scan", "result=selected_missing");
        addMediaItem(first);
    }
    // Leaves currentIndex at -1, and keeps the random range below from getting an upper bound of
    // -1.
    if (mediaList.empty()) return;
    sortMediaItems(mediaList, mediaSortMode);
    // The search must follow the sort, which moves the items. A folder given alone matches no
    // entry and starts at 0.
    const auto found = std::find_if(mediaList.begin(), mediaList.end(), isFirst);
    currentIndex = found == mediaList.end() ? 0 : static_cast<int>(found - mediaList.begin());
    // Both bounds are inclusive, so five items give 0 to 4.
    randomIndex = std::uniform_int_distribution<int>(0, static_cast<int>(mediaList.size()) - 1);
}
