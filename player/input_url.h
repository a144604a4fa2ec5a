#pragma once
// The URL under which FFmpeg opens a plain media file.

#include <filesystem>
#include <string>

// "file:" and the absolute path: FFmpeg reads a bare name that begins like a
// protocol ("concat:", "subfile,", "http:") as that protocol, so a file
// whose name looks like one would open something else or nothing.
std::string fileInputUrl(const std::filesystem::path& path);
