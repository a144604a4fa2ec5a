#pragma once
#include <filesystem>

// True when the player opens the path: a disc path or a video extension.
bool isVideoFile(const std::filesystem::path& path);
