/*
 * Finds a CubeVi calibration file and turns its JSON into three optical numbers. The path found by
 * findCubeViCalibrationFile is meant for readCubeViCalibrationFile, which loads the text and hands
 * it to readCubeViCalibration for parsing and range checks. The numbers gather in a local record
 * that is copied out only after the last check.
 */
#include "render/cubevi_calibration.h"

#include "render/calibration_json.h"

#include <cmath>
#include <initializer_list>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* badOpticsError = "missing or out-of-range CubeVi optical parameters";

// Tries the spellings in order and passes over one whose value is unusable: with "lineNumber"
// holding a string and "line_number" holding 20, the result is 20.
bool readFirstFinite(const rapidjson::Value& object, std::initializer_list<const char*> names, float& out)
{
    for (const char* name : names) {
        if (readFiniteJsonNumber(object, name, out)) return true;
    }
    return false;
}

}  // namespace

fs::path findCubeViCalibrationFile()
{
    return findCubeViCalibrationFile(defaultCalibrationSearchPaths());
}

fs::path findCubeViCalibrationFile(const CalibrationSearchPaths& paths)
{
    // Returned without checking that it exists, so a wrong name fails when it is read and does not
    // fall back to a vendor file.
    if (paths.namedFile) return fs::path(*paths.namedFile);
    if (!paths.appData) return {};
    const fs::path candidates[] = {
        *paths.appData / "Cubestage" / "deviceConfig.json",
        *paths.appData / "OpenstageAI" / "deviceConfig.json",
        *paths.appData / "3DGallery" / "screen_params.json",
    };
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(fs::status(candidate, ec))) return candidate;
    }
    return {};
}

bool readCubeViCalibrationFile(const fs::path& path, CubeViOptics& optics, std::string& error)
{
    std::string text;
    size_t expectedSize = 0;
    switch (readCalibrationFile(path, text, expectedSize)) {
    case CalibrationFileRead::BadSize:
        error = "calibration file is missing, empty or oversized";
        return false;
    case CalibrationFileRead::ReadFailed:
        error = "could not read calibration file";
        return false;
    case CalibrationFileRead::Ok:
        break;
    }
    // A shorter text means the file shrank after its size was taken. The read still counts as Ok
    // then, so the cut-off text has to be refused here.
    if (text.size() != expectedSize) {
        error = "could not read calibration file";
        return false;
    }
    return readCubeViCalibration(text.size(), reinterpret_cast<const uint8_t*>(text.data()), optics, error);
}

bool readCubeViCalibration(size_t length, const uint8_t* bytes, CubeViOptics& optics, std::string& error)
{
    error.clear();
    // Checked again because callers can pass bytes that never went through readCalibrationFile.
    if (length == 0 || length > calibrationFileMaxBytes || !bytes) {
        error = "empty or oversized calibration";
        return false;
    }
    rapidjson::Document document;
    if (!parseCalibrationJson(std::string_view(reinterpret_cast<const char*>(bytes), length), document)) {
        error = "invalid calibration JSON";
        return false;
    }

    const rapidjson::Value* source = &document;
    // FindMember needs an object, which parseCalibrationJson has already made sure of for the
    // root.
    const auto config = source->FindMember("config");
    if (config != source->MemberEnd()) {
        if (config->value.IsString()) {
            error = "encrypted CubeVi calibration is currently supported on Windows; use decoded JSON";
            return false;
        }
        if (!config->value.IsObject()) {
            error = badOpticsError;
            return false;
        }
        // From here only the nested object is searched, so optical numbers beside "config" are
        // ignored. The pointer refers into `document`, which must stay alive until the reads are
        // done.
        source = &config->value;
    }

    CubeViOptics read;
    if (!readFirstFinite(*source, {"lineNumber", "line_number", "line number", "LineNumber"}, read.interval) ||
        !readFirstFinite(*source, {"obliquity", "Obliquity"}, read.obliquity) ||
        !readFirstFinite(*source, {"deviation", "Deviation"}, read.deviation)) {
        error = badOpticsError;
        return false;
    }
    // The interval must be positive, from 0.001 up, while the other two may have either sign: an
    // obliquity of -100 passes and -101 fails.
    if (!(read.interval >= 0.001f && read.interval <= 100000.0f) || !(std::fabs(read.obliquity) <= 100.0f) ||
        !(std::fabs(read.deviation) <= 100000.0f)) {
        error = badOpticsError;
        return false;
    }
    optics = read;
    return true;
}

bool readFiniteJsonNumber(const rapidjson::Value& object, const char* name, float& out)
{
    return readCalibrationNumber(object, name, out);
}
