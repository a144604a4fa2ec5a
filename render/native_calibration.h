#pragma once
// Optics of a lenticular 3D display: what the interlacer needs to map each
// subpixel of the panel to a view. One record per display in use, plus the
// shared renderer copy. Plain and copyable; loading builds a fresh one.

#include <cstdint>
#include <string>

struct NativeCalibration {
    std::string source;          // label set by the caller (the display's name)
    uint8_t isCubeVi = 0;        // the display is a CubeVi C1 (loader input)
    uint8_t isLookingGlassGo = 0;// a portrait Looking Glass Go (loader input)
    float interval = 0.0f;       // CubeVi optics ("lineNumber" in its file)
    float obliquity = 0.0f;      // CubeVi optics
    float deviation = 0.0f;      // CubeVi optics
    float quiltColumns = 2.0f;   // columns of the view grid
    float quiltRows = 1.0f;      // rows of the view grid
    int32_t views = 2;           // number of views
    float pitch = 141.2f;        // lens pitch per inch of panel
    float slope = 0.0f;          // lens slope
    float center = 0.5f;         // phase of the lens grid
    float dpi = 282.4f;          // panel density
    int32_t screenWidth = 3840;  // panel size in pixels
    int32_t screenHeight = 2160;
    float viewCone = 40.0f;      // degrees
    float subpixel = 0.0f;       // subpixel offset
    uint8_t invert = 0;          // view order inverted
    uint8_t flipX = 0;           // mirrored left to right
    uint8_t flipY = 0;           // mirrored top to bottom
    uint8_t flipSubpixel = 0;    // subpixel order reversed
    uint8_t loaded = 0;          // usable values; 0 shows the content flat
    uint8_t builtIn = 1;         // no calibration file was read
};

// Fills `calibration` for one display: reads its `source`, `isCubeVi` and
// `isLookingGlassGo`, searches and reads the display's calibration file, falls
// back to built-in values and applies the environment overrides. Never fails:
// at worst the record holds the built-in values. `source` is kept.
void loadNativeCalibration(NativeCalibration& calibration);
