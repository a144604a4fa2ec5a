#pragma once
// The Interlacer's fragment block for one output: the lens geometry of the
// display's calibration in the units the shader works in, and how the
// content being shown is to be woven into views.

#include "render/interlacer_uniforms.h"
#include "render/native_calibration.h"

struct Renderer;

// The block shared by every interlaced draw of a frame: each draw computes it
// and pushes it right away, so the main window and several displays can use
// it in turn.
extern InterlacerUniforms interlacerUniforms;

// The block for an output of width x height pixels showing the renderer's
// content through `calibration`. Quilt content on a Looking Glass
// calibration also writes the quilt's grid and view count into it (they stay
// until the calibration is loaded again).
InterlacerUniforms interlacerParams(const Renderer& renderer, int width, int height, NativeCalibration& calibration,
                                    bool hasDepthTexture);

// interlacerParams into `interlacerUniforms`, with the depth flag from the
// renderer's video depth texture.
void computeInterlacerParams(const Renderer& renderer, int width, int height, NativeCalibration& calibration);
