/*
 * Scales both sides by one factor, taken from the long side: 1920x1080 with "2560" gives
 * 2560x1440.
 */
#include "common/upscale_size.h"

#include <algorithm>
#include <charconv>
#include <cmath>

std::pair<int, int> upscaleTargetSize(int w, int h, const std::string& resolutionText)
{
    if (w <= 0 || h <= 0) return {0, 0};
    int t = 3840;
    int parsed = 0;
    const char* first = resolutionText.data();
    const char* last = first + resolutionText.size();
    const auto [end, ec] = std::from_chars(first, last, parsed);
    // Only leading digits count: "2560x1440" reads as 2560 and "4K" as 4, raised to 1920. A number
    // too large for int keeps 3840.
    if (ec == std::errc() && end != first) t = std::clamp(parsed, 1920, 3840);
    const int L = std::max(w, h);
    const int target = std::min(3840, std::max(L, t));
    const double f = static_cast<double>(target) / L;
    return {std::max(1L, std::lround(w * f)), std::max(1L, std::lround(h * f))};
}
