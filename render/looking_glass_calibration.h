#pragma once
// The Looking Glass calibration document ("visual.json" and the files named
// after it): lens pitch and slope, grid phase, panel density and size, view
// cone, view order and mirroring flags, view count.

#include "render/native_calibration.h"

#include <rapidjson/document.h>

#include <string_view>

// Parses one document. On success stores its values into `calibration`, sets
// `loaded` and returns true; otherwise leaves the record as it was. `source`
// names the document in the log lines only.
bool parseLookingGlassCalibration(std::string_view text, std::string_view source, NativeCalibration& calibration);

// One member of the document as a float (a number or {"value": number}).
// False when `document` is not an object, the member is missing, of another
// type (JSON booleans count as missing) or outside float range.
bool readJsonNumber(const rapidjson::Value& document, const char* name, float& out);

// The calibration of a portrait Looking Glass Go, used when such a display has
// no file of its own.
extern const char* const lookingGlassGoFallbackDocument;
