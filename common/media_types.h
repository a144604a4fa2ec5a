#pragma once
// Which media the player opens. Declared here, below the player, for the
// folders beside it that need to tell videos from pictures (the depth
// conversion); the player defines it (player/media_types.cpp).

#include <filesystem>

// True when the player opens the path: a disc path or a video extension.
bool isVideoFile(const std::filesystem::path& path);
