// Fuzz target for the two calibration readers of lenticular displays:
// arbitrary bytes as a Looking Glass and as a CubeVi document. An accepted
// document gives values inside their ranges; a refused one changes nothing.

#include "render/cubevi_calibration.h"
#include "render/looking_glass_calibration.h"

#include "tests/fuzz/fuzz.h"

#include <SDL3/SDL_log.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

void quiet(void*, int, SDL_LogPriority, const char*) {}

// Compares floats with ==, so a NaN on either side counts as a difference. A field added to
// NativeCalibration must be added here too, or a refused document could change it unnoticed.
bool sameValues(const NativeCalibration& a, const NativeCalibration& b)
{
    return a.source == b.source && a.pitch == b.pitch && a.slope == b.slope && a.center == b.center &&
           a.dpi == b.dpi && a.screenWidth == b.screenWidth && a.screenHeight == b.screenHeight &&
           a.views == b.views && a.quiltColumns == b.quiltColumns && a.quiltRows == b.quiltRows &&
           a.viewCone == b.viewCone && a.subpixel == b.subpixel && a.invert == b.invert && a.flipX == b.flipX &&
           a.flipY == b.flipY && a.flipSubpixel == b.flipSubpixel && a.loaded == b.loaded;
}

void lookingGlass(std::string_view text)
{
    NativeCalibration start;
    start.source = "fuzz";
    // The copy is parsed into while start stays untouched as the reference for a refusal.
    NativeCalibration c = start;
    if (!parseLookingGlassCalibration(text, "fuzz", c)) {
        check(sameValues(c, start));
        return;
    }
    check(c.loaded == 1 && c.source == "fuzz");
    // Infinity would pass the > 0 test alone, hence isfinite as well.
    check(std::isfinite(c.pitch) && c.pitch > 0.0f);
    check(std::isfinite(c.slope) && std::fabs(c.slope) > 0.001f);
    check(std::isfinite(c.center) && std::isfinite(c.dpi) && c.dpi > 0.0f);
    // Sizes are read as positive numbers and then rounded, so 0.4 gives 0.
    check(c.screenWidth >= 0 && c.screenHeight >= 0);
    check(std::isfinite(c.viewCone) && std::isfinite(c.subpixel));
    check(c.invert <= 1 && c.flipX <= 1 && c.flipY <= 1 && c.flipSubpixel <= 1);
}

void cubeVi(const uint8_t* data, size_t size)
{
    // The interval of -1 lies outside the accepted range, so a reader that accepts a document
    // without setting it fails the range check below.
    const CubeViOptics start{-1.0f, -2.0f, -3.0f};
    CubeViOptics optics = start;
    // Filled beforehand so that both outcomes show: a refusal must replace the text, an acceptance
    // must clear it.
    std::string error = "stale";
    if (!readCubeViCalibration(size, data, optics, error)) {
        check(!error.empty() && error != "stale");
        check(std::memcmp(&optics, &start, sizeof optics) == 0);
        return;
    }
    check(error.empty());
    // NaN fails both comparisons, so no separate isfinite is needed.
    check(optics.interval >= 0.001f && optics.interval <= 100000.0f);
    check(std::fabs(optics.obliquity) <= 100.0f && std::fabs(optics.deviation) <= 100000.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Set before the readers run, so messages logged through SDL don't flood the fuzzer's output.
    SDL_SetLogOutputFunction(quiet, nullptr);
    // The bytes carry no terminating zero; the view's length is the only bound.
    lookingGlass(std::string_view(reinterpret_cast<const char*>(data), size));
    cubeVi(data, size);
    return 0;
}
