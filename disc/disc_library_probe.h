#pragma once
// Asking the disc libraries what an image or a drive holds.

#include "disc/disc_detect.h"

#include <filesystem>

// A regular file, a block device or a folder: what the libraries can read a
// disc from. Anything else (missing, a FIFO that waits for a writer, a
// terminal, a socket) could only block them or make them fail.
bool mayHoldDisc(const std::filesystem::path& target);

// Bluray when libbluray opens `target` (no key file) and detects a Blu-ray,
// else Dvd when libdvdread opens it and reads its video manager, else None.
// Blocks for as long as the libraries do (a drive spinning up).
DiscKind probeDiscLibraries(const std::filesystem::path& target);
