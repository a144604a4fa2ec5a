#include "render/looking_glass_calibration.h"

#include "render/calibration_json.h"

#include <SDL3/SDL_log.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

const char* const lookingGlassGoFallbackDocument =
    R"({"pitch": 80.74475016919882, "slope": -6.6587766801719095, "center": 0.47708486403293315,)"
    R"( "viewCone": 54.0, "invView": 1, "DPI": 491, "screenW": 1440, "screenH": 2560,)"
    R"( "flipImageX": 0, "flipImageY": 0, "flipSubp": 0})";

namespace {

// The first of `names` that reads as a number.
bool readFirstNumber(const rapidjson::Value& document, std::initializer_list<const char*> names, float& out)
{
    for (const char* name : names) {
        if (readJsonNumber(document, name, out)) return true;
    }
    return false;
}

// Rounds halves away from zero. A value whose rounding does not fit an
// int32_t is refused rather than converted (the conversion would be
// undefined), so a screen of 1e30 pixels counts as invalid.
bool roundToInt32(float value, int32_t& out)
{
    const double rounded = std::round(static_cast<double>(value));
    if (!(rounded >= static_cast<double>(INT32_MIN) && rounded <= static_cast<double>(INT32_MAX))) return false;
    out = static_cast<int32_t>(rounded);
    return true;
}

// Both Looking Glass panels whose files leave the view count at 2 show 66
// views in an 11 x 6 quilt: the portrait Go panel, and the 4K panel whose
// serial starts with "LKG-J".
void applyViewCountRules(const rapidjson::Document& document, NativeCalibration& c)
{
    auto useSixtySixViews = [&c] {
        c.views = 66;
        c.quiltColumns = 11.0f;
        c.quiltRows = 6.0f;
    };
    if (c.screenWidth == 1440 && c.screenHeight == 2560 && c.views == 2) useSixtySixViews();
    const auto serial = document.FindMember("serial");
    if (serial != document.MemberEnd() && serial->value.IsString() && serial->value.GetStringLength() >= 5 &&
        std::memcmp(serial->value.GetString(), "LKG-J", 5) == 0 && c.screenWidth == 3840 &&
        c.screenHeight == 2160 && c.views == 2) {
        useSixtySixViews();
    }
}

// The required members, in the order they are checked; false at the first
// one missing or out of range.
bool readRequiredMembers(const rapidjson::Document& document, NativeCalibration& c)
{
    float pitch = 0.0f, slope = 0.0f, center = 0.0f, dpi = 0.0f, width = 0.0f, height = 0.0f;
    if (!readJsonNumber(document, "pitch", pitch) || !(pitch > 0.0f)) return false;
    if (!readFirstNumber(document, {"slope", "tilt"}, slope) || !(std::fabs(slope) > 0.001f)) return false;
    if (!readJsonNumber(document, "center", center)) return false;
    if (!readFirstNumber(document, {"DPI", "dpi"}, dpi) || !(dpi > 0.0f)) return false;
    int32_t screenWidth = 0, screenHeight = 0;
    if (!readFirstNumber(document, {"screenW", "screenWidth", "width"}, width) || !(width > 0.0f) ||
        !roundToInt32(width, screenWidth)) {
        return false;
    }
    if (!readFirstNumber(document, {"screenH", "screenHeight", "height"}, height) || !(height > 0.0f) ||
        !roundToInt32(height, screenHeight)) {
        return false;
    }
    c.pitch = pitch;
    c.slope = slope;
    c.center = center;
    c.dpi = dpi;
    c.screenWidth = screenWidth;
    c.screenHeight = screenHeight;
    return true;
}

// The optional members: each one missing leaves its field as it was. Where
// two names feed one field, the later name wins when both are present.
void readOptionalMembers(const rapidjson::Document& document, NativeCalibration& c)
{
    float value = 0.0f;
    if (readFirstNumber(document, {"subpixel", "subpixelOffset"}, value)) c.subpixel = value;
    if (readJsonNumber(document, "viewCone", value)) c.viewCone = value;
    if (readJsonNumber(document, "invView", value)) c.invert = value == 0.0f;
    if (readJsonNumber(document, "invertView", value)) c.invert = value != 0.0f;
    if (readJsonNumber(document, "flipImageX", value)) c.flipX = value != 0.0f;
    if (readJsonNumber(document, "flipX", value)) c.flipX = value != 0.0f;
    if (readJsonNumber(document, "flipImageY", value)) c.flipY = value != 0.0f;
    if (readJsonNumber(document, "flipY", value)) c.flipY = value != 0.0f;
    if (readJsonNumber(document, "flipSubp", value)) c.flipSubpixel = value != 0.0f;
    if (readJsonNumber(document, "flipSubpixel", value)) c.flipSubpixel = value != 0.0f;
    // A view count beyond int32_t counts as missing.
    int32_t views = 0;
    if (readFirstNumber(document, {"viewCount", "views"}, value) && roundToInt32(value, views)) {
        c.views = views;
        if (views == 2) {
            c.quiltColumns = 2.0f;
            c.quiltRows = 1.0f;
        }
    }
}

}  // namespace

bool readJsonNumber(const rapidjson::Value& document, const char* name, float& out)
{
    return readCalibrationNumber(document, name, out);
}

bool parseLookingGlassCalibration(std::string_view text, std::string_view source, NativeCalibration& calibration)
{
    rapidjson::Document document;
    if (!parseCalibrationJson(text, document)) return false;

    const std::string sourceName(source);
    NativeCalibration working = calibration;
    if (!readRequiredMembers(document, working)) {
        SDL_Log("Incomplete Looking Glass calibration in %s", sourceName.c_str());
        return false;
    }
    readOptionalMembers(document, working);
    working.loaded = 1;
    applyViewCountRules(document, working);

    calibration = working;
    SDL_Log("Loaded Looking Glass calibration from %s: pitch=%.6f slope=%.6f center=%.6f DPI=%.3f screen=%dx%d "
            "viewCone=%.3f invert=%d flipX=%d flipY=%d flipSubp=%d",
            sourceName.c_str(), calibration.pitch, calibration.slope, calibration.center, calibration.dpi,
            calibration.screenWidth, calibration.screenHeight, calibration.viewCone, calibration.invert,
            calibration.flipX, calibration.flipY, calibration.flipSubpixel);
    return true;
}
