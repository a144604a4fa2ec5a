#pragma once
// Whether the files of a GPU runtime pack may be loaded into the process. A
// library loaded with dlopen runs with the user's rights, so, as plug-in
// loaders usually require, its folders and files must belong to the user
// running the program (or to root) and be writable by no one else; otherwise
// another account could swap in code of its own.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// What is wrong with one entry of owner `owner` and mode `mode` for `user`:
// empty when it may be loaded, else the reason after its path ("<path> is
// writable by its group", "... by other users", "... belongs to another user").
std::string packEntryProblem(const std::string& path, uid_t owner, mode_t mode, uid_t user);

// The first problem among `entries` (folders and files, symbolic links
// followed), empty when there is none; an entry that cannot be examined is a
// problem too.
std::string packPermissionProblem(const std::vector<std::filesystem::path>& entries, uid_t user);

// The first problem of `folder` or of anything below it, following symbolic
// links into the folders they name (each folder examined once, so a link
// back up ends the walk there): every file the dynamic loader may open from
// the folder, the pack's own libraries and whatever they pull in beside
// them. Empty when there is none; a folder that cannot be read is a problem.
std::string packTreeProblem(const std::filesystem::path& folder, uid_t user);
