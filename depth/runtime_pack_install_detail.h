#pragma once
// Shared by the GPU pack installer and its tests; not for other callers.

#include <filesystem>

// The program installPack runs to unpack an archive, with tar's arguments:
// /usr/bin/tar unless replaced. The tests put a program of their own there to
// make extraction slow, to watch the signals it receives or to see it fail to
// start; an empty path restores /usr/bin/tar.
void setPackExtractionProgram(const std::filesystem::path& program);
