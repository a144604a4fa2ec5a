#pragma once
// Optical-disc mounts, which the calibration search never looks into: reading
// a disc is slow, and a disc never holds a display's calibration.

#include <cstdio>
#include <filesystem>
#include <vector>

// The mount points of optical discs in an open mount table (setmntent), in
// table order: file-system type "udf" or "iso9660", or a device whose name
// starts with "/dev/sr", "/dev/cdrom" or "/dev/dvd". A null table gives none.
std::vector<std::filesystem::path> listOpticalMounts(FILE* mountTable);

// The same for the mount table at `tablePath`, opened read-only and closed
// again; an unreadable table gives none.
std::vector<std::filesystem::path> listOpticalMounts(const std::filesystem::path& tablePath);

// Whether `path` is one of the mount points or lies inside one, compared
// lexically (no file-system access) after normalising `path`.
bool isUnderMount(const std::vector<std::filesystem::path>& mounts, const std::filesystem::path& path);
