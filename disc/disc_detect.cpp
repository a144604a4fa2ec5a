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

// A disc structure folder (BDMV or VIDEO_TS) by its entry alone: a folder,
// or an entry there that cannot be followed (a link to itself, a folder
// that may not be entered). Its files are not asked for: a folder the
// libraries cannot read is still a disc that the user is told about, not a
// plain folder whose neighbours are shown instead.
bool structureEntry(const std::filesystem::path& entry)
{
    std::error_code error;
    const auto linked = std::filesystem::symlink_status(entry, error);
    if (error || !std::filesystem::exists(linked)) return false;
    const auto followed = std::filesystem::status(entry, error);
    if (error || std::filesystem::is_directory(followed)) return true;
    return std::filesystem::is_symlink(linked) && !std::filesystem::exists(followed);
}

// Most entries read from a folder while looking for a structure folder
// named in another case: a disc root holds a handful.
constexpr int kRootEntriesRead = 64;

// The structure folder of a disc root in any case of its name.
DiscKind structureFolderKind(const std::filesystem::path& root)
{
    for (const char* name : {"BDMV", "bdmv"})
        if (structureEntry(root / name)) return DiscKind::Bluray;
    for (const char* name : {"VIDEO_TS", "video_ts"})
        if (structureEntry(root / name)) return DiscKind::Dvd;
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::status(root, error))) return DiscKind::None;
    std::filesystem::directory_iterator it(root, error);
    for (int n = 0; !error && it != std::filesystem::directory_iterator() && n < kRootEntriesRead;
         it.increment(error), ++n) {
        const std::string name = lowered(it->path().filename().string());
        if (name != "bdmv" && name != "video_ts") continue;
        if (structureEntry(it->path())) return name == "bdmv" ? DiscKind::Bluray : DiscKind::Dvd;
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
    if ((folder == "bdmv" || folder == "video_ts") && structureEntry(named))
        return folder == "bdmv" ? DiscKind::Bluray : DiscKind::Dvd;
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
