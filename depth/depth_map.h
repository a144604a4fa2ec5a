#pragma once
// The result of a depth model run, shared by the photo and video depth paths.

#include <cstddef>
#include <cstdint>
#include <vector>

// Raw float outputs of a depth model in the model's own units, row-major with
// the top row first, cropped to the area of the square model input that the
// picture covers. Callers normalise the values themselves.
struct DepthMap {
    std::vector<float> values;
    int32_t width = 0;   // columns
    int32_t height = 0;  // rows

    // The only test a caller makes: anything else counts as no depth.
    bool isUsable() const
    {
        return width > 0 && height > 0 && values.size() == size_t(width) * size_t(height);
    }
};
