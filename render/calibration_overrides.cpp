#include "render/calibration_overrides.h"

#include <SDL3/SDL_log.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// One override: the variable and the field it sets (exactly one of the three
// member pointers is set, and it says how the text converts).
struct CalibrationOverride {
    const char* variable;
    int32_t NativeCalibration::*integer = nullptr;
    float NativeCalibration::*real = nullptr;
    uint8_t NativeCalibration::*flag = nullptr;
};

const CalibrationOverride calibrationOverrides[] = {
    {"STELVANO_NATIVE_WIDTH", &NativeCalibration::screenWidth},
    {"STELVANO_NATIVE_HEIGHT", &NativeCalibration::screenHeight},
    {"STELVANO_NATIVE_PITCH", nullptr, &NativeCalibration::pitch},
    {"STELVANO_NATIVE_TILT", nullptr, &NativeCalibration::slope},
    {"STELVANO_NATIVE_SLOPE", nullptr, &NativeCalibration::slope},
    {"STELVANO_NATIVE_CENTER", nullptr, &NativeCalibration::center},
    {"STELVANO_NATIVE_SUBPIXEL", nullptr, &NativeCalibration::subpixel},
    {"STELVANO_NATIVE_DPI", nullptr, &NativeCalibration::dpi},
    {"STELVANO_NATIVE_VIEWS", &NativeCalibration::views},
    {"STELVANO_NATIVE_FLIP_X", nullptr, nullptr, &NativeCalibration::flipX},
    {"STELVANO_NATIVE_FLIP_Y", nullptr, nullptr, &NativeCalibration::flipY},
    {"STELVANO_NATIVE_FLIP_SUBPIXEL", nullptr, nullptr, &NativeCalibration::flipSubpixel},
    {"STELVANO_NATIVE_INVERT", nullptr, nullptr, &NativeCalibration::invert},
};

// Leading base-10 digits as strtol reads them ("abc" gives 0). A number
// outside int32_t is refused, not clamped: a clamped panel size or view count
// would be as wrong as the text, so the field keeps the value it has.
bool parseIntegerOverride(const char* text, int32_t& out)
{
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}

// A number as strtof reads it ("abc" gives 0). Infinities and NaN, written
// out or reached by overflow, are refused and the field keeps its value: no
// lens or panel has such a value, and the interlacer would spread it over
// every pixel.
bool parseFloatOverride(const char* text, float& out)
{
    const float value = std::strtof(text, nullptr);
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

bool parseBooleanOverride(const char* text)
{
    return std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0;
}

}  // namespace

void applyCalibrationOverrides(NativeCalibration& calibration, const EnvironmentLookup& environment)
{
    for (const CalibrationOverride& entry : calibrationOverrides) {
        const char* text = environment(entry.variable);
        if (!text) continue;
        if (entry.flag) {
            calibration.*entry.flag = parseBooleanOverride(text) ? 1 : 0;
            continue;
        }
        bool accepted = false;
        if (entry.integer) {
            int32_t value = 0;
            accepted = parseIntegerOverride(text, value);
            if (accepted) {
                calibration.*entry.integer = value;
                if (entry.integer == &NativeCalibration::views && value == 2) {
                    calibration.quiltColumns = 2.0f;
                    calibration.quiltRows = 1.0f;
                }
            }
        } else {
            float value = 0.0f;
            accepted = parseFloatOverride(text, value);
            if (accepted) calibration.*entry.real = value;
        }
        if (!accepted) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Ignoring %s=%s: value out of range", entry.variable, text);
        }
    }
}
