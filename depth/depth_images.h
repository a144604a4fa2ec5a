#pragma once
// The runtime depth folder of this run and the colour-plus-depth pictures
// written into it.

#include <filesystem>

// The per-run folder for colour-plus-depth images, computed (and made) once;
// empty when it could not be made.
std::filesystem::path runtimeDepthDirectory();
