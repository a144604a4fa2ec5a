#pragma once
// The decisions of the lenticular output pass that need no GPU: which display
// is drawn with which calibration, which log lines a frame writes, and when
// the calibration notice shows.

#include "render/interlacer_uniforms.h"
#include "render/native_display.h"

#include <cstdint>
#include <string>
#include <vector>

// One output window to draw this frame and the calibration to weave it with.
struct NativeOutputDraw {
    NativeDisplay* display = nullptr;
    NativeCalibration* calibration = nullptr;
};

// The displays of `displays` drawn in windows of their own (the main window
// is interlaced by the frame drawing), in list order, each with the
// calibration of its own entry. `out` is cleared first.
void planNativeOutputDraws(std::vector<NativeDisplay>& displays, const SDL_Window* mainWindow,
                           std::vector<NativeOutputDraw>& out);

struct NativeOutputLogLine {
    bool warning = false;
    std::string text;
};

// Notes a frame of `display` drawn at width x height with `uniforms` and
// appends the developer log lines it calls for: the swapchain size, a size
// mismatch with the calibration and the lens phase on the first frame and
// after a resize, and for a CubeVi each change of its flat/woven state
// (`lastCubeViOutput2D` remembers the state last logged).
void noteNativeOutputFrame(NativeDisplay& display, int width, int height, const NativeCalibration& calibration,
                           const InterlacerUniforms& uniforms, int& lastCubeViOutput2D,
                           std::vector<NativeOutputLogLine>& out);

// When the "Calibration Not Found" notice shows: from the first frame in
// which it can (`canShow`), for 3 s, once per run.
struct CalibrationNoticeClock {
    bool shown = false;
    uint64_t startMs = 0;
};
bool calibrationNoticeVisible(CalibrationNoticeClock& clock, bool canShow, uint64_t nowMs);
