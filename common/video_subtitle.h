#pragma once
// One decoded subtitle (text, or a picture composed of bitmap rectangles) and
// its place in the player's subtitle queue. Never changed once queued, so
// the main thread and the renderer read it without a lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct VideoSubtitle {
    int32_t kind = 0;  // 0 text, 1 bitmap
    std::string text;  // lines separated by "\n"; empty for a bitmap
    int32_t canvasWidth = 0;
    int32_t canvasHeight = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width x height pixels of R, G, B, A bytes
};

struct SubtitleEntry {
    double start = 0;  // media time in seconds
    double end = 0;    // may be +infinity: shown until replaced
    std::shared_ptr<VideoSubtitle> subtitle;
};
