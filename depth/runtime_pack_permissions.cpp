#include "depth/runtime_pack_permissions.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

std::string packEntryProblem(const std::string& path, uid_t owner, mode_t mode, uid_t user)
{
    if (owner != user && owner != 0) return path + " belongs to another user";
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
