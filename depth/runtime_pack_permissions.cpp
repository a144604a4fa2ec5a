/*
 * Judges pack files by the owner and mode that stat reports and returns the first problem as a
 * sentence, or an empty string when there is none. One rule for a single entry serves both a flat
 * list and a recursive walk, which passes one set of seen folders down through its calls.
 */
#include "depth/runtime_pack_permissions.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>

std::string packEntryProblem(const std::string& path, uid_t owner, mode_t mode, uid_t user)
{
    if (owner != user && owner != 0) return path + " belongs to another user";
    // The first match wins: mode 0777 is reported as writable by the group, 0755 passes both
    // tests.
    if (mode & S_IWGRP) return path + " is writable by its group";
    if (mode & S_IWOTH) return path + " is writable by other users";
    return {};
}

std::string packPermissionProblem(const std::vector<std::filesystem::path>& entries, uid_t user)
{
    for (const std::filesystem::path& entry : entries) {
        struct stat info {};
        if (::stat(entry.c_str(), &info) != 0) return entry.string() + " cannot be examined: " + std::strerror(errno);
        std::string problem = packEntryProblem(entry.string(), info.st_uid, info.st_mode, user);
        if (!problem.empty()) return problem;
    }
    return {};
}

namespace {

// The folders already examined, by device and inode.
using SeenFolders = std::set<std::pair<dev_t, ino_t>>;

std::string treeProblem(const std::filesystem::path& folder, uid_t user, SeenFolders& seen)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return folder.string() + " cannot be examined: " + std::strerror(errno);
    // Recorded before the children are read, so a link back to this folder finds it here and
    // returns. The device is part of the key because inode numbers are unique only within one file
    // system.
    if (!seen.insert({info.st_dev, info.st_ino}).second) return {};
    std::string problem = packEntryProblem(folder.string(), info.st_uid, info.st_mode, user);
    if (!problem.empty()) return problem;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path entry = it->path();
        struct stat entryInfo {};
        if (::stat(entry.c_str(), &entryInfo) != 0) {
            return entry.string() + " cannot be examined: " + std::strerror(errno);
        }
        if (S_ISDIR(entryInfo.st_mode)) {
            problem = treeProblem(entry, user, seen);
        } else {
            problem = packEntryProblem(entry.string(), entryInfo.st_uid, entryInfo.st_mode, user);
        }
        if (!problem.empty()) return problem;
    }
    // A failed open or increment ends the loop through ec, so a half-read folder counts as a
    // problem.
    if (ec) return folder.string() + " cannot be examined: " + ec.message();
    return {};
}

}  // namespace

std::string packTreeProblem(const std::filesystem::path& folder, uid_t user)
{
    SeenFolders seen;
    return treeProblem(folder, user, seen);
}
