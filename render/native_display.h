#pragma once
// The lenticular 3D displays in use: their discovery among SDL's displays,
// the borderless fullscreen output window opened on each one the main window
// does not lie on, and the "Calibration Not Found" notice. Main thread only.

#include "render/native_calibration.h"

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_video.h>

#include <vector>

struct Renderer;

// One display being driven.
struct NativeDisplay {
    SDL_DisplayID displayId = 0;
    // The main window when it lies on this display, else the output window
    // opened for it; null until opened.
    SDL_Window* window = nullptr;
    NativeCalibration calibration;  // `source` is the display's name
    int swapchainSize[2] = {0, 0};  // last pixel size drawn into, 0 x 0 before the first
};

// At most one CubeVi and one Looking Glass, the one on the main window's
// display first; empty when no display is driven.
extern std::vector<NativeDisplay> nativeDisplays;
extern SDL_DisplayID nativeDisplayId;  // the first entry's display, 0 when none
// A copy of the first entry's calibration (the built-in defaults when there is
// none): what the main window is interlaced with when it is the output.
extern NativeCalibration nativeCalibration;
extern float calibrationHelpTextSize[2];

// Finds the lenticular displays and opens their output. -1 without a GPU
// device, else 0 (also when nothing was found). A discovery that finds the
// same displays in the same roles leaves the running output as it is.
int openNativeOutput(Renderer& renderer);
// Destroys the output windows (never the main window) and empties the list;
// with `reopen` it runs the discovery instead. Nothing without a GPU device.
void closeNativeOutput(Renderer& renderer, bool reopen);
// The fullscreen mode of an output window: the one matching the display's
// calibrated screen size, else 3840 x 2160, else the largest; desktop mode
// when the display lists none.
void selectFullscreenDisplayMode(SDL_Window* window, SDL_DisplayID display);
bool hasNativeDisplay();
bool isNativeOutputOnMainWindow();
// Draws the notice icon and "Calibration Not Found" centred in a render pass
// of width x height pixels.
void drawCalibrationNotice(Renderer& renderer, SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, int width,
                           int height);
