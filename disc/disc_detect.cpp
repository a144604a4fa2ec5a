#include "disc/disc_detect.h"

#include "disc/bounded_probe.h"
#include "disc/cd_device_path.h"
#include "disc/cd_toc.h"
#include "disc/disc_library_probe.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>
#include <utility>

namespace {
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool anyRegularFile(const std::filesystem::path& root, const char* const (&candidates)[4])
{
    for (const char* candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(std::filesystem::status(root / candidate, error))) return true;
    }
    return false;
}

// Most entries read from a folder while looking for a name in another
// case: a disc root and its structure folders' first entries are few.
constexpr int kEntriesRead = 64;

// A disc structure folder (BDMV or VIDEO_TS) that the exact names did not
// find: one whose index file (`index`, lower case) is there in another case
// of its name, or one that cannot be read at all (a link to itself or to
// nothing, a folder that may not be entered or listed). Such a folder is a
// disc the user is told cannot be read, not a plain folder whose neighbours
// are shown instead; an empty one that can be read holds no disc.
bool structureEntry(const std::filesystem::path& entry, const char* index)
{
    std::error_code error;
    const auto linked = std::filesystem::symlink_status(entry, error);
    if (error || !std::filesystem::exists(linked)) return false;
    const auto followed = std::filesystem::status(entry, error);
    if (error) return true;
    if (!std::filesystem::is_directory(followed))
        return std::filesystem::is_symlink(linked) && !std::filesystem::exists(followed);
    std::filesystem::directory_iterator it(entry, error);
    if (error) return true;
    for (int n = 0; it != std::filesystem::directory_iterator() && n < kEntriesRead; ++n) {
        if (lowered(it->path().filename().string()) == index) {
            std::error_code fileError;
            if (std::filesystem::is_regular_file(std::filesystem::status(it->path(), fileError))) return true;
        }
        it.increment(error);
        if (error) return true;  // a listing that breaks off: the folder cannot be read
    }
    return false;
}

constexpr const char* kBlurayIndex = "index.bdmv";
constexpr const char* kDvdIndex = "video_ts.ifo";

// The structure folder of a disc root in any case of its name.
DiscKind structureFolderKind(const std::filesystem::path& root)
{
    for (const char* name : {"BDMV", "bdmv"})
        if (structureEntry(root / name, kBlurayIndex)) return DiscKind::Bluray;
    for (const char* name : {"VIDEO_TS", "video_ts"})
        if (structureEntry(root / name, kDvdIndex)) return DiscKind::Dvd;
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::status(root, error))) return DiscKind::None;
    std::filesystem::directory_iterator it(root, error);
    for (int n = 0; !error && it != std::filesystem::directory_iterator() && n < kEntriesRead;
         it.increment(error), ++n) {
        const std::string name = lowered(it->path().filename().string());
        if (name != "bdmv" && name != "video_ts") continue;
        const bool bluray = name == "bdmv";
        if (structureEntry(it->path(), bluray ? kBlurayIndex : kDvdIndex))
            return bluray ? DiscKind::Bluray : DiscKind::Dvd;
    }
    return DiscKind::None;
}
}  // namespace

DiscKind discFolderKind(std::filesystem::path& path)
{
    const std::string name = lowered(path.filename().string());
    if (name == "index.bdmv" || name == "movieobject.bdmv" || lowered(path.extension().string()) == ".ifo")
        path = path.parent_path();
    const std::string folder = lowered(path.filename().string());
    const std::filesystem::path named = path;
    if (folder == "bdmv" || folder == "video_ts") path = path.parent_path();
    static const char* const bluray[4] = {"BDMV/index.bdmv", "BDMV/INDEX.BDMV", "bdmv/index.bdmv",
                                          "bdmv/INDEX.BDMV"};
    if (anyRegularFile(path, bluray)) return DiscKind::Bluray;
    static const char* const dvd[4] = {"VIDEO_TS/VIDEO_TS.IFO", "VIDEO_TS/video_ts.ifo", "video_ts/VIDEO_TS.IFO",
                                       "video_ts/video_ts.ifo"};
    if (anyRegularFile(path, dvd)) return DiscKind::Dvd;
    // The structure folder the path names, in whatever case, before its
    // root's other entries.
    if (folder == "bdmv" && structureEntry(named, kBlurayIndex)) return DiscKind::Bluray;
    if (folder == "video_ts" && structureEntry(named, kDvdIndex)) return DiscKind::Dvd;
    return structureFolderKind(path);
}

bool isDiscImageName(const std::filesystem::path& path)
{
    return lowered(path.extension().string()) == ".iso";
}

bool isDiscPath(const std::filesystem::path& path)
{
    std::filesystem::path root = path;
    if (discFolderKind(root) != DiscKind::None) return true;
    if (isDiscImageName(path)) return true;
    return !cdDeviceFromPath(path).empty();
}

DiscDetectionPlan planDiscDetection(const std::filesystem::path& path)
{
    DiscDetectionPlan plan;
    std::filesystem::path root = path;
    plan.known = discFolderKind(root);
    if (plan.known != DiscKind::None) return plan;
    const std::filesystem::path device = cdDeviceFromPath(path);
    if (!device.empty()) {
        // An audio CD first; else a DVD or Blu-ray may be in the drive.
        plan.key = device.string();
        plan.probe = [path, device] {
            if (probeAudioCd(path)) return DiscKind::AudioCd;
            return probeDiscLibraries(device);
        };
        return plan;
    }
    // Only what can hold a disc reaches the libraries: a FIFO named like an
    // image would hold them until a writer comes.
    if (!isDiscImageName(path) || !mayHoldDisc(path)) return plan;
    plan.key = path.string();
    plan.probe = [path] { return probeDiscLibraries(path); };
    return plan;
}

DiscKind detectDiscSource(const std::filesystem::path& path, std::chrono::milliseconds deadline)
{
    DiscDetectionPlan plan = planDiscDetection(path);
    if (!plan.probe) return plan.known;
    return probeWithin(plan.key, deadline, std::move(plan.probe));
}

bool isDvdPath(const std::filesystem::path& path)
{
    return detectDiscSource(path) == DiscKind::Dvd;
}
