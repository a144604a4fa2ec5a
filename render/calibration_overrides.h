#pragma once
// Environment variables that override single calibration values, for trying
// out a panel without editing its file.

#include "render/calibration_search.h"
#include "render/native_calibration.h"

// Applies every STELVANO_NATIVE_* override that `environment` has set, in
// table order (STELVANO_NATIVE_SLOPE after STELVANO_NATIVE_TILT, so it
// wins). Never changes `loaded` or `builtIn`.
void applyCalibrationOverrides(NativeCalibration& calibration, const EnvironmentLookup& environment);
