#version 450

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

layout(std140, set = 1, binding = 0) uniform VertexUniforms {
    mat4 model;
    mat4 projection;
    vec4 cell;
};

// Share of the frame, per axis, taken by a picture of aspect `content`
// fitted inside a frame of aspect `frame` (width / height).
vec2 fitExtent(float frame, float content)
{
    if (!(frame > 0.0) || !(content > 0.0)) {
        return vec2(1.0);
    }
    return vec2(min(1.0, content / frame), min(1.0, frame / content));
}

void main()
{
    vec2 fit = fitExtent(cell.x, cell.y);
    bool backgroundFill = floatBitsToInt(cell.w) != 0;

    vec3 position = inPosition;
    vec2 uv = inTexcoord;
    if (backgroundFill) {
        // The visible part of the picture when it covers the frame is the
        // fit extent with its axes exchanged.
        uv = 0.5 + (inTexcoord - 0.5) * fit.yx;
    } else {
        position.xy *= fit;
    }

    gl_Position = projection * model * vec4(position, 1.0);
    viewUv = uv;
}
