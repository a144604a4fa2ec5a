#pragma once
// What the Looking Glass and the CubeVi calibration readers share: the size
// limit of a calibration file, reading one whole, parsing its JSON and
// reading one numeric member as a 32-bit float.

#include <rapidjson/document.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Calibration files hold a few dozen numbers; anything larger is not one.
constexpr size_t calibrationFileMaxBytes = 65536;

enum class CalibrationFileRead {
    Ok,
    BadSize,     // the size cannot be read, is 0 or is over the limit
    ReadFailed,  // the file could not be opened or read
};

// Reads the file into `text`: at most the size taken before opening it, so a
// file that grows meanwhile is not read past the limit. `expectedSize` gets
// that size (0 when it could not be read); `text` may come out shorter when
// the file shrank, and the caller decides whether that is acceptable.
CalibrationFileRead readCalibrationFile(const std::filesystem::path& path, std::string& text,
                                        size_t& expectedSize);

// Parses standard JSON (UTF-8, validated; a leading byte-order mark skipped;
// no comments, NaN or infinities; only whitespace after the root value).
// True only when the text parses and its root is an object.
bool parseCalibrationJson(std::string_view text, rapidjson::Document& document);

// A numeric member as a float: a JSON number, or an object whose "value"
// member is a JSON number. False for any other type, for a missing member and
// for a number outside the range of a finite 32-bit float, which is never
// converted. `object` that is not a JSON object gives false.
bool readCalibrationNumber(const rapidjson::Value& object, const char* name, float& out);
