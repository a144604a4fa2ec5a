/*
 * Fills the calibration record of one display from a file, or from built-in values when no file
 * can be used. loadNativeCalibration picks the CubeVi or the Looking Glass loader by the caller's
 * flags, lets it fill a fresh record and only then replaces the caller's one, so a half-filled
 * record never shows. Of the old record only the label and the display kind survive. Environment
 * overrides are applied on the Looking Glass path alone.
 */
#include "render/native_calibration.h"

#include "render/calibration_json.h"
#include "render/calibration_overrides.h"
#include "render/calibration_search.h"
#include "render/cubevi_calibration.h"
#include "render/looking_glass_calibration.h"

#include <SDL3/SDL_log.h>

#include <cstdlib>
#include <exception>
#include <string>

namespace fs = std::filesystem;

namespace {

// Optics of a typical CubeVi C1, for a display without a readable file.
constexpr CubeViOptics builtInCubeViOptics{19.6186f, 0.10744f, 11.193443f};

// The panel size and the grid of 8 x 5 = 40 views are fixed; only the three optics values can come
// from a file. The record ends up usable either way.
void loadCubeVi(NativeCalibration& c, const CalibrationSearchPaths& paths)
{
    c.isCubeVi = 1;
    c.views = 40;
    c.screenWidth = 1440;
    c.screenHeight = 2560;
    c.quiltColumns = 8.0f;
    c.quiltRows = 5.0f;

    CubeViOptics optics = builtInCubeViOptics;
    bool fromFile = false;
    const fs::path file = findCubeViCalibrationFile(paths);
    if (!file.empty()) {
        std::string error;
        fromFile = readCubeViCalibrationFile(file, optics, error);
        if (fromFile) {
            SDL_Log("Loaded CubeVi C1 calibration from %s: interval=%.6f obliquity=%.6f deviation=%.6f",
                    file.c_str(), optics.interval, optics.obliquity, optics.deviation);
        } else {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "CubeVi C1 calibration unavailable: %s (%s)", file.c_str(),
                        error.c_str());
        }
    }
    if (!fromFile) {
        // The failed read was given `optics` to write to, so the built-in values are set again in
        // case it stored some of its own.
        optics = builtInCubeViOptics;
        SDL_Log("Using built-in CubeVi C1 calibration: interval=%.6f obliquity=%.6f deviation=%.6f", optics.interval,
                optics.obliquity, optics.deviation);
    }
    c.interval = optics.interval;
    c.obliquity = optics.obliquity;
    c.deviation = optics.deviation;
    // `builtIn` tells where the optics came from, while `loaded` tells that they can be used; here
    // they are independent.
    c.builtIn = fromFile ? 0 : 1;
    c.loaded = 1;
}

// Reads one Looking Glass file into `c`; false (and `c` unchanged) when it
// is unreadable, empty, too large or not a complete calibration.
bool loadLookingGlassFile(const fs::path& file, NativeCalibration& c)
{
    std::string text;
    size_t expectedSize = 0;
    // The order matters: the text is parsed only after a complete read, and the parser leaves `c`
    // alone when it fails.
    return readCalibrationFile(file, text, expectedSize) == CalibrationFileRead::Ok &&
           parseLookingGlassCalibration(text, file.string(), c);
}

void loadLookingGlass(NativeCalibration& c, const CalibrationSearchPaths& paths, const EnvironmentLookup& environment)
{
    const std::optional<fs::path> file = findLookingGlassCalibrationFile(paths);
    if (!file) {
        // A Looking Glass Go gets no warning here, because its fallback document is parsed further
        // down.
        if (!c.isLookingGlassGo) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                        "No Looking Glass calibration found; using default native output calibration.");
        }
    } else if (!loadLookingGlassFile(*file, c)) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Could not load Looking Glass calibration from %s; using defaults.",
                    file->c_str());
    }
    // Has to be settled before the fallback is parsed, since that also sets `loaded` and would
    // then pass for a calibration file.
    c.builtIn = c.loaded ? 0 : 1;
    if (!c.loaded && c.isLookingGlassGo) {
        parseLookingGlassCalibration(lookingGlassGoFallbackDocument, "built-in LKG Go fallback", c);
    }
    // Applied last, so that overrides win over the file and over the fallback alike.
    applyCalibrationOverrides(c, environment);
}

}  // namespace

void loadNativeCalibration(NativeCalibration& calibration, const CalibrationSearchPaths& paths,
                           const EnvironmentLookup& environment)
{
    const std::string source = calibration.source;
    NativeCalibration working;
    try {
        if (calibration.isCubeVi) {
            loadCubeVi(working, paths);
        } else {
            // The loader reads this flag to choose the fallback, and the fresh record starts
            // without it.
            working.isLookingGlassGo = calibration.isLookingGlassGo;
            loadLookingGlass(working, paths, environment);
        }
    } catch (const std::exception& e) {
        // Only allocation can throw here; the display then shows its content
        // flat rather than take the program down.
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Could not load native calibration for %s: %s", source.c_str(),
                    e.what());
        // Discards whatever the loader had filled in. The new record has `loaded` at 0, and the
        // display kind is put back; a display flagged as both kinds counts as CubeVi, as in the
        // branch above.
        working = NativeCalibration{};
        working.isCubeVi = calibration.isCubeVi;
        working.isLookingGlassGo = calibration.isCubeVi ? 0 : calibration.isLookingGlassGo;
    }
    calibration = std::move(working);
    // The move replaced the label with the empty one of the working record, so the copy taken at
    // the start is put back.
    calibration.source = source;
}

void loadNativeCalibration(NativeCalibration& calibration)
{
    loadNativeCalibration(calibration, defaultCalibrationSearchPaths(),
                          [](const char* name) -> const char* { return std::getenv(name); });
}
