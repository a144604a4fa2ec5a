#pragma once
// The CD device node that a path names: /dev/srN or a link to it, a
// "cdda://srN" location or a file-manager mount containing "/cdda:host=srN".

#include <filesystem>

// Empty when the path names no CD device.
std::filesystem::path cdDeviceFromPath(const std::filesystem::path& path);
