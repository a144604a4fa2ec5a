#pragma once
// Naming rules of the runtime depth folder and its colour-plus-depth files,
// free of I/O.

#include <filesystem>
#include <string>
#include <string_view>

// "Stelvano-" followed by anything (the prefix alone counts; letter case matters).
bool isRunFolderName(std::string_view name);

// A run folder is stale once its last write lies strictly more than one day
// (86,400 s) before `now`; one written after `now` is never stale.
bool isStaleRunFolder(std::filesystem::file_time_type writeTime, std::filesystem::file_time_type now);

// "Stelvano-" + the nanosecond count since 1970 in decimal.
std::string runFolderName(long long nanosecondsSinceEpoch);

// Eight hexadecimal digits of a 64-bit FNV-1a hash of the text, the two
// halves folded together.
std::string shortPathHash(std::string_view text);

// The cache file name of a source picture: its stem, "_", the short hash of
// its absolute, normalised path, then "_rgbd" and ".qoi" (lossless) or
// ".jpg". Two sources that share a stem (beach.jpg and beach.png, or the same
// name in two folders) get different names; the same path always the same.
std::string depthCacheFileName(const std::filesystem::path& source, bool lossless);
