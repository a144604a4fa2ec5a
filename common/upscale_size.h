#pragma once
// The size a picture is upscaled to for an "Upscale Resolution" text.

#include <string>
#include <utility>

// The long side goes to the resolution the text names (1920..3840, 3840 when
// it names none), never below the picture's own long side; the short side
// keeps the aspect. {0, 0} for an empty picture.
std::pair<int, int> upscaleTargetSize(int w, int h, const std::string& resolutionText);
