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

// What the video depth restart mark becomes when "Depth Conversion" is set
// to `chosen`. With a video playing in 3D it is set when the picture is
// flat (or a live source is shown) and the chosen model is not the one in
// use, and cleared otherwise; with only a live source open the same holds
// while 3D is on; with neither it keeps its value. `runningQuality` is the
// quality the video depth processor was started with, -1 when none runs
// (then any choice calls for a start with it).
struct VideoDepthChoiceState {
    bool playerOpen = false;  // the current item plays through the player
    bool liveSource = false;  // a live source is shown
    bool stereo = false;      // 3D output is on
    bool flatItem = false;    // the current item's own format is flat (2D)
    int runningQuality = -1;
};
constexpr bool videoDepthRestartAfterChoice(bool mark, const VideoDepthChoiceState& state, int chosen)
{
    const bool otherModel =
        state.runningQuality < 0 || &videoDepthQuality(state.runningQuality) != &videoDepthQuality(chosen);
    if (state.playerOpen && state.stereo) return (state.flatItem || state.liveSource) && otherModel;
    if (!state.playerOpen && state.liveSource) return state.stereo && otherModel;
    return mark;
}
