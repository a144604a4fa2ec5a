#version 450
#extension GL_GOOGLE_include_directive : require

// Places the shared unit quad for the Image, Lanczos, Depth Refine and
// Interlacer pipelines.
//
// cell = (target aspect, content aspect, 1, background flag as int bits).
// Content (flag 0): the quad is first shrunk to the content's aspect inside
// the target (letterbox or pillarbox), then the model matrix applies pan,
// zoom and the target size. Passes that fill their target (upscales, depth
// refinement) send equal aspects, so nothing shrinks for them.
// Background fill (flag 1): the quad keeps covering the whole target and the
// texture coordinates crop the picture to the target's aspect instead
// (cover), so the blurred picture is never stretched.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inTexcoord;

layout(location = 0) out vec2 viewUv;
#define DRAW_VALUES_VERTEX
#define DRAW_VALUES_LOCATION 1
#include "DrawValues.glsl"

layout(std140, set = 1, binding = 0) uniform VertexUniforms {
    mat4 model;
    mat4 projection;
    vec4 cell;
};

// Share of the frame, per axis, taken by a picture of aspect `content`
// fitted inside a frame of aspect `frame` (width / height).
vec2 fitExtent(float frame, float content)
{
    bool sized = frame > 0.0 && content > 0.0;
    vec2 fit = vec2(min(1.0, content / frame), min(1.0, frame / content));
    return mix(vec2(1.0), fit, bvec2(sized));
}

void main()
{
    vec2 fit = fitExtent(cell.x, cell.y);
    bool backgroundFill = floatBitsToInt(cell.w) != 0;

    // The visible part of the picture when it covers the frame is the fit
    // extent with its axes exchanged.
    vec2 uv = mix(inTexcoord, 0.5 + (inTexcoord - 0.5) * fit.yx, bvec2(backgroundFill));
    vec3 position = vec3(inPosition.xy * mix(fit, vec2(1.0), bvec2(backgroundFill)), inPosition.z);

    gl_Position = projection * model * vec4(position, 1.0);
    viewUv = uv;
    passDrawValues();
}
