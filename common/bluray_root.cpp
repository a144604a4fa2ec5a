/*
 * Finds the disc root from what exists on disk and from the last names in the path, compared
 * without regard to case.
 */
#include "common/bluray_root.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

std::filesystem::path blurayRootFromPath(const std::filesystem::path& path)
{
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    // A failed status query does not throw: it matches neither test below, so the path comes back
    // unchanged.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    const std::string name = lower(path.filename().string());
    if (std::filesystem::is_regular_file(status) && (name == "index.bdmv" || name == "movieobject.bdmv")) {
        const std::filesystem::path folder = path.parent_path();
        // An index file outside a BDMV folder makes its own folder the root.
        return lower(folder.filename().string()) == "bdmv" ? folder.parent_path() : folder;
    }
    if (std::filesystem::is_directory(status) && name == "bdmv") return path.parent_path();
    return path;
}
