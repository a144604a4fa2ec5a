#include "app/export_naming.h"

#include "disc/disc_detect.h"

#include <algorithm>

std::filesystem::path userFolderPath(SDL_Folder folder)
{
    const char* text = SDL_GetUserFolder(folder);
    if (!text || !*text) return {};
    return std::filesystem::path(text);
}

void addExportDestination(std::vector<ExportDestination>& list, const std::filesystem::path& folder,
                          const std::string& label)
{
    if (folder.empty()) return;
    std::filesystem::path target = folder;
    // SDL gives user folders with a trailing separator ("/home/ann/"); without
    // it the folder's last component can be compared with "3D Export".
    if (!target.has_filename() && target.has_relative_path()) target = target.parent_path();
    if (target.filename() != exportFolderName) target /= exportFolderName;
    const bool listed = std::any_of(list.begin(), list.end(),
                                    [&](const ExportDestination& d) { return d.folder == target; });
    if (!listed) list.push_back({target, label});
}

bool exportSourceIsDisc(bool playerReadsDisc, const std::filesystem::path& source,
                        const std::filesystem::path& openDiscPath)
{
    return playerReadsDisc || isDiscPath(source) || (!openDiscPath.empty() && source == openDiscPath);
}

std::vector<ExportDestination> singleExportDestinations(const SingleExportPlace& place)
{
    std::vector<ExportDestination> list;
    // A disc, a live frame or a browser photo (kept in the runtime folder,
    // which is removed at exit) has no folder of its own worth writing into.
    if (!place.sourceIsDisc && !place.liveSourceShown && !place.browserPhoto)
        addExportDestination(list, place.sourcePath.parent_path(), "");
    addExportDestination(list, place.picturesFolder, "Pictures");
    addExportDestination(list, place.userHomeFolder, "Home");
    addExportDestination(list, place.appHomeFolder, "Home");
    return list;
}

std::vector<ExportTarget> exportTargets(const std::vector<ExportDestination>& destinations,
                                        const std::string& fileName)
{
    std::vector<ExportTarget> targets;
    targets.reserve(destinations.size());
    for (const ExportDestination& d : destinations) targets.push_back({d.folder / fileName, d.label});
    return targets;
}
