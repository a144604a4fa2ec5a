#pragma once
// Asking the disc libraries what an image or a drive holds.

#include "disc/disc_detect.h"

#include <filesystem>

// Bluray when libbluray opens `target` (no key file) and detects a Blu-ray,
// else Dvd when libdvdread opens it and reads its video manager, else None.
// Blocks for as long as the libraries do (a drive spinning up).
DiscKind probeDiscLibraries(const std::filesystem::path& target);
