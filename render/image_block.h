#pragma once
// The members of the Image fragment block that every draw of the content
// (the content grid, the lenticular outputs) fills from the renderer record.

#include "render/uniforms.h"

struct Renderer;

// Target and content sizes, the quilt grid, the source layout and the depth
// texture's presence; opacity 1 and the background pass on.
void setContentMembers(const Renderer& renderer, ImageFragmentUniforms& block, float targetWidth, float targetHeight);
// The 3D parameters and the transition.
void setViewMembers(const Renderer& renderer, ImageFragmentUniforms& block);
