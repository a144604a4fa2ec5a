#pragma once
// Where an on-screen control's centre lies in a window of the given size in
// pixels, by its placement in the size class that size selects (UI scale 1,
// as on the test displays).

#include "layout/control_placement.h"
#include "layout/theme.h"

#include <cmath>

namespace e2e {

struct ControlPoint {
    int x = 0, y = 0;
};

inline ControlPoint controlPoint(int id, int windowWidth, int windowHeight)
{
    setUiSizeClass(static_cast<float>(windowWidth), static_cast<float>(windowHeight));
    const ControlLayout l = controlPlacement(id, uiSizeClass());
    return {static_cast<int>(std::lround(l.anchorX * windowWidth + l.offsetX)),
            static_cast<int>(std::lround(l.anchorY * windowHeight + l.offsetY))};
}

}  // namespace e2e
