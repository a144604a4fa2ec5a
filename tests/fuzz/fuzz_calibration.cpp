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
    NativeCalibration c = start;
    if (!parseLookingGlassCalibration(text, "fuzz", c)) {
        check(sameValues(c, start));
        return;
    }
    check(c.loaded == 1 && c.source == "fuzz");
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
    const CubeViOptics start{-1.0f, -2.0f, -3.0f};
    CubeViOptics optics = start;
    std::string error = "stale";
    if (!readCubeViCalibration(size, data, optics, error)) {
        check(!error.empty() && error != "stale");
        check(std::memcmp(&optics, &start, sizeof optics) == 0);
        return;
    }
    check(error.empty());
    check(optics.interval >= 0.001f && optics.interval <= 100000.0f);
    check(std::fabs(optics.obliquity) <= 100.0f && std::fabs(optics.deviation) <= 100000.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SDL_SetLogOutputFunction(quiet, nullptr);
    lookingGlass(std::string_view(reinterpret_cast<const char*>(data), size));
    cubeVi(data, size);
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds()
{
    const char* documents[] = {
        R"j({"pitch": {"value": 52.58}, "slope": {"value": -7.2}, "center": {"value": 0.13}, "DPI": {"value": 324},)j"
        R"j( "screenW": {"value": 2560}, "screenH": {"value": 1600}, "viewCone": {"value": 40}, "invView": {"value": 1},)j"
        R"j( "flipImageX": {"value": 0}, "flipImageY": {"value": 0}, "flipSubp": {"value": 0}, "serial": "LKG-2K"})j",
        R"j({"pitch": 80.7, "tilt": -6.6, "center": 0.47, "dpi": 491, "width": 1440, "height": 2560, "viewCount": 2})j",
        R"j({"pitch": 50, "slope": 1e38, "center": -1e38, "DPI": 3e38, "screenW": 3840, "screenH": 2160,)j"
        R"j( "serial": "LKG-J0", "views": 2147483647.5})j",
        R"j({"config": {"lineNumber": 19.6, "obliquity": 0.1, "deviation": 11.2}})j",
        R"j({"line number": {"value": 0.001}, "Obliquity": -100, "Deviation": 1e5, "config": null})j",
        "\xEF\xBB\xBF{\"config\": \"U2FsdGVkX1\"}",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* document : documents) {
        const std::string_view text(document);
        seeds.emplace_back(text.begin(), text.end());
    }
    return seeds;
}
