#pragma once
// Telling disc paths (Blu-ray and DVD folders, ISO images) from plain files.

#include <filesystem>

bool isBlurayPath(const std::filesystem::path& path);
bool isDvdPath(const std::filesystem::path& path);
bool isDiscPath(const std::filesystem::path& path);
