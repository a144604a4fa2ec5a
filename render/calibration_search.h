#pragma once
// Where the calibration files of lenticular displays are looked for. The
// places come in one record so that tests can point the search at folders of
// their own; the program uses the real system's.

#include "render/native_calibration.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct CalibrationSearchPaths {
    // STELVANO_NATIVE_CALIBRATION: a file named outright, taken as it is.
    std::optional<std::string> namedFile;
    // Folders holding one folder per user, each holding mounted volumes.
    std::vector<std::filesystem::path> volumeRoots{"/run/media", "/media"};
    std::filesystem::path mountTable = "/proc/self/mounts";
    // The current working folder; none when it cannot be found (removed).
    std::optional<std::filesystem::path> workingFolder;
    // HOME; empty when unset, which leaves the home candidates relative.
    std::filesystem::path homeFolder;
    // APPDATA, where CubeVi's software keeps its files.
    std::optional<std::filesystem::path> appData;
};

// The places of the running system: the environment and the working folder.
CalibrationSearchPaths defaultCalibrationSearchPaths();

// The Looking Glass file to read, or none. An empty `namedFile` is a
// candidate that is no path: nothing else is searched and none is returned.
// Folders that cannot be listed and entries that cannot be queried are
// skipped; the search never throws a file-system error.
std::optional<std::filesystem::path> findLookingGlassCalibrationFile(const CalibrationSearchPaths& paths);

// The value of an environment variable, or null when it is unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// loadNativeCalibration with the places to search and the environment for the
// overrides given by the caller.
void loadNativeCalibration(NativeCalibration& calibration, const CalibrationSearchPaths& paths,
                           const EnvironmentLookup& environment);
