#pragma once
// Building media items from paths.

#include "app/media_item.h"

#include <cstdint>
#include <string>
#include <vector>

// "512B", "1KB", "12MB": the size truncated to its unit, at most five digits.
std::string formatSizeText(uint64_t bytes);
// One item for a file (name, size text, 3D layout from its name).
MediaItem makeMediaItem(const std::string& path);
// Replaces the media list with the given files, the first one current. The
// folder of a single file is not listed yet: only the paths themselves are.
void scanMediaFolder(const std::vector<std::string>& paths);
