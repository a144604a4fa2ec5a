#pragma once
// The root folder of a Blu-ray disc for a path the user gave; shared by the
// disc reader and the stereo decoder, which open the same disc.

#include <filesystem>

// The disc root for a path the user gave: the folder above BDMV for a path
// to BDMV, index.bdmv or MovieObject.bdmv; anything else unchanged.
std::filesystem::path blurayRootFromPath(const std::filesystem::path& path);
