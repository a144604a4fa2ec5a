#pragma once
// Folders of the installed program: the install root is the folder above the
// executable's folder (bin/), holding Assets/, Shaders/Compiled/ and Runtimes/.

#include <filesystem>

std::filesystem::path installRootFromBasePath(const char* basePath);
// The install root of this process (from SDL_GetBasePath), computed once.
const std::filesystem::path& installRootPath();
std::filesystem::path assetPath(const char* name);
