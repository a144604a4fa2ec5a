/*
 * Picks the mount points of optical discs out of a mount table and tests paths against them. The
 * overload that takes a path opens the table, hands it to the one that reads an open table, and
 * closes it again; isUnderMount then works on the resulting list.
 */
#include "render/optical_mounts.h"

#include <mntent.h>

#include <array>
#include <cstring>
#include <string_view>

namespace {

bool isOpticalMount(const mntent& entry)
{
    const std::string_view type = entry.mnt_type ? entry.mnt_type : "";
    if (type == "udf" || type == "iso9660") return true;
    const std::string_view device = entry.mnt_fsname ? entry.mnt_fsname : "";
    for (std::string_view prefix : {"/dev/sr", "/dev/cdrom", "/dev/dvd"}) {
        if (device.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

}  // namespace

std::vector<std::filesystem::path> listOpticalMounts(FILE* mountTable)
{
    std::vector<std::filesystem::path> mounts;
    if (!mountTable) return mounts;
    std::array<char, 16 * 1024> line{};
    mntent entry{};
    // The strings of `entry` point into `line` and are overwritten by the next call, so a mount
    // point must be copied into a path before the loop goes on.
    while (getmntent_r(mountTable, &entry, line.data(), static_cast<int>(line.size()))) {
        if (isOpticalMount(entry) && entry.mnt_dir) mounts.emplace_back(entry.mnt_dir);
    }
    return mounts;
}

std::vector<std::filesystem::path> listOpticalMounts(const std::filesystem::path& tablePath)
{
    FILE* table = setmntent(tablePath.c_str(), "r");
    std::vector<std::filesystem::path> mounts = listOpticalMounts(table);
    if (table) endmntent(table);
    return mounts;
}

bool isUnderMount(const std::vector<std::filesystem::path>& mounts, const std::filesystem::path& path)
{
    const std::filesystem::path normal = path.lexically_normal();
    for (const std::filesystem::path& mount : mounts) {
        // Against the mount /media/disc, /media/disc/a gives "a" and the mount itself ".", while
        // /media/disc2 gives "../disc2" and is refused. Empty means that no relative path exists.
        const std::filesystem::path relative = normal.lexically_relative(mount);
        if (!relative.empty() && *relative.begin() != "..") return true;
    }
    return false;
}
