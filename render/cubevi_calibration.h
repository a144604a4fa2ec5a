#pragma once
// The calibration of a CubeVi C1 display: three optical numbers in a JSON file
// kept by CubeVi's desktop software, or in a file that
// STELVANO_NATIVE_CALIBRATION names.

#include "render/calibration_search.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

struct CubeViOptics {
    float interval = 0.0f;  // "lineNumber" in the vendor's file
    float obliquity = 0.0f;
    float deviation = 0.0f;
};

// The file to read, or an empty path: the named file when
// STELVANO_NATIVE_CALIBRATION is set (an empty value names none), else the
// first existing vendor file under APPDATA.
std::filesystem::path findCubeViCalibrationFile();
std::filesystem::path findCubeViCalibrationFile(const CalibrationSearchPaths& paths);

// Reads and parses the file. On failure `error` holds the reason and `optics`
// is untouched.
bool readCubeViCalibrationFile(const std::filesystem::path& path, CubeViOptics& optics, std::string& error);

// Parses one document of `length` bytes. Clears `error` first; on failure it
// holds the reason and `optics` is untouched.
bool readCubeViCalibration(size_t length, const uint8_t* bytes, CubeViOptics& optics, std::string& error);

// One member of `object` as a float: a number or {"value": number}, finite
// and within float range. False for any other type or a missing member.
bool readFiniteJsonNumber(const rapidjson::Value& object, const char* name, float& out);
