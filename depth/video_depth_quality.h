#pragma once
// The video depth models by the "Depth Conversion" quality: the model file,
// the side of its square input and the pace of the video depth worker.

#include <algorithm>
#include <iterator>
#include <cstdint>

struct VideoDepthQuality {
    const char* modelFile;
    int32_t inputSize;
    double targetMapsPerSecond;
};

// Performance, Balanced, Quality.
inline constexpr VideoDepthQuality videoDepthQualities[] = {
    {"DA2-SMALL-280.onnx", 280, 20},
    {"DA2-SMALL-336.onnx", 336, 15},
    {"DA2-SMALL-392.onnx", 392, 12},
};

// The row of a quality index, clamped to the table.
constexpr const VideoDepthQuality& videoDepthQuality(int index)
{
    return videoDepthQualities[std::clamp(index, 0, int(std::size(videoDepthQualities)) - 1)];
}

// Whether choosing the quality `chosen` calls for a restart of the video depth
// processor: only a running one, and only when it runs with another model than
// the chosen one. `runningQuality` is the quality it was started with (-1 when
// not known); the quality setting itself may already differ from it (an earlier
// choice not yet applied, or one restored while the processor ran).
constexpr bool videoDepthQualityNeedsRestart(bool processorActive, int runningQuality, int chosen)
{
    if (!processorActive) return false;
    if (runningQuality < 0) return true;
    return &videoDepthQuality(runningQuality) != &videoDepthQuality(chosen);
}
