#pragma once
// Calibrations of the two kinds of lenticular display, as the tests of the
// interlacer and of the lenticular output use them.

#include "render/native_calibration.h"

// A Looking Glass calibration read from a file: pitch 49.8, DPI 324, slope -7.
inline NativeCalibration slantedLookingGlass()
{
    NativeCalibration cal;
    cal.pitch = 49.8f;
    cal.dpi = 324.0f;
    cal.slope = -7.0f;
    cal.center = 0.13f;
    cal.loaded = 1;
    cal.builtIn = 0;
    return cal;
}

// A CubeVi C1 with its built-in optics: 40 views in an 8 x 5 grid.
inline NativeCalibration builtInCubeVi()
{
    NativeCalibration cal;
    cal.isCubeVi = 1;
    cal.views = 40;
    cal.quiltColumns = 8;
    cal.quiltRows = 5;
    cal.screenWidth = 1440;
    cal.screenHeight = 2560;
    cal.interval = 19.6186f;
    cal.obliquity = 0.10744f;
    cal.deviation = 11.193443f;
    cal.loaded = 1;
    return cal;
}
