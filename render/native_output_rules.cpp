/*
 * Plans which display windows get drawn and decides what is logged about a frame and whether the
 * calibration notice is visible. The functions touch no window or GPU. What must last between
 * frames is held by the caller and passed in by reference, namely each display's last size, the
 * last logged CubeVi state and the notice's clock.
 */
#include "render/native_output_rules.h"

#include <fmt/format.h>

void planNativeOutputDraws(std::vector<NativeDisplay>& displays, const SDL_Window* mainWindow,
                           std::vector<NativeOutputDraw>& out)
{
    out.clear();
    for (NativeDisplay& d : displays) {
        // The main window is drawn in its own pass by drawLenticularMainWindow.
        if (d.window == mainWindow) continue;
        out.push_back({&d, &d.calibration});
    }
}

namespace {

std::string cubeViLine(const InterlacerUniforms& u)
{
    return fmt::format("CubeVi output: views={} quilt={}x{} sourceType={} output2D={}", u.viewCount,
                       u.quiltColumnCount, u.quiltRowCount, u.sourceFormat, u.output2D);
}

}  // namespace

void noteNativeOutputFrame(NativeDisplay& d, int width, int height, const NativeCalibration& cal,
                           const InterlacerUniforms& u, int& lastCubeViOutput2D, std::vector<NativeOutputLogLine>& out)
{
    // A new display holds 0 x 0, so its first frame falls through and logs its size and
    // parameters.
    if (width == d.swapchainSize[0] && height == d.swapchainSize[1]) {
        if (cal.isCubeVi && u.output2D != lastCubeViOutput2D) {
            out.push_back({false, cubeViLine(u)});
            lastCubeViOutput2D = u.output2D;
        }
        return;
    }
    d.swapchainSize[0] = width;
    d.swapchainSize[1] = height;
    out.push_back({false, fmt::format("Native output swapchain: {}x{} physical pixels", width, height)});
    if (cal.loaded && (cal.screenWidth != width || cal.screenHeight != height)) {
        out.push_back({true, fmt::format("Native output is {}x{} but calibration requires {}x{}. Compositor "
                                         "scaling will prevent correct lenticular output.",
                                         width, height, cal.screenWidth, cal.screenHeight)});
    }
    if (cal.isCubeVi) {
        out.push_back({false, cubeViLine(u)});
        // Recorded here too, or the next frame could log the same line again.
        lastCubeViOutput2D = u.output2D;
    } else {
        out.push_back({false, fmt::format("Native phase: X={:.8f} Y={:.8f} center={:.8f} subpixel={:.8f} origin={} "
                                          "view={}",
                                          u.lensPitch, u.lensTilt, u.lensCenter, u.subpixelPhase, 1,
                                          u.invertViews ? "inverted" : "forward")});
    }
}

bool calibrationNoticeVisible(CalibrationNoticeClock& clock, bool canShow, uint64_t nowMs)
{
    if (!canShow) return false;
    if (!clock.shown) {
        clock.shown = true;
        clock.startMs = nowMs;
        return true;
    }
    // Started at 10000, the notice shows up to 12999 and is gone from 13000 on. The clock is not
    // reset, so time spent hidden counts too.
    return nowMs - clock.startMs <= 2999;
}
