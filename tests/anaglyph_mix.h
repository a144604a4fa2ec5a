#pragma once
// The Natural Color anaglyph of one pair of 8-bit display colours, computed
// on the CPU from layout/anaglyph_matrices.h as the Image shader mixes it: to
// linear light (gamma 2.2), left matrix x left + right matrix x right,
// clamped to 0..1, back to display values.

#include "layout/anaglyph_matrices.h"

#include <algorithm>
#include <array>
#include <cmath>

inline std::array<int, 3> naturalAnaglyphMix(const std::array<int, 3>& left, const std::array<int, 3>& right)
{
    std::array<int, 3> out{};
    for (size_t row = 0; row < 3; ++row) {
        double sum = 0;
        for (size_t column = 0; column < 3; ++column) {
            sum += anaglyphLeftMatrix[row][column] * std::pow(left[column] / 255.0, 2.2);
            sum += anaglyphRightMatrix[row][column] * std::pow(right[column] / 255.0, 2.2);
        }
        out[row] = static_cast<int>(std::lround(std::pow(std::clamp(sum, 0.0, 1.0), 1.0 / 2.2) * 255.0));
    }
    return out;
}
