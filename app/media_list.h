#pragma once
// The media list: the pictures, videos, audio files and discs of one folder,
// or the files of a multi-file selection, in the chosen order.

#include "common/media_item.h"
// isImageFile and isAudioFile, defined with the list, are declared with the
// depth code that uses them too.
#include "depth/depth_globals.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The order it is kept in is mediaSortMode (ui/ui_globals.h), defined here.

// "512B", "1KB", "12MB": the size truncated to its unit, at most five digits.
std::string formatSizeText(uint64_t bytes);
// "2026-12-18" (UTC) for a file-clock count, empty for 0 (time unknown).
std::string formatDateText(int64_t writeTime);
MediaKind mediaKindOf(const std::string& path);
// One item for a path (name, size and date texts, 3D layout from its name).
MediaItem makeMediaItem(const std::string& path);
// Appends an item for the path when it is a picture, video, audio file or disc.
void addMediaItem(const std::filesystem::path& path);
// Rebuilds the list from a selection: a single file brings its whole folder,
// several files are listed as they are; the first path becomes current.
void scanMediaFolder(const std::vector<std::string>& selection);
// Empties the list, releasing every pre-loaded picture; no item is current.
void clearMediaList();
// Sorts items by a sort mode (pure; used by the scan).
void sortMediaItems(std::vector<MediaItem>& items, int sortMode);
