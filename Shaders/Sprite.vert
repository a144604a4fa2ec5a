#version 450
#extension GL_GOOGLE_include_directive : require

// Interface rectangles and textured parts (slider tracks and knobs, plates,
// text). cell = (u, v offset, u, v extent) of the part of the bound texture
// to draw.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inTexcoord;

layout(location = 0) out vec2 textureUv;
layout(location = 1) out vec2 quadUv;      // 0..1 across the quad, for the stretch
layout(location = 2) flat out vec4 partRect;
#define DRAW_VALUES_VERTEX
#define DRAW_VALUES_LOCATION 3
#include "DrawValues.glsl"

layout(std140, set = 1, binding = 0) uniform VertexUniforms {
    mat4 model;
    mat4 projection;
    vec4 cell;
};

void main()
{
    gl_Position = projection * model * vec4(inPosition, 1.0);
    textureUv = cell.xy + inTexcoord * cell.zw;
    quadUv = inTexcoord;
    partRect = cell;
    passDrawValues();
}
