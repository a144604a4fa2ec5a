#include "render/calibration_search.h"

#include "render/image_loader.h"
#include "render/optical_mounts.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool isRegularFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

// The listing's own file type where it knows one; the target's for a link or
// an unknown type. An entry that cannot be queried is not a folder.
bool isFolderEntry(const fs::directory_entry& entry)
{
    std::error_code ec;
    fs::file_status status = entry.symlink_status(ec);
    if (ec) return false;
    if (status.type() == fs::file_type::unknown || status.type() == fs::file_type::none ||
        fs::is_symlink(status)) {
        status = entry.status(ec);
        if (ec) return false;
    }
    return fs::is_directory(status);
}

// The sub-folders of `folder` that are not under an optical mount, in listing
// order. A folder that cannot be listed gives none; a failure partway through
// keeps what was listed before it.
std::vector<fs::path> listFolders(const fs::path& folder, const std::vector<fs::path>& opticalMounts)
{
    std::vector<fs::path> folders;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        if (isUnderMount(opticalMounts, entry.path())) continue;
        if (isFolderEntry(entry)) folders.push_back(entry.path());
    }
    return folders;
}

// The first volume two levels below a root with LKG_calibration/visual.json.
std::optional<fs::path> findOnMountedVolumes(const CalibrationSearchPaths& paths)
{
    const std::vector<fs::path> opticalMounts = listOpticalMounts(paths.mountTable);
    for (const fs::path& root : paths.volumeRoots) {
        std::error_code ec;
        if (!fs::is_directory(fs::status(root, ec))) continue;
        for (const fs::path& userFolder : listFolders(root, opticalMounts)) {
            for (const fs::path& volume : listFolders(userFolder, opticalMounts)) {
                fs::path candidate = volume / "LKG_calibration" / "visual.json";
                if (isRegularFile(candidate)) return candidate;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

CalibrationSearchPaths defaultCalibrationSearchPaths()
{
    CalibrationSearchPaths paths;
    if (const char* named = std::getenv("STELVANO_NATIVE_CALIBRATION")) paths.namedFile = named;
    std::error_code ec;
    fs::path working = fs::current_path(ec);
    if (!ec) paths.workingFolder = std::move(working);
    paths.homeFolder = homeDirectory();
    if (const char* appData = std::getenv("APPDATA")) paths.appData = fs::path(appData);
    return paths;
}

std::optional<fs::path> findLookingGlassCalibrationFile(const CalibrationSearchPaths& paths)
{
    if (paths.namedFile) {
        if (paths.namedFile->empty()) return std::nullopt;
        return fs::path(*paths.namedFile);
    }
    if (std::optional<fs::path> onVolume = findOnMountedVolumes(paths)) return onVolume;

    std::vector<fs::path> fixed;
    if (paths.workingFolder) {
        fixed.push_back(*paths.workingFolder / "calibration.json");
        fixed.push_back(*paths.workingFolder / "visual.json");
    }
    fixed.push_back(paths.homeFolder / ".config" / "stelvano" / "calibration.json");
    fixed.push_back(paths.homeFolder / ".stelvano" / "calibration.json");
    for (fs::path& candidate : fixed) {
        if (isRegularFile(candidate)) return std::move(candidate);
    }
    return std::nullopt;
}
