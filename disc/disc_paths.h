#pragma once
// Whether a path is a Blu-ray: its folder, a file or folder inside BDMV, an
// image or a drive holding one.

#include <filesystem>

bool isBlurayPath(const std::filesystem::path& path);
