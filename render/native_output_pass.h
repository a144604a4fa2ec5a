#pragma once
// The interlaced output of the Light Field mode: into the window of each
// lenticular display, and into the main window when that is the display.

#include "render/native_display.h"

#include <SDL3/SDL_gpu.h>

struct Renderer;

// Draws and submits one display's window with `calibration`. 0 when drawn or
// when there is nothing to draw; -1 when the command buffer, the swapchain
// texture or the render pass could not be had.
int drawNativeOutput(Renderer& renderer, NativeDisplay& display, NativeCalibration& calibration);
// drawNativeOutput for every display with a window of its own, each with its
// own calibration. -1 when any of them failed (the others are still drawn).
int drawNativeOutputs(Renderer& renderer);

// The frame drawing's step for the lenticular windows: marks whether there is
// content to show and draws them when there is.
void drawLenticularWindows(Renderer& renderer, bool discPageShown);

// Whether the main window itself is interlaced this frame (Light Field with 3D
// on in fullscreen, and the main window is the lenticular display or no
// output window of its own exists).
bool mainWindowIsLenticular(const Renderer& renderer, bool discPageShown);
// The main window's content pass in that case: the blurred background, the
// interlaced content over the whole W x H target and the calibration notice.
void drawLenticularMainWindow(Renderer& renderer, SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, float W,
                              float H);

// The "Calibration Not Found" notice while `calibration` holds built-in
// values, the Light Field mode and 3D are on, during the first 3 s after it
// first showed in the run.
void drawTimedCalibrationNotice(Renderer& renderer, SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, int width,
                                int height, const NativeCalibration& calibration);
